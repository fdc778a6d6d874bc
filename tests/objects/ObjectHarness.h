#pragma once

// Table-driven checks for data objects. A family registers one entry per
// structure (with a JSON fixture under tests/objects/fixtures/<Family>/<Name>.json)
// and a short table of failing inputs; test_data_objects.cpp runs the generic
// checks over every registered entry.
//
// A fixture holds exactly the keys the structure writes, each with a value that
// differs from its default (a key that is written but never read holds its
// default, unless the entry names it with WithNotRead below), so that reading it and writing it again gives the fixture back and
// a reader that misses a key shows up. Its lists are not empty.
//
// Adding a family: fixtures/<Family>/<Name>.json per structure, and one file
// families/<family>.cpp with a RegisterObjects (an Entry per structure, naming
// its lists) and a RegisterFailures table; tests.cmake picks the file up.
//
// Lossy structures add rules to their entry, chained after Entry(...):
//   .WithNotRead({keys})   top-level keys written but never read: the fixture
//                          gives each a non-default value, and every read must
//                          leave it at what a fresh object writes.
//   .WithEmbedded({keys})  top-level keys of JSON text members written as
//                          nested objects and read back as text: the fixture
//                          holds a non-empty object there, whose inner shape is
//                          not compared with a fresh object's {} and whose
//                          arrays are not lists of the structure.
//   .WithDefaults(json)    keys (paths as in FailureCase::Kept) and the values
//                          a freshly constructed object writes for them.
//   .WithResetWhenAbsent(json) top-level keys that every read sets, to the value
//                          given here when the document lacks them (or holds
//                          null): a read of {} writes them so, not as fresh.
// Keys that are read but never written cannot appear in a fixture; targeted
// tests show them.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Poco/JSON/Object.h"

#include "RESTObjects/RESTAPI_utils.h"

namespace ObjectHarness {

// Lists a structure holds, as paths of keys joined with '/' ("rights/acls").
// Every array of the fixture outside other arrays must be named in one of them.
struct ListRules {
    std::vector<std::string> Appended; // object and tag/value lists: a second read appends
    std::vector<std::string> Replaced; // string and number lists: a second read replaces
};

struct ReadOutcome {
    bool Result = false;
    std::string Stdout;  // what the readers printed
    std::string Written; // compact JSON text of the object after the reads
};

struct ObjectEntry {
    std::string Family;
    std::string Name;
    ListRules Lists;
    // Compact JSON text that a freshly constructed object writes.
    std::function<std::string()> WriteFresh;
    // Reads the documents in order into one fresh object; empty for write-only structures.
    std::function<ReadOutcome(const std::vector<Poco::JSON::Object::Ptr> &)> ReadInto;
    // Reads the document, writes the object into a JSON object (nested values by
    // value, as the writers store them) and reads that object into a fresh one
    // without going through text; returns what the second object writes.
    std::function<std::string(const Poco::JSON::Object::Ptr &)> ReadBackWithoutText;
    std::vector<std::string> NotReadKeys;
    std::vector<std::string> EmbeddedKeys;
    std::string FixedDefaults = "{}";
    std::string ResetWhenAbsent = "{}";

    ObjectEntry WithNotRead(std::vector<std::string> Keys) &&;
    ObjectEntry WithEmbedded(std::vector<std::string> Keys) &&;
    ObjectEntry WithDefaults(std::string Json) &&;
    ObjectEntry WithResetWhenAbsent(std::string Json) &&;

    [[nodiscard]] bool Readable() const { return static_cast<bool>(ReadInto); }
    [[nodiscard]] std::string FixturePath() const;
    [[nodiscard]] std::string Fixture() const;
    // Compact text of what reading the fixture into a fresh object writes: the
    // fixture, with the keys that are not read at their fresh values.
    [[nodiscard]] std::string ExpectedAfterRead() const;
    // The compact text of an object's JSON once a document without its reset
    // keys was read into it: those keys at their reset values.
    [[nodiscard]] std::string AfterResets(const std::string &Written) const;
    [[nodiscard]] std::string Label() const { return Family + "_" + Name; }
};

// A document that makes a reader fail, and what the reader must leave behind.
struct FailureCase {
    std::string Label; // test name suffix
    std::string Family;
    std::string Structure; // entry name
    std::string Document;  // JSON text read into a fresh object
    bool Result = false;   // what from_json returns
    std::string Stdout;    // exact standard output of the read
    // JSON object from paths ("notes/0/note", keys and array indices joined
    // with '/') of the written object to the values they must hold.
    std::string Kept;
};

// Test parameters show as their names in gtest's messages.
inline void PrintTo(const ObjectEntry &E, std::ostream *OS) { *OS << E.Label(); }
inline void PrintTo(const FailureCase &C, std::ostream *OS) {
    *OS << C.Family << "_" << C.Structure << "_" << C.Label;
}

std::vector<ObjectEntry> &Registry();
std::vector<FailureCase> &Failures();
const ObjectEntry &Find(const std::string &Family, const std::string &Name);

// Families register at start-up with a file-scope instance of each.
struct RegisterObjects {
    explicit RegisterObjects(std::vector<ObjectEntry> Entries);
};
struct RegisterFailures {
    explicit RegisterFailures(std::vector<FailureCase> Cases);
};

// ---- JSON helpers shared by the checks --------------------------------------

Poco::JSON::Object::Ptr Parse(const std::string &Text);
std::string Compact(const Poco::JSON::Object &Obj);
std::string Compact(const Poco::Dynamic::Var &V);
std::string CaptureStdout(const std::function<void()> &Action);
// Runs Action and checks that Stamp then holds the clock's time (seconds) of some moment during it.
void ExpectStampedDuring(const std::function<void()> &Action, const uint64_t &Stamp);

template <typename T> std::string Written(const T &Value) {
    Poco::JSON::Object O;
    Value.to_json(O);
    return Compact(O);
}

template <typename T>
ObjectEntry Entry(const std::string &Family, const std::string &Name, ListRules Lists = {}) {
    ObjectEntry E;
    E.Family = Family;
    E.Name = Name;
    E.Lists = std::move(Lists);
    E.WriteFresh = [] { return Written(T{}); };
    if constexpr (Tarvelo::RESTAPI_utils::detail::HasFromJson<T>::value) {
        E.ReadInto = [](const std::vector<Poco::JSON::Object::Ptr> &Documents) {
            T Value;
            ReadOutcome R;
            R.Result = true;
            R.Stdout = CaptureStdout([&] {
                for (const auto &D : Documents)
                    R.Result = Value.from_json(D) && R.Result;
            });
            R.Written = Written(Value);
            return R;
        };
        E.ReadBackWithoutText = [](const Poco::JSON::Object::Ptr &Document) {
            T First;
            First.from_json(Document);
            Poco::JSON::Object::Ptr ByValue = new Poco::JSON::Object;
            First.to_json(*ByValue);
            T Second;
            Second.from_json(ByValue);
            return Written(Second);
        };
    }
    return E;
}

} // namespace ObjectHarness
