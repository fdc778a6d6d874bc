/*
 * Collects the entries and failure cases that the family files register during static
 * initialisation, and supplies the JSON handling the checks share. Expected texts are built by
 * parsing JSON, overwriting some top-level keys and writing the result compactly; Poco sorts an
 * object's keys unless told to preserve their order, so such texts compare equal whatever order
 * the keys were typed in. Registration must be finished before Find is used, because it returns a
 * reference into a vector that can reallocate as it grows.
 */
#include "ObjectHarness.h"

#include <sstream>
#include <stdexcept>

#include "Poco/JSON/Parser.h"
#include "Poco/JSON/Stringifier.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "framework/utils.h"

namespace ObjectHarness {

std::string ObjectEntry::FixturePath() const {
    return std::string(ZU_SOURCE_DIR) + "/tests/objects/fixtures/" + Family + "/" + Name + ".json";
}

std::string ObjectEntry::Fixture() const { return zutest::ReadFile(FixturePath()); }

ObjectEntry ObjectEntry::WithNotRead(std::vector<std::string> Keys) && {
    NotReadKeys = std::move(Keys);
    return std::move(*this);
}

ObjectEntry ObjectEntry::WithEmbedded(std::vector<std::string> Keys) && {
    EmbeddedKeys = std::move(Keys);
    return std::move(*this);
}

ObjectEntry ObjectEntry::WithDefaults(std::string Json) && {
    FixedDefaults = std::move(Json);
    return std::move(*this);
}

ObjectEntry ObjectEntry::WithResetWhenAbsent(std::string Json) && {
    ResetWhenAbsent = std::move(Json);
    return std::move(*this);
}

std::string ObjectEntry::AfterResets(const std::string &Written) const {
    auto Doc = Parse(Written);
    const auto Resets = Parse(ResetWhenAbsent);
    // With type SERVICE in the written text and UNKNOWN in the resets, the result holds UNKNOWN;
    // the default resets of {} change nothing.
    for (const auto &[K, V] : *Resets)
        Doc->set(K, V);
    return Compact(*Doc);
}

std::string ObjectEntry::ExpectedAfterRead() const {
    auto Doc = Parse(Fixture());
    const auto Fresh = Parse(WriteFresh());
    // If the fixture has created at 5 and a fresh object writes 0, the result holds 0 when created
    // is listed and 5 when it is not.
    for (const auto &K : NotReadKeys)
        Doc->set(K, Fresh->get(K));
    return Compact(*Doc);
}

std::vector<ObjectEntry> &Registry() {
    // Built on the first call, so a registrar in another source file can run before this file's
    // own statics are set up.
    static std::vector<ObjectEntry> Entries;
    return Entries;
}

std::vector<FailureCase> &Failures() {
    static std::vector<FailureCase> Cases;
    return Cases;
}

const ObjectEntry &Find(const std::string &Family, const std::string &Name) {
    for (const auto &E : Registry())
        if (E.Family == Family && E.Name == Name)
            return E;
    throw std::invalid_argument("no registered data object " + Family + "::" + Name);
}

RegisterObjects::RegisterObjects(std::vector<ObjectEntry> Entries) {
    for (auto &E : Entries)
        Registry().push_back(std::move(E));
}

RegisterFailures::RegisterFailures(std::vector<FailureCase> Cases) {
    for (auto &C : Cases)
        Failures().push_back(std::move(C));
}

Poco::JSON::Object::Ptr Parse(const std::string &Text) {
    Poco::JSON::Parser P;
    return P.parse(Text).extract<Poco::JSON::Object::Ptr>();
}

std::string Compact(const Poco::Dynamic::Var &V) {
    std::ostringstream OS;
    Poco::JSON::Stringifier::condense(V, OS);
    return OS.str();
}

std::string Compact(const Poco::JSON::Object &Obj) {
    std::ostringstream OS;
    Obj.stringify(OS);
    return OS.str();
}

std::string CaptureStdout(const std::function<void()> &Action) {
    // GoogleTest allows one stdout capture at a time, so Action must not start another; that rules
    // out calling an entry's ReadInto inside it.
    testing::internal::CaptureStdout();
    Action();
    return testing::internal::GetCapturedStdout();
}

void ExpectStampedDuring(const std::function<void()> &Action, const uint64_t &Stamp) {
    const auto Before = Tarvelo::Utils::Now();
    Action();
    const auto After = Tarvelo::Utils::Now();
    // Stamp is a reference, so this sees the value Action left there. Both bounds are inclusive
    // because the clock counts whole seconds: a quick Action often gives Before, Stamp and After
    // the same value.
    EXPECT_GE(Stamp, Before);
    EXPECT_LE(Stamp, After);
}

} // namespace ObjectHarness
