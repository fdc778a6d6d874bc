// The JSON field helpers: conversions of the scalar readers, list rules,
// count maps, embedded documents and the array-text reader.

#include <gtest/gtest.h>

#include "Poco/Exception.h"
#include "Poco/String.h"

#include "ObjectHarness.h"
#include "RESTObjects/RESTAPI_SecurityObjects.h"
#include "RESTObjects/RESTAPI_utils.h"

using namespace Tarvelo;
using namespace Tarvelo::RESTAPI_utils;
using ObjectHarness::Compact;
using ObjectHarness::Parse;

namespace {

// {"v": <Json>} parsed, for reading one value under the key "v".
Poco::JSON::Object::Ptr Holding(const std::string &Json) { return Parse(R"({"v":)" + Json + "}"); }

// Start is taken by value and handed back after the read, so a caller can pass a marker and see
// whether the reader assigned anything: ReadFrom<uint64_t>("null", 9) coming back as 9 means the
// value was left alone.
template <typename T> T ReadFrom(const std::string &Json, T Start = T{}) {
    field_from_json(Holding(Json), "v", Start);
    return Start;
}

} // namespace

TEST(FieldReaders, BooleanIsTrueOnlyForTheTextTrue) {
    const std::pair<const char *, bool> Cases[] = {{"true", true},   {R"("true")", true},
                                                   {"false", false}, {R"("True")", false},
                                                   {"1", false},     {R"("1")", false}};
    for (const auto &[Json, Expected] : Cases) {
        // Starting from the opposite of the expected value makes each row prove an assignment. The
        // row for "1" starts as true and has to end as false, so a reader that merely skipped the
        // value would fail it.
        EXPECT_EQ(ReadFrom<bool>(Json, !Expected), Expected) << Json;
    }
}

TEST(FieldReaders, StringTakesTheTextOfAnyValue) {
    // The last row gives its keys as b, a and expects a, b. Poco's JSON object keeps keys sorted
    // unless told to preserve insertion order, so a nested value is printed anew rather than
    // copied from the source text.
    const std::pair<const char *, const char *> Cases[] = {{R"("plain")", "plain"},
                                                           {"42", "42"},
                                                           {"true", "true"},
                                                           {R"({"b":[1,2],"a":"x"})", R"({"a":"x","b":[1,2]})"}};
    for (const auto &[Json, Expected] : Cases)
        EXPECT_EQ(ReadFrom<std::string>(Json), Expected) << Json;
}

TEST(FieldReaders, NumbersConvertWithRangeChecks) {
    EXPECT_EQ(ReadFrom<uint64_t>(R"("17")"), 17u);
    // This value lies above the signed 64-bit range, so it guards against a conversion that goes
    // through int64_t.
    EXPECT_EQ(ReadFrom<uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(ReadFrom<int64_t>("-5"), -5);
    EXPECT_EQ(ReadFrom<int>("-3"), -3);
    // 4000000000 fits in 32 bits only without a sign, as the signed limit is 2147483647.
    EXPECT_EQ(ReadFrom<uint32_t>("4000000000"), 4000000000u);
    EXPECT_EQ(ReadFrom<uint16_t>("65535"), 65535);
    EXPECT_DOUBLE_EQ(ReadFrom<double>("2.5"), 2.5);

    // A negative number must be refused, not wrapped to 18446744073709551615. Objects and arrays
    // are errors here, whereas the string reader turns them into text.
    for (const char *Bad : {R"("abc")", "-1", R"({"a":1})", "[1]"})
        EXPECT_THROW(ReadFrom<uint64_t>(Bad), Poco::Exception) << Bad;
    // A plain cast to 16 bits would quietly turn 70000 into 4464 (70000 - 65536), so the range
    // check has to come before the narrowing.
    EXPECT_THROW(ReadFrom<uint16_t>("70000"), Poco::Exception);
    EXPECT_THROW(ReadFrom<int>("3000000000"), Poco::Exception);
}

TEST(FieldReaders, AbsentNullAndWrongShapeLeaveTheMember) {
    // Null counts as absent for a scalar, which is why the starting value survives and nothing is
    // thrown.
    EXPECT_EQ(ReadFrom<uint64_t>("null", 9), 9u);
    EXPECT_EQ(ReadFrom<std::string>("null", "kept"), "kept");
    // For lists a value that is no array is ignored, and the old list is not even cleared. A
    // scalar reader given an object throws instead.
    EXPECT_EQ(ReadFrom<Types::StringVec>(R"("x")", {"kept"}), Types::StringVec{"kept"});
    EXPECT_EQ(ReadFrom<Types::U64Vec>(R"({"a":1})", {4}), Types::U64Vec{4});

    auto Role = SecurityObjects::USER_ROLE::ADMIN;
    // The enumeration reader returns true although the key is missing, so true does not tell a
    // caller that the member was assigned.
    EXPECT_TRUE(field_from_json(Parse("{}"), "v", Role, SecurityObjects::UserTypeFromString));
    EXPECT_EQ(Role, SecurityObjects::USER_ROLE::ADMIN);
}

TEST(FieldReaders, NumberAndStringListsAreReplacedElementByElement) {
    // Elements go through the same conversions as single values: 2 and true become text, and in
    // the next check the quoted "4" becomes a number. The old elements are gone afterwards.
    EXPECT_EQ(ReadFrom<Types::StringVec>(R"(["a", 2, true])", {"old"}), (Types::StringVec{"a", "2", "true"}));
    EXPECT_EQ(ReadFrom<Types::U64Vec>(R"([3, "4"])", {1, 2}), (Types::U64Vec{3, 4}));

    // A bad element stops the reading: the list was cleared, earlier elements are in.
    Types::StringVec Strings{"old"};
    // The list is a named variable because ReadFrom would lose its partly filled copy when the
    // exception leaves. Null is an error as an element, although null in place of the whole list
    // is ignored.
    EXPECT_THROW(field_from_json(Holding(R"(["a", null, "c"])"), "v", Strings), Poco::Exception);
    EXPECT_EQ(Strings, Types::StringVec{"a"});
    Types::U64Vec Numbers{9};
    EXPECT_THROW(field_from_json(Holding(R"([1, "x", 3])"), "v", Numbers), Poco::Exception);
    EXPECT_EQ(Numbers, Types::U64Vec{1});
}

TEST(FieldReaders, TagValuePairsAreAppendedWithMissingPartsEmpty) {
    Types::StringPairVec Pairs{{"old", "1"}};
    // Pairs are added behind the existing ones, unlike string and number lists, which are
    // replaced. Reading twice into the same vector therefore doubles the pairs.
    field_from_json(Holding(R"([{"tag":"t","value":2}, {"value":"v"}, {"tag":"only"}])"), "v", Pairs);
    EXPECT_EQ(Pairs, (Types::StringPairVec{{"old", "1"}, {"t", "2"}, {"", "v"}, {"only", ""}}));

    // A part that is present but null throws, while a missing part just stays empty. An element
    // that is not an object throws as well.
    for (const char *Bad : {R"([{"tag":null,"value":"v"}])", R"([{"tag":"t","value":null}])", R"(["t"])"}) {
        Types::StringPairVec P;
        EXPECT_THROW(field_from_json(Holding(Bad), "v", P), Poco::Exception) << Bad;
    }
}

TEST(FieldReaders, ObjectListsStopAtTheFirstElementThatIsNoObject) {
    std::vector<SecurityObjects::NoteInfo> Notes;
    // The first object is stored, 5 ends the reading with an exception, and the third element is
    // not reached.
    EXPECT_THROW(field_from_json(Holding(R"([{"note":"a"}, 5, {"note":"c"}])"), "v", Notes),
                 Poco::BadCastException);
    ASSERT_EQ(Notes.size(), 1u);
    EXPECT_EQ(Notes[0].note, "a");
    // Notes still holds "a" from the first read, and the count of 2 below shows that object lists
    // append. A null element raises a different exception type than a number does, so a handler
    // for both needs their common base.
    EXPECT_THROW(field_from_json(Holding(R"([{"note":"b"}, null])"), "v", Notes), Poco::InvalidAccessException);
    ASSERT_EQ(Notes.size(), 2u);
}

TEST(FieldReaders, AcceptValuesStoredByValueAsWellAsParsed) {
    // Written objects hold nested arrays and objects by value; no text in between.
    Poco::JSON::Object::Ptr Obj = new Poco::JSON::Object;
    // Poco's parser stores nested arrays and objects behind shared pointers, while the writers
    // store them directly. The readers have to recognise both forms, or an object could not be
    // read back without first being printed and parsed.
    field_to_json(*Obj, "numbers", Types::U64Vec{5, 6});
    field_to_json(*Obj, "note", SecurityObjects::NoteInfo{1, "ann", "hi"});
    Types::U64Vec Numbers;
    field_from_json(Obj, "numbers", Numbers);
    EXPECT_EQ(Numbers, (Types::U64Vec{5, 6}));
    std::string Text;
    field_from_json(Obj, "note", Text);
    EXPECT_EQ(Text, R"({"created":1,"createdBy":"ann","note":"hi"})");
}

TEST(FieldWriters, EmptyValuesAndRepeatedKeys) {
    Poco::JSON::Object O;
    field_to_json(O, "s", std::string());
    // Empty values are written as "" or [] and not left out, so the keys are present whatever the
    // member holds.
    field_to_json(O, "list", Types::StringVec{});
    field_to_json(O, "pairs", Types::StringPairVec{});
    field_to_json(O, "counts", Types::CountedMap{});
    field_to_json(O, "objects", std::vector<SecurityObjects::NoteInfo>{});
    field_to_json(O, "k", "first");
    // Setting a key again replaces its value, and the type may change with it: "k" goes from text
    // to a number.
    field_to_json(O, "k", uint64_t{2});
    EXPECT_EQ(Compact(O), R"({"counts":[],"k":2,"list":[],"objects":[],"pairs":[],"s":""})");
}

TEST(FieldWriters, NumbersKeepTheirWidthAndSign) {
    Poco::JSON::Object O;
    field_to_json(O, "u64", UINT64_MAX);
    field_to_json(O, "i64", int64_t{-7});
    // Passed through a signed 32-bit integer, this value would come out as -294967296.
    field_to_json(O, "u32", uint32_t{4000000000u});
    field_to_json(O, "int", -2);
    field_to_json(O, "u16", uint16_t{65535});
    // 0.5 is exact in binary, so the expected text needs no allowance for rounding.
    field_to_json(O, "dbl", 0.5);
    field_to_json(O, "flag", false);
    EXPECT_EQ(Compact(O), R"({"dbl":0.5,"flag":false,"i64":-7,"int":-2,"u16":65535,"u32":4000000000,)"
                          R"("u64":18446744073709551615})");
}

TEST(FieldWriters, CountMapsAreArraysInKeyOrder) {
    Poco::JSON::Object O;
    field_to_json(O, "counts", Types::CountedMap{{"b", 2}, {"a", 1}});
    // In the inner entries "value" holds the map's key and "counter" its count, so {2, 5} becomes
    // {"counter":5,"value":2}. In the plain count map above, "value" is the count itself.
    field_to_json(O, "yearly", Types::YearlyCountedMap{{"x", {{2, 5}, {1, 3}}}});
    field_to_json(O, "pairs", Types::StringPairVec{{"t", "v"}});
    EXPECT_EQ(Compact(O),
              R"({"counts":[{"tag":"a","value":1},{"tag":"b","value":2}],)"
              R"("pairs":[{"tag":"t","value":"v"}],)"
              R"("yearly":[{"index":[{"counter":3,"value":1},{"counter":5,"value":2}],"tag":"x"}]})");
}

TEST(FieldWriters, EnumerationsTravelAsTheConvertersText) {
    Poco::JSON::Object O;
    // The letter case comes from the converter that is passed in: this one gives the lower-case
    // "noc", the next the upper-case "TEST".
    field_to_json(O, "role", SecurityObjects::USER_ROLE::NOC, SecurityObjects::UserTypeToString);
    field_to_json(O, "access", SecurityObjects::ResourceAccessType::TEST,
                  SecurityObjects::ResourceAccessTypeToString);
    EXPECT_EQ(Compact(O), R"({"access":"TEST","role":"noc"})");
}

TEST(EmbedDocument, StoresTheObjectTheTextHolds) {
    Poco::JSON::Object O;
    // Empty text is no error; it is stored as an empty object.
    EmbedDocument("empty", O, "");
    EmbedDocument("doc", O, R"({"b":1,"a":{"z":true}})");
    EXPECT_EQ(Compact(O), R"({"doc":{"a":{"z":true},"b":1},"empty":{}})");

    std::string Back;
    // A round trip keeps the content but not the characters: the keys went in as b, a and come
    // back as a, b.
    field_from_json(Parse(Compact(O)), "doc", Back);
    EXPECT_EQ(Back, R"({"a":{"z":true},"b":1})");

    // Valid JSON is not enough, the top level must be an object. Both failures have to happen
    // before the key is set, as the checks below find neither key in O.
    EXPECT_THROW(EmbedDocument("array", O, "[1,2]"), Poco::BadCastException);
    EXPECT_THROW(EmbedDocument("broken", O, "{not json"), Poco::Exception);
    EXPECT_FALSE(O.has("array"));
    EXPECT_FALSE(O.has("broken"));
}

TEST(ToObjectArray, KeepsTheObjectsBeforeTheFirstFailure) {
    // Failures are not thrown but give an empty result, so a caller cannot tell unreadable text
    // from an empty array.
    for (const char *Nothing : {"", "not json", R"({"note":"a"})"})
        EXPECT_TRUE(to_object_array<SecurityObjects::NoteInfo>(Nothing).empty()) << Nothing;

    // The stopping rule is that of the list reader, but the objects read so far are returned in
    // place of an exception.
    const auto Notes = to_object_array<SecurityObjects::NoteInfo>(R"([{"note":"a"}, 5, {"note":"c"}])");
    ASSERT_EQ(Notes.size(), 1u);
    EXPECT_EQ(Notes[0].note, "a");
}

namespace {

// A small record with one field of every table kind.
enum class Colour { RED, BLUE, NONE };
std::string ColourText(Colour C) { return C == Colour::RED ? "RED" : C == Colour::BLUE ? "BLUE" : "NONE"; }
// icompare gives 0 for texts that are equal apart from case, so "red" and "RED" both match. Any
// other text becomes NONE instead of an error.
Colour ColourFromText(const std::string &T) {
    return Poco::icompare(T, "red") == 0    ? Colour::RED
           : Poco::icompare(T, "blue") == 0 ? Colour::BLUE
                                            : Colour::NONE;
}

// Inner serves twice in Record, as the header whose fields are merged into the owner and as the
// element type of a list.
struct Inner {
    std::string label;
    uint64_t stamp = 0;
    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};
// Pointers to members need the complete struct, and the method bodies need the table. Hence the
// order: struct with declarations only, then table, then bodies.
const auto InnerFields = FieldTable(Field("label", &Inner::label), Field("stamp", &Inner::stamp));
void Inner::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, InnerFields); }
bool Inner::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadFieldsOrFalse(*this, Obj, InnerFields);
}

struct Record {
    Inner head;
    std::string name;
    uint64_t count = 0;
    // The default is not empty so that the reading test can tell an ignored key from an assigned
    // one.
    std::string written = "w";
    std::string readOnly;
    Colour colour = Colour::NONE;
    std::string document;
    Types::StringVec items;
    std::vector<Inner> inners;
    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};
// The order of entries is the order of reading, which decides what is already stored when a later
// field fails. It does not show in the output, where the keys are sorted.
const auto RecordFields = FieldTable(
    Header(&Record::head), Field("name", &Record::name), Field("count", &Record::count),
    WriteOnly("written", &Record::written), ReadOnly("readOnly", &Record::readOnly),
    EnumText("colour", &Record::colour, ColourText, ColourFromText), Embedded("document", &Record::document),
    Field("items", &Record::items), Field("inners", &Record::inners),
    Computed<Record>("twice", [](const Record &R) { return R.count * 2; }));
void Record::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, RecordFields); }
bool Record::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadFieldsOrFalse(*this, Obj, RecordFields);
}

} // namespace

TEST(FieldTables, WriteAndReadEveryKindOnce) {
    Record R;
    R.head = {"h", 3};
    R.name = "n";
    R.count = 21;
    R.readOnly = "never written";
    R.colour = Colour::BLUE;
    R.document = R"({"b":1,"a":2})";
    R.items = {"x", "y"};
    R.inners = {{"i", 1}};
    // "label" and "stamp" appear at the top level because the header is merged and not nested,
    // "readOnly" is missing, and "twice" is 21 * 2 = 42.
    EXPECT_EQ(ObjectHarness::Written(R),
              R"({"colour":"BLUE","count":21,"document":{"a":2,"b":1},"inners":[{"label":"i","stamp":1}],)"
              R"("items":["x","y"],"label":"h","name":"n","stamp":3,"twice":42,"written":"w"})");

    Record Back;
    // The document also carries "written" and "twice", which must be ignored: the first keeps its
    // default "w", and the second has no member to go to.
    EXPECT_TRUE(Back.from_json(Parse(R"({"label":"h2","stamp":4,"name":"m","count":"5","written":"ignored",)"
                                     R"("readOnly":"r","colour":"red","document":{"k":[1]},"items":["z"],)"
                                     R"("inners":[{"label":"j"}],"twice":99})")));
    EXPECT_EQ(Back.head.label, "h2");
    EXPECT_EQ(Back.head.stamp, 4u);
    EXPECT_EQ(Back.name, "m");
    EXPECT_EQ(Back.count, 5u);
    EXPECT_EQ(Back.written, "w");
    EXPECT_EQ(Back.readOnly, "r");
    EXPECT_EQ(Back.colour, Colour::RED);
    EXPECT_EQ(Back.document, R"({"k":[1]})");
    EXPECT_EQ(Back.items, (Types::StringVec{"z"}));
    ASSERT_EQ(Back.inners.size(), 1u);
    EXPECT_EQ(Back.inners[0].label, "j");
}

TEST(FieldTables, AFailureKeepsWhatWasReadBeforeIt) {
    Record R;
    // The header fails on its own and is ignored; "count" ends the owner's reading.
    EXPECT_FALSE(R.from_json(Parse(R"({"label":"h","stamp":"soon","name":"n","count":"many","items":["x"]})")));
    EXPECT_EQ(R.head.label, "h");
    EXPECT_EQ(R.name, "n");
    // The conversion of "many" fails before the assignment, so the old value stays. "items" comes
    // after "count" in the table and is therefore never reached.
    EXPECT_EQ(R.count, 0u);
    EXPECT_TRUE(R.items.empty());
}
