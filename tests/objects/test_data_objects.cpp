// Generic checks run over every registered data object, and the failure
// tables of every family. Families add entries in tests/objects/families/.

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Poco/JSON/Array.h"

#include "ObjectHarness.h"

using namespace ObjectHarness;
using Poco::JSON::Array;
using Poco::JSON::Object;

namespace {

// Type skeleton of a value: keys with the shapes of their values, "[]" for any
// array (its elements are checked by their own entries), s/n/b for scalars.
std::string Shape(const Poco::Dynamic::Var &V) {
    if (V.type() == typeid(Object::Ptr)) {
        auto O = V.extract<Object::Ptr>();
        std::string S = "{";
        // The set sorts the keys, so the order in a document does not matter: {"b": 1, "a": "x"}
        // gives "{a:s,b:n,}".
        std::set<std::string> Keys;
        for (const auto &[K, _] : *O)
            Keys.insert(K);
        for (const auto &K : Keys)
            S += K + ":" + Shape(O->get(K)) + ",";
        return S + "}";
    }
    if (V.type() == typeid(Array::Ptr))
        return "[]";
    if (V.isEmpty())
        return "null";
    // Must come before the numeric test, because Poco counts a boolean as numeric too and a flag
    // would then pass for a number.
    if (V.isBoolean())
        return "b";
    if (V.isNumeric())
        return "n";
    return "s";
}

bool Contains(const std::vector<std::string> &Keys, const std::string &Key) {
    return std::find(Keys.begin(), Keys.end(), Key) != Keys.end();
}

// Paths of the arrays that sit in objects (not inside other arrays), leaving
// out the top-level keys in Skipped.
void CollectArrayPaths(const Object::Ptr &O, const std::string &Prefix, std::set<std::string> &Paths,
                       const std::vector<std::string> &Skipped = {}) {
    for (const auto &[K, V] : *O) {
        // Skipped is not handed to the recursive call, so a nested key with the same name is still
        // collected.
        if (Contains(Skipped, K))
            continue;
        if (V.type() == typeid(Array::Ptr))
            Paths.insert(Prefix + K);
        else if (V.type() == typeid(Object::Ptr))
            CollectArrayPaths(V.extract<Object::Ptr>(), Prefix + K + "/", Paths);
    }
}

// For "a/b/c" this steps through the objects a and b and returns the array c. The path must exist,
// since a missing step yields a null pointer that the next access cannot use.
Array::Ptr ArrayAt(const Object::Ptr &Root, const std::string &Path) {
    Object::Ptr O = Root;
    std::string Rest = Path;
    for (auto Slash = Rest.find('/'); Slash != std::string::npos; Slash = Rest.find('/')) {
        O = O->getObject(Rest.substr(0, Slash));
        Rest = Rest.substr(Slash + 1);
    }
    return O->getArray(Rest);
}

// The document with every listed array holding its elements twice.
std::string WithArraysDoubled(const std::string &Text, const std::vector<std::string> &Paths) {
    auto Doc = Parse(Text);
    for (const auto &P : Paths) {
        auto A = ArrayAt(Doc, P);
        // The count is taken before the loop because add makes the array grow; testing against
        // size() would never end. [a, b] becomes [a, b, a, b].
        const auto Count = A->size();
        for (std::size_t I = 0; I < Count; ++I)
            A->add(A->get(static_cast<unsigned>(I)));
    }
    return Compact(*Doc);
}

// The document's keys, each mapped to a value chosen by Replace (keys it skips are left out).
Object::Ptr Rewritten(const std::string &Text,
                      const std::function<bool(const Poco::Dynamic::Var &, Poco::Dynamic::Var &)> &Replace) {
    auto Doc = Parse(Text);
    Object::Ptr Out = new Object;
    for (const auto &[K, V] : *Doc) {
        // New starts out empty, which is written as null, so a Replace that returns true without
        // setting it produces a null key.
        Poco::Dynamic::Var New;
        if (Replace(V, New))
            Out->set(K, New);
    }
    return Out;
}

// The value at a '/'-separated path of keys and array indices.
Poco::Dynamic::Var At(const Object::Ptr &Root, const std::string &Path) {
    Poco::Dynamic::Var Here = Root;
    std::size_t Start = 0;
    // For "userInfo/id" Start goes 0, 9, 12 and the loop ends past the size of 11. With End
    // clamped to the size, the last step needs no special case.
    while (Start <= Path.size()) {
        const auto End = std::min(Path.find('/', Start), Path.size());
        const auto Step = Path.substr(Start, End - Start);
        if (Here.type() == typeid(Array::Ptr)) {
            const auto A = Here.extract<Array::Ptr>();
            // A step that is no number makes stoul throw. The tests that call At expect no
            // exception, so a wrong path is reported as a failure with its name.
            const auto Index = std::stoul(Step);
            if (Index >= A->size())
                throw std::out_of_range(Path);
            Here = A->get(static_cast<unsigned>(Index));
        } else {
            const auto O = Here.extract<Object::Ptr>();
            // get returns an empty value for a missing key, which would compare equal to null, so
            // absence has to be told apart here.
            if (!O->has(Step))
                throw std::out_of_range(Path);
            Here = O->get(Step);
        }
        Start = End + 1;
    }
    return Here;
}

// The document with every key holding null.
std::string AllNull(const std::string &Text) {
    return Compact(*Rewritten(Text, [](const Poco::Dynamic::Var &, Poco::Dynamic::Var &New) {
        New = Poco::Dynamic::Var();
        return true;
    }));
}

std::string TestName(const std::string &Label) {
    // GoogleTest accepts only letters, digits and underscores in these names. Labels that differ
    // only in other characters end up equal, and names must be unique within a suite.
    std::string N = Label;
    // The cast matters where char is signed: isalnum is undefined for negative values other than
    // EOF.
    std::replace_if(
        N.begin(), N.end(), [](char C) { return !std::isalnum(static_cast<unsigned char>(C)); }, '_');
    return N;
}

std::vector<ObjectEntry> ReadableEntries() {
    std::vector<ObjectEntry> R;
    std::copy_if(Registry().begin(), Registry().end(), std::back_inserter(R),
                 [](const ObjectEntry &E) { return E.Readable(); });
    return R;
}

struct EntryName {
    std::string operator()(const testing::TestParamInfo<ObjectEntry> &I) const {
        return TestName(I.param.Label());
    }
};

} // namespace

// ---- every structure ----------------------------------------------------------

class DataObjectWriter : public testing::TestWithParam<ObjectEntry> {};

// Compares skeletons rather than values, so a missing, extra or differently typed key fails at any
// depth of nested objects. A fresh empty list and a filled one in the fixture both count as "[]".
TEST_P(DataObjectWriter, WritesExactlyTheFixtureKeysWithTheirTypes) {
    const auto &E = GetParam();
    auto Fresh = Parse(E.WriteFresh());
    auto Fixture = Parse(E.Fixture());
    // An embedded document's content is the member's text: only its being an object is compared.
    for (const auto &K : E.EmbeddedKeys) {
        ASSERT_TRUE(Fixture->has(K) && Fixture->get(K).type() == typeid(Object::Ptr)) << K;
        EXPECT_GT(Fixture->getObject(K)->size(), 0u) << K << " is empty in the fixture";
        ASSERT_TRUE(Fresh->has(K)) << K;
        // Both sides get the same empty object, which takes the embedded content out of the
        // comparison but keeps the key itself in it.
        Fresh->set(K, Object::Ptr(new Object));
        Fixture->set(K, Object::Ptr(new Object));
    }
    EXPECT_EQ(Shape(Fresh), Shape(Fixture));
}

TEST_P(DataObjectWriter, FreshObjectWritesItsFixedDefaults) {
    const auto &E = GetParam();
    const auto Fresh = Parse(E.WriteFresh());
    const auto Defaults = Parse(E.FixedDefaults);
    for (const auto &[Path, Value] : *Defaults) {
        Poco::Dynamic::Var Member;
        ASSERT_NO_THROW(Member = At(Fresh, Path)) << Path;
        EXPECT_EQ(Compact(Member), Compact(Value)) << Path;
    }
}

// The registry is read when GoogleTest registers the parameterised tests during its
// initialisation. By then the static constructors in the family files have run, so their link
// order does not matter.
INSTANTIATE_TEST_SUITE_P(Objects, DataObjectWriter, testing::ValuesIn(Registry()), EntryName());

// ---- every structure with a reader -----------------------------------------------

class DataObjectReader : public testing::TestWithParam<ObjectEntry> {
  protected:
    // Stays the first member, because the initialisers of Fixture and Expected use it and members
    // are initialised in the order of declaration.
    const ObjectEntry &E = GetParam();
    const std::string Fixture = Compact(*Parse(E.Fixture()));
    // What the fixture reads into: keys that are not read stay at their fresh values.
    const std::string Expected = E.ExpectedAfterRead();

    // All the texts go into one ReadInto call, so that a later document meets what the earlier
    // ones left in the object.
    ReadOutcome Read(const std::vector<std::string> &Texts) const {
        std::vector<Object::Ptr> Docs;
        for (const auto &T : Texts)
            Docs.push_back(Parse(T));
        return E.ReadInto(Docs);
    }
    void ExpectClean(const ReadOutcome &R) const {
        EXPECT_TRUE(R.Result);
        EXPECT_EQ(R.Stdout, "");
    }
};

// The first pass finds keys that are lost or changed. The second feeds the output back in, so a
// written form that the reader takes differently shows up as a change between the two texts.
TEST_P(DataObjectReader, FixtureSurvivesReadWriteStringifyParseAndReadAgain) {
    const auto Once = Read({Fixture});
    ExpectClean(Once);
    EXPECT_EQ(Once.Written, Expected) << "a key is not read, or not written back as read";

    const auto Again = Read({Once.Written});
    ExpectClean(Again);
    EXPECT_EQ(Again.Written, Once.Written);
}

TEST_P(DataObjectReader, ReadsBackWhatItWroteWithoutGoingThroughText) {
    EXPECT_EQ(E.ReadBackWithoutText(Parse(Fixture)), Expected);
}

TEST_P(DataObjectReader, EmptyAndAllNullDocumentsKeepEveryDefault) {
    for (const auto &Doc : {std::string("{}"), AllNull(Fixture)}) {
        const auto R = Read({Doc});
        ExpectClean(R);
        EXPECT_EQ(R.Written, E.AfterResets(E.WriteFresh())) << Doc;
    }
}

TEST_P(DataObjectReader, AbsentNullAndWrongShapedKeysLeaveMembersUnchanged) {
    // Lists given an object or a text, nested objects given an array or a number.
    // Embedded documents are text members, which take any shape as text: they are left out.
    const auto Reshaped = [&](bool Scalars) {
        // Works on a fresh parse, so removing keys does not touch Fixture. An array becomes
        // {"a":1} or "x" and an object becomes [] or 7, depending on Scalars; scalar members are
        // dropped from the document.
        auto Doc = Parse(Fixture);
        for (const auto &K : E.EmbeddedKeys)
            Doc->remove(K);
        return Compact(*Rewritten(Compact(*Doc), [Scalars](const Poco::Dynamic::Var &V, Poco::Dynamic::Var &New) {
            if (V.type() == typeid(Array::Ptr))
                New = Scalars ? Poco::Dynamic::Var("x") : Poco::Dynamic::Var(Parse(R"({"a":1})"));
            else if (V.type() == typeid(Object::Ptr))
                New = Scalars ? Poco::Dynamic::Var(7) : Poco::Dynamic::Var(Array::Ptr(new Array));
            else
                return false;
            return true;
        }));
    };
    // The first document fills the object, and the four after it must leave it alone. Starting
    // from filled members matters: a reader that cleared a list on null or on a wrong shape would
    // go unnoticed on a fresh object.
    const auto R = Read({Fixture, "{}", AllNull(Fixture), Reshaped(false), Reshaped(true)});
    ExpectClean(R);
    EXPECT_EQ(R.Written, E.AfterResets(Expected));
}

// Only the appended paths are doubled in the expected text, so a replaced list that grew fails as
// surely as an appended one that did not.
TEST_P(DataObjectReader, SecondReadAppendsObjectListsAndReplacesOthers) {
    const auto R = Read({Fixture, Fixture});
    ExpectClean(R);
    EXPECT_EQ(R.Written, WithArraysDoubled(Expected, E.Lists.Appended));
}

TEST_P(DataObjectReader, EveryListOfTheFixtureIsDeclaredAndFilled) {
    std::set<std::string> InFixture;
    auto Skipped = E.NotReadKeys;
    Skipped.insert(Skipped.end(), E.EmbeddedKeys.begin(), E.EmbeddedKeys.end());
    CollectArrayPaths(Parse(Fixture), "", InFixture, Skipped);
    std::set<std::string> Declared(E.Lists.Appended.begin(), E.Lists.Appended.end());
    Declared.insert(E.Lists.Replaced.begin(), E.Lists.Replaced.end());
    // Set equality works both ways: it finds an array that no rule declares and a declared path
    // that the fixture does not have.
    EXPECT_EQ(InFixture, Declared);
    // An empty list doubled is still empty, so it would pass the double read under either rule and
    // prove nothing.
    for (const auto &P : InFixture)
        EXPECT_GT(ArrayAt(Parse(Fixture), P)->size(), 0u) << P << " is empty in the fixture";
}

TEST_P(DataObjectReader, KeysThatAreNotReadHoldOtherValuesInTheFixture) {
    const auto Fresh = Parse(E.WriteFresh());
    const auto Doc = Parse(Fixture);
    for (const auto &K : E.NotReadKeys) {
        ASSERT_TRUE(Doc->has(K) && Fresh->has(K)) << K << " is not written";
        // If the two values were equal, a key wrongly listed as not read could not be told from
        // one that really is skipped.
        EXPECT_NE(Compact(Doc->get(K)), Compact(Fresh->get(K))) << K << " holds its fresh value in the fixture";
    }
}

INSTANTIATE_TEST_SUITE_P(Objects, DataObjectReader, testing::ValuesIn(ReadableEntries()), EntryName());

// ---- failure tables ----------------------------------------------------------------

class DataObjectFailure : public testing::TestWithParam<FailureCase> {};

// Kept names only the members worth comparing, each by its path. A value may be a whole array, as
// in "notes": [], and then length and content must both match. Comparing compact text also keeps 0
// apart from false and "7" apart from 7.
TEST_P(DataObjectFailure, PrintsItsLineAndKeepsWhatWasRead) {
    const auto &C = GetParam();
    const auto R = Find(C.Family, C.Structure).ReadInto({Parse(C.Document)});
    EXPECT_EQ(R.Result, C.Result);
    EXPECT_EQ(R.Stdout, C.Stdout);
    const auto Written = Parse(R.Written);
    const auto Kept = Parse(C.Kept);
    for (const auto &[Path, Value] : *Kept) {
        Poco::Dynamic::Var Member;
        ASSERT_NO_THROW(Member = At(Written, Path)) << Path << " in " << R.Written;
        EXPECT_EQ(Compact(Member), Compact(Value)) << "member " << Path;
    }
}

INSTANTIATE_TEST_SUITE_P(Objects, DataObjectFailure, testing::ValuesIn(Failures()),
                         [](const testing::TestParamInfo<FailureCase> &I) {
                             // Gives names such as SecurityObjects_UserInfo_NumberThatIsText, so a
                             // label has to be unique only within its structure.
                             return TestName(I.param.Family + "_" + I.param.Structure + "_" + I.param.Label);
                         });
