// The JSON field helpers: conversions of the scalar readers, list rules,
// count maps, embedded documents and the array-text reader.

#include <gtest/gtest.h>

#include "Poco/Exception.h"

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

template <typename T> T ReadFrom(const std::string &Json, T Start = T{}) {
    field_from_json(Holding(Json), "v", Start);
    return Start;
}

} // namespace

TEST(FieldReaders, BooleanIsTrueOnlyForTheTextTrue) {
    const std::pair<const char *, bool> Cases[] = {{"true", true},     {R"("true")", true}, {"false", false},
                                                   {R"("True")", false}, {"1", false},      {R"("1")", false}};
    for (const auto &[Json, Expected] : Cases) {
        EXPECT_EQ(ReadFrom<bool>(Json, !Expected), Expected) << Json;
    }
}

TEST(FieldReaders, StringTakesTheTextOfAnyValue) {
    const std::pair<const char *, const char *> Cases[] = {
        {R"("plain")", "plain"}, {"42", "42"}, {"true", "true"}, {R"({"b":[1,2],"a":"x"})", R"({"a":"x","b":[1,2]})"}};
    for (const auto &[Json, Expected] : Cases)
        EXPECT_EQ(ReadFrom<std::string>(Json), Expected) << Json;
}

TEST(FieldReaders, NumbersConvertWithRangeChecks) {
    EXPECT_EQ(ReadFrom<uint64_t>(R"("17")"), 17u);
    EXPECT_EQ(ReadFrom<uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(ReadFrom<int64_t>("-5"), -5);
    EXPECT_EQ(ReadFrom<int>("-3"), -3);
    EXPECT_EQ(ReadFrom<uint32_t>("4000000000"), 4000000000u);
    EXPECT_EQ(ReadFrom<uint16_t>("65535"), 65535);
    EXPECT_DOUBLE_EQ(ReadFrom<double>("2.5"), 2.5);

    for (const char *Bad : {R"("abc")", "-1", R"({"a":1})", "[1]"})
        EXPECT_THROW(ReadFrom<uint64_t>(Bad), Poco::Exception) << Bad;
    EXPECT_THROW(ReadFrom<uint16_t>("70000"), Poco::Exception);
    EXPECT_THROW(ReadFrom<int>("3000000000"), Poco::Exception);
}

TEST(FieldReaders, AbsentNullAndWrongShapeLeaveTheMember) {
    EXPECT_EQ(ReadFrom<uint64_t>("null", 9), 9u);
    EXPECT_EQ(ReadFrom<std::string>("null", "kept"), "kept");
    EXPECT_EQ(ReadFrom<Types::StringVec>(R"("x")", {"kept"}), Types::StringVec{"kept"});
    EXPECT_EQ(ReadFrom<Types::U64Vec>(R"({"a":1})", {4}), Types::U64Vec{4});

    auto Role = SecurityObjects::USER_ROLE::ADMIN;
    EXPECT_TRUE(field_from_json(Parse("{}"), "v", Role, SecurityObjects::UserTypeFromString));
    EXPECT_EQ(Role, SecurityObjects::USER_ROLE::ADMIN);
}

TEST(FieldReaders, NumberAndStringListsAreReplacedElementByElement) {
    EXPECT_EQ(ReadFrom<Types::StringVec>(R"(["a", 2, true])", {"old"}), (Types::StringVec{"a", "2", "true"}));
    EXPECT_EQ(ReadFrom<Types::U64Vec>(R"([3, "4"])", {1, 2}), (Types::U64Vec{3, 4}));

    // A bad element stops the reading: the list was cleared, earlier elements are in.
    Types::StringVec Strings{"old"};
    EXPECT_THROW(field_from_json(Holding(R"(["a", null, "c"])"), "v", Strings), Poco::Exception);
    EXPECT_EQ(Strings, Types::StringVec{"a"});
    Types::U64Vec Numbers{9};
    EXPECT_THROW(field_from_json(Holding(R"([1, "x", 3])"), "v", Numbers), Poco::Exception);
    EXPECT_EQ(Numbers, Types::U64Vec{1});
}

TEST(FieldReaders, TagValuePairsAreAppendedWithMissingPartsEmpty) {
    Types::StringPairVec Pairs{{"old", "1"}};
    field_from_json(Holding(R"([{"tag":"t","value":2}, {"value":"v"}, {"tag":"only"}])"), "v", Pairs);
    EXPECT_EQ(Pairs, (Types::StringPairVec{{"old", "1"}, {"t", "2"}, {"", "v"}, {"only", ""}}));

    for (const char *Bad : {R"([{"tag":null,"value":"v"}])", R"([{"tag":"t","value":null}])", R"(["t"])"}) {
        Types::StringPairVec P;
        EXPECT_THROW(field_from_json(Holding(Bad), "v", P), Poco::Exception) << Bad;
    }
}

TEST(FieldReaders, ObjectListsStopAtTheFirstElementThatIsNoObject) {
    std::vector<SecurityObjects::NoteInfo> Notes;
    EXPECT_THROW(field_from_json(Holding(R"([{"note":"a"}, 5, {"note":"c"}])"), "v", Notes), Poco::BadCastException);
    ASSERT_EQ(Notes.size(), 1u);
    EXPECT_EQ(Notes[0].note, "a");
    EXPECT_THROW(field_from_json(Holding(R"([{"note":"b"}, null])"), "v", Notes), Poco::InvalidAccessException);
    ASSERT_EQ(Notes.size(), 2u);
}

TEST(FieldReaders, AcceptValuesStoredByValueAsWellAsParsed) {
    // Written objects hold nested arrays and objects by value; no text in between.
    Poco::JSON::Object::Ptr Obj = new Poco::JSON::Object;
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
    field_to_json(O, "list", Types::StringVec{});
    field_to_json(O, "pairs", Types::StringPairVec{});
    field_to_json(O, "counts", Types::CountedMap{});
    field_to_json(O, "objects", std::vector<SecurityObjects::NoteInfo>{});
    field_to_json(O, "k", "first");
    field_to_json(O, "k", uint64_t{2});
    EXPECT_EQ(Compact(O), R"({"counts":[],"k":2,"list":[],"objects":[],"pairs":[],"s":""})");
}

TEST(FieldWriters, NumbersKeepTheirWidthAndSign) {
    Poco::JSON::Object O;
    field_to_json(O, "u64", UINT64_MAX);
    field_to_json(O, "i64", int64_t{-7});
    field_to_json(O, "u32", uint32_t{4000000000u});
    field_to_json(O, "int", -2);
    field_to_json(O, "u16", uint16_t{65535});
    field_to_json(O, "dbl", 0.5);
    field_to_json(O, "flag", false);
    EXPECT_EQ(Compact(O), R"({"dbl":0.5,"flag":false,"i64":-7,"int":-2,"u16":65535,"u32":4000000000,)"
                          R"("u64":18446744073709551615})");
}

TEST(FieldWriters, CountMapsAreArraysInKeyOrder) {
    Poco::JSON::Object O;
    field_to_json(O, "counts", Types::CountedMap{{"b", 2}, {"a", 1}});
    field_to_json(O, "yearly", Types::YearlyCountedMap{{"x", {{2, 5}, {1, 3}}}});
    field_to_json(O, "pairs", Types::StringPairVec{{"t", "v"}});
    EXPECT_EQ(Compact(O), R"({"counts":[{"tag":"a","value":1},{"tag":"b","value":2}],)"
                          R"("pairs":[{"tag":"t","value":"v"}],)"
                          R"("yearly":[{"index":[{"counter":3,"value":1},{"counter":5,"value":2}],"tag":"x"}]})");
}

TEST(FieldWriters, EnumerationsTravelAsTheConvertersText) {
    Poco::JSON::Object O;
    field_to_json(O, "role", SecurityObjects::USER_ROLE::NOC, SecurityObjects::UserTypeToString);
    field_to_json(O, "access", SecurityObjects::ResourceAccessType::TEST, SecurityObjects::ResourceAccessTypeToString);
    EXPECT_EQ(Compact(O), R"({"access":"TEST","role":"noc"})");
}

TEST(EmbedDocument, StoresTheObjectTheTextHolds) {
    Poco::JSON::Object O;
    EmbedDocument("empty", O, "");
    EmbedDocument("doc", O, R"({"b":1,"a":{"z":true}})");
    EXPECT_EQ(Compact(O), R"({"doc":{"a":{"z":true},"b":1},"empty":{}})");

    std::string Back;
    field_from_json(Parse(Compact(O)), "doc", Back);
    EXPECT_EQ(Back, R"({"a":{"z":true},"b":1})");

    EXPECT_THROW(EmbedDocument("array", O, "[1,2]"), Poco::BadCastException);
    EXPECT_THROW(EmbedDocument("broken", O, "{not json"), Poco::Exception);
    EXPECT_FALSE(O.has("array"));
    EXPECT_FALSE(O.has("broken"));
}

TEST(ToObjectArray, KeepsTheObjectsBeforeTheFirstFailure) {
    for (const char *Nothing : {"", "not json", R"({"note":"a"})"})
        EXPECT_TRUE(to_object_array<SecurityObjects::NoteInfo>(Nothing).empty()) << Nothing;

    const auto Notes = to_object_array<SecurityObjects::NoteInfo>(R"([{"note":"a"}, 5, {"note":"c"}])");
    ASSERT_EQ(Notes.size(), 1u);
    EXPECT_EQ(Notes[0].note, "a");
}
