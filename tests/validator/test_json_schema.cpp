// The schema validator's own contract beyond the test suite: how bad schemas and
// unresolved references are refused, that validation reports every violation with
// its place, and that long or deep input cannot exhaust the stack.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "framework/BoundedRegex.h"
#include "framework/JsonSchema.h"

namespace {

using namespace Tarvelo::JsonSchema;

// Value is null when the offending instance was an object or array, because RecordingHandler does
// not copy those.
struct Violation {
    std::string Pointer;
    json Value;
    std::string Message;
};

class RecordingHandler : public BasicErrorHandler {
  public:
    void error(const json::json_pointer &Pointer, const json &Instance, const std::string &Message) override {
        // The base class keeps the state behind the handler's conversion to bool. Without this
        // call Violations would see a handler that reads as false next to a filled list.
        BasicErrorHandler::error(Pointer, Instance, Message);
        // Scalars only: copying a deeply nested value would recurse as deep as it is.
        Seen.push_back({Pointer.to_string(), Instance.is_structured() ? json() : Instance, Message});
    }
    std::vector<Violation> Seen;
};

std::vector<Violation> Violations(const json &Schema, const json &Instance,
                                  FormatChecker Format = DefaultStringFormatCheck,
                                  Tarvelo::MatchBudget *Allowance = nullptr) {
    Validator V(nullptr, std::move(Format));
    V.SetRootSchema(Schema);
    RecordingHandler H;
    V.Validate(Instance, H, "#", Allowance);
    EXPECT_EQ(static_cast<bool>(H), !H.Seen.empty());
    return H.Seen;
}

TEST(JsonSchemaCompile, MalformedSchemasThrowInvalidArgument) {
    // Each text is well-formed JSON, so the exception expected below comes from compiling it. The
    // faults range from a root that is no schema to keywords with a value of the wrong type or
    // range, such as a "minLength" of -1.
    for (const char *Text : {R"(5)", R"({"type": 12})", R"({"type": "integr"})", R"({"minLength": -1})",
                             R"({"pattern": "(unclosed"})", R"({"properties": 5})", R"({"items": [1]})",
                             R"({"anyOf": []})", R"({"required": [1]})", R"({"$ref": 7})"}) {
        SCOPED_TRACE(Text);
        Validator V;
        EXPECT_THROW(V.SetRootSchema(json::parse(Text)), std::invalid_argument);
    }
}

TEST(JsonSchemaCompile, DeeplyNestedSchemaIsRefused) {
    std::string Text;
    for (int i = 0; i < 100000; ++i)
        Text += R"({"not": )";
    // Closes all 100,000 objects, so the text parses and it is SetRootSchema that has to refuse
    // the depth.
    Text += "true" + std::string(100000, '}');
    Validator V;
    EXPECT_THROW(V.SetRootSchema(json::parse(Text)), std::invalid_argument);
}

TEST(JsonSchemaCompile, UnresolvedReferencesThrowLogicError) {
    for (const char *Text : {R"({"$ref": "#/definitions/missing"})",
                             R"({"properties": {"a": {"$ref": "http://example.invalid/x.json"}}})",
                             R"({"$ref": "#no-such-anchor"})"}) {
        SCOPED_TRACE(Text);
        Validator V;
        // Written out because std::invalid_argument derives from std::logic_error: EXPECT_THROW
        // with logic_error would accept both. The derived type must be caught first, or a missing
        // target reported as a malformed schema would go unnoticed.
        try {
            V.SetRootSchema(json::parse(Text));
            ADD_FAILURE() << "compiled";
        } catch (const std::invalid_argument &) {
            ADD_FAILURE() << "reported as a malformed schema";
        } catch (const std::logic_error &) {
        }
    }
}

TEST(JsonSchemaCompile, LoaderSuppliesOtherDocuments) {
    std::vector<std::string> Asked;
    Validator V([&](const std::string &Uri, json &Doc) {
        Asked.push_back(Uri);
        Doc = json::parse(R"({"definitions": {"port": {"type": "integer", "maximum": 65535}}})");
    });
    V.SetRootSchema(json::parse(R"({"$id": "https://schemas.example/root.json",
        "properties": {"p": {"$ref": "common.json#/definitions/port"}}})"));
    // The relative reference is resolved against "$id", so root.json gives way to common.json. The
    // loader gets the address without the fragment and is asked once; the validator finds
    // /definitions/port in the document itself.
    EXPECT_EQ(Asked, std::vector<std::string>{"https://schemas.example/common.json"});
    BasicErrorHandler Ok, Bad;
    V.Validate(json{{"p", 80}}, Ok);
    V.Validate(json{{"p", 70000}}, Bad);
    EXPECT_FALSE(Ok);
    EXPECT_TRUE(Bad);
}

// Following a leads to b and back to a without reaching a schema that checks anything. This counts
// as malformed, unlike a reference whose target is missing.
TEST(JsonSchemaCompile, CircularReferenceChainIsRefused) {
    Validator V;
    EXPECT_THROW(V.SetRootSchema(json::parse(
                     R"({"definitions": {"a": {"$ref": "#/definitions/b"}, "b": {"$ref": "#/definitions/a"}},
                         "$ref": "#/definitions/a"})")),
                 std::invalid_argument);
}

TEST(JsonSchemaValidate, EveryViolationIsReportedWithItsPlace) {
    auto Schema = json::parse(R"({"type": "object", "required": ["name"],
        "properties": {"ports": {"type": "array", "items": {"type": "integer", "maximum": 10}},
                       "a/b": {"type": "string"}},
        "additionalProperties": false})");
    auto Seen = Violations(Schema, json::parse(R"({"ports": [1, 20, "x"], "a/b": 3, "extra": null})"));
    // Five violations: "name" is missing, which belongs to the root and so has the empty pointer;
    // 3 is no string; "extra" is not allowed; 20 is above 10; "x" is no integer. JSON Pointer
    // writes a slash inside a name as ~1, which makes "a/b" into /a~1b.
    std::vector<std::string> Pointers;
    for (const auto &V : Seen)
        Pointers.push_back(V.Pointer);
    // Sorted so that the test does not depend on the order in which violations are reported.
    std::sort(Pointers.begin(), Pointers.end());
    EXPECT_EQ(Pointers, (std::vector<std::string>{"", "/a~1b", "/extra", "/ports/1", "/ports/2"}));
    for (const auto &V : Seen)
        if (V.Pointer == "/ports/1")
            EXPECT_EQ(V.Value, 20);
}

TEST(JsonSchemaValidate, FailedFormatCheckCarriesThePrefixAndTheCheckersText) {
    // A checker refuses by throwing and accepts by returning, so formats it does not know pass.
    auto Checker = [](const std::string &Format, const std::string &Value) {
        if (Format == "even-length" && Value.size() % 2)
            throw std::invalid_argument(Value + " has an odd length");
    };
    auto Seen = Violations(json::parse(R"({"items": {"format": "even-length"}})"),
                           json::parse(R"(["ab", "abc", 5])"), Checker);
    // "ab" has an even length and 5 is not a string, which "format" ignores; that leaves "abc" at
    // index 1.
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Pointer, "/1");
    EXPECT_EQ(Seen[0].Message, FormatCheckFailedPrefix + "abc has an odd length");

    // Without a format checker formats are not checked.
    EXPECT_TRUE(Violations(json::parse(R"({"format": "ipv4"})"), "nope", nullptr).empty());
    EXPECT_EQ(Violations(json::parse(R"({"format": "ipv4"})"), "nope").size(), 1u);
}

TEST(JsonSchemaValidate, InitialUriSelectsTheStartingSchema) {
    Validator V;
    V.SetRootSchema(json::parse(R"({"type": "object", "definitions": {"n": {"type": "integer"}}})"));
    BasicErrorHandler AtRoot, AtDefinition;
    // The same value gets opposite verdicts: 5 is not the object the root asks for, but it is the
    // integer that definition n asks for, although no "$ref" in the schema points to n.
    V.Validate(5, AtRoot, "#");
    V.Validate(5, AtDefinition, "#/definitions/n");
    EXPECT_TRUE(AtRoot);
    EXPECT_FALSE(AtDefinition);
    // An unknown starting place, like a validator without a root schema below, is an error of the
    // caller. It is thrown and does not go to the handler.
    EXPECT_THROW(V.Validate(5, AtRoot, "#/definitions/none"), std::logic_error);
    Validator Empty;
    EXPECT_THROW(Empty.Validate(5, AtRoot), std::logic_error);
}

TEST(JsonSchemaValidate, LongStringsMeetPatternsWithoutCrash) {
    auto Schema = json::parse(R"({"pattern": "^[a-z]*$"})");
    // A subject of exactly the maximum length is still searched: this one matches, and the
    // capitals on the next line get a real mismatch.
    EXPECT_TRUE(Violations(Schema, std::string(MaxPatternSubjectLength, 'a')).empty());
    EXPECT_EQ(Violations(Schema, std::string(MaxPatternSubjectLength, 'A')).size(), 1u);
    // Every character fits the pattern, so the one violation is due to the length: an unsearched
    // value counts as a failure, not as a match.
    auto Seen = Violations(Schema, std::string(1 << 20, 'a'));
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_NE(Seen[0].Message.find("too long"), std::string::npos);

    // Property names meet the patterns of "patternProperties" under the same bound.
    auto ByName = json::parse(R"({"patternProperties": {"^[a-z]+$": {"type": "integer"}}})");
    EXPECT_EQ(Violations(ByName, json{{"abc", "text"}}).size(), 1u);
    // The value 1 would satisfy the integer schema, so the violation reported is about the name.
    auto LongName = Violations(ByName, json{{std::string(1 << 20, 'a'), 1}});
    ASSERT_EQ(LongName.size(), 1u);
    EXPECT_NE(LongName[0].Message.find("too long"), std::string::npos);
}

TEST(JsonSchemaValidate, DeepInstancesStopAtTheNestingLimit) {
    json Deep = json::parse(std::string(100000, '[') + std::string(100000, ']'));
    // The schema refers to itself, yet it compiles, because each round through "items" goes one
    // level down into the instance. Each array holds at most one element, so there is a single
    // path down and a single report where the limit stops it.
    auto Seen = Violations(json::parse(R"({"items": {"$ref": "#"}})"), Deep);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_NE(Seen[0].Message.find("nested too deeply"), std::string::npos);
}

// Comparing, copying and printing values recurse once per level: a document deeper than
// the validator's bound is refused as one that could not be checked before any of that
// (two equal arrays nested 200,000 deep overflowed the stack in "uniqueItems").
TEST(JsonSchemaValidate, DocumentsDeeperThanTheBoundAreNotCompared) {
    auto Nested = [](int Levels) { return std::string(Levels, '[') + std::string(Levels, ']'); };
    const std::string TooDeep = UndecidedPrefix + "the document is nested too deeply to validate (more than " +
                                std::to_string(MaxInstanceDepth) + " levels)";
    for (const char *Schema : {R"({"uniqueItems": true})", R"({"const": [[]]})", R"({"enum": [1, [[]]]})",
                               R"({"not": {"items": {"type": "string"}}})", R"(true)"}) {
        SCOPED_TRACE(Schema);
        for (int Levels : {200000, MaxInstanceDepth}) {
            // Levels + 1 levels with the outer array; parsing does not recurse.
            auto Seen = Violations(json::parse(Schema),
                                   json::parse("[" + Nested(Levels) + "," + Nested(Levels) + "]"));
            ASSERT_EQ(Seen.size(), 1u);
            EXPECT_EQ(Seen[0].Pointer, "");
            EXPECT_EQ(Seen[0].Message, TooDeep);
        }
    }
    // A document of as many levels as the bound is checked.
    auto Seen =
        Violations(json::parse(R"({"uniqueItems": true})"),
                   json::parse("[" + Nested(MaxInstanceDepth - 1) + "," + Nested(MaxInstanceDepth - 1) + "]"));
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Message, "array items are not unique");
    Seen = Violations(json::parse(R"({"const": 1})"), json::parse(Nested(MaxInstanceDepth)));
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Message, "instance is not the constant 1");
}

// Running out of memory is no verdict on the document: what was left unchecked is not
// accepted, not even under "not"; a schema that cannot be compiled for want of memory is
// refused with std::runtime_error.
TEST(JsonSchemaValidate, RunningOutOfMemoryIsNeverAcceptance) {
    FormatChecker Exhausted = [](const std::string &, const std::string &) { throw std::bad_alloc(); };
    for (const char *Schema : {R"({"format": "any"})", R"({"not": {"format": "any"}})",
                               R"({"anyOf": [{"format": "any"}, {"type": "number"}]})"}) {
        SCOPED_TRACE(Schema);
        auto Seen = Violations(json::parse(Schema), "text", Exhausted);
        ASSERT_EQ(Seen.size(), 1u);
        EXPECT_EQ(Seen[0].Message, UndecidedPrefix + "the memory needed to check it is not available");
    }
    Validator V([](const std::string &, json &) { throw std::bad_alloc(); });
    try {
        V.SetRootSchema(json::parse(R"({"$ref": "other.json"})"));
        ADD_FAILURE() << "the schema compiled";
    } catch (const std::runtime_error &E) {
        EXPECT_STREQ(E.what(), "the memory needed to compile the schema is not available");
    }
}

// A value longer than the pattern bound cannot be searched: the sub-schema Unsure is
// undecided on it at once, which shows how each combinator carries "undecided" up.
const std::string Unsure{R"({"pattern": "a"})"};
const std::string Holds{R"({"type": "string"})"};
const std::string Fails{R"({"type": "number"})"};
const std::string Long(MaxPatternSubjectLength + 1, 'b');

struct ThreeWayCase {
    std::string Label;
    std::string Schema; // "U", "T" and "F" stand for Unsure, Holds and Fails
    json Instance;
    // "" valid, "undecided" (refused with one message), or part of the first violation
    std::string Expected;
};

void PrintTo(const ThreeWayCase &C, std::ostream *OS) { *OS << C.Label; }

std::string Expand(std::string Schema) {
    for (auto [Letter, Sub] : {std::pair{'U', &Unsure}, {'T', &Holds}, {'F', &Fails}})
        for (auto At = Schema.find(Letter); At != std::string::npos; At = Schema.find(Letter))
            Schema.replace(At, 1, *Sub);
    return Schema;
}

class ThreeWayVerdicts : public ::testing::TestWithParam<ThreeWayCase> {};

TEST_P(ThreeWayVerdicts, UndecidedIsNeverAcceptance) {
    const auto &C = GetParam();
    auto Seen = Violations(json::parse(Expand(C.Schema)), C.Instance);
    if (C.Expected.empty()) {
        EXPECT_TRUE(Seen.empty()) << Seen[0].Message;
        return;
    }
    ASSERT_FALSE(Seen.empty());
    if (C.Expected == "undecided") {
        EXPECT_EQ(Seen.size(), 1u);
        EXPECT_EQ(Seen[0].Message.rfind(UndecidedPrefix, 0), 0u) << Seen[0].Message;
    } else {
        EXPECT_NE(Seen[0].Message.find(C.Expected), std::string::npos) << Seen[0].Message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ThreeWayVerdicts,
    ::testing::Values(
        ThreeWayCase{"Alone", "U", Long, "undecided"}, ThreeWayCase{"Not", R"({"not": U})", Long, "undecided"},
        ThreeWayCase{"NotNot", R"({"not": {"not": U}})", Long, "undecided"},
        ThreeWayCase{"AllOfWithAFailure", R"({"allOf": [U, F]})", Long, "instance type string"},
        ThreeWayCase{"AllOfOtherwiseValid", R"({"allOf": [T, U]})", Long, "undecided"},
        ThreeWayCase{"AnyOfWithAValidOne", R"({"anyOf": [U, T]})", Long, ""},
        ThreeWayCase{"AnyOfOtherwiseFailing", R"({"anyOf": [F, U]})", Long, "undecided"},
        ThreeWayCase{"OneOfWithOneValid", R"({"oneOf": [T, U]})", Long, "undecided"},
        ThreeWayCase{"OneOfWithTwoValid", R"({"oneOf": [T, U, T]})", Long, "matches 2 of"},
        ThreeWayCase{"OneOfOtherwiseFailing", R"({"oneOf": [F, U]})", Long, "undecided"},
        ThreeWayCase{"IfUndecidedBranchesDiffer", R"({"if": U, "then": F})", Long, "undecided"},
        ThreeWayCase{"IfUndecidedBothBranchesHold", R"({"if": U, "then": T, "else": T})", Long, ""},
        ThreeWayCase{"ThenUndecided", R"({"if": T, "then": U, "else": F})", Long, "undecided"},
        ThreeWayCase{"ElseNotTaken", R"({"if": T, "then": T, "else": U})", Long, ""},
        ThreeWayCase{"ContainsNoneDecided", R"({"contains": U})", json{"b", Long}, "undecided"},
        ThreeWayCase{"ContainsOneValid", R"({"contains": U})", json{Long, "a"}, ""},
        ThreeWayCase{"ItemsNot", R"({"items": {"not": U}})", json{"b", Long}, "undecided"},
        ThreeWayCase{"PropertyNamesNot", R"({"propertyNames": {"not": U}})", json{{Long, 1}}, "undecided"},
        ThreeWayCase{"DependencySchema", R"({"dependencies": {"k": {"properties": {"k": {"not": U}}}}})",
                     json{{"k", Long}}, "undecided"},
        // A name that cannot be searched may or may not be matched: the
        // schema for the other properties is not applied to it either.
        ThreeWayCase{"PatternPropertiesName", R"({"patternProperties": {"a": T}, "additionalProperties": false})",
                     json{{Long, 1}}, "undecided"},
        ThreeWayCase{"DecidedViolationStillReported", R"({"properties": {"n": F, "s": U}})",
                     json{{"n", "x"}, {"s", Long}}, "instance type string"}));

// A pattern the engine gives up on cannot hide a match under "not".
TEST(JsonSchemaValidate, AnAbandonedSearchUnderNotIsNoAcceptance) {
    auto Seen = Violations(json::parse(R"({"not": {"pattern": "(a|a)*c|x"}})"), std::string(40, 'a') + "x");
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(
        Seen[0].Message.rfind(UndecidedPrefix + "the instance could not be checked against the pattern", 0), 0u)
        << Seen[0].Message;
}

// Once the allowance is spent nothing more is checked, and nothing unchecked passes.
TEST(JsonSchemaValidate, ASpentAllowanceRefusesWithOneMessage) {
    Tarvelo::MatchBudget Spent(std::chrono::milliseconds(0));
    auto Seen = Violations(json::parse(R"({"properties": {"role": {"not": {"pattern": "^admin$"}}},
                                           "items": {"type": "number"}})"),
                           json{{"role", "admin"}}, DefaultStringFormatCheck, &Spent);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Pointer, "");
    EXPECT_EQ(Seen[0].Message,
              UndecidedPrefix + "the time allowed for validating it (0 ms of CPU time) is spent");

    // Comparing every pair of a long array stops there too.
    Tarvelo::MatchBudget Short(std::chrono::milliseconds(20));
    std::vector<int> Distinct(100000);
    for (int i = 0; i < static_cast<int>(Distinct.size()); ++i)
        Distinct[i] = i;
    Seen =
        Violations(json::parse(R"({"uniqueItems": true})"), json(Distinct), DefaultStringFormatCheck, &Short);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Message,
              UndecidedPrefix + "the time allowed for validating it (20 ms of CPU time) is spent");

    Tarvelo::MatchBudget AlsoSpent(std::chrono::milliseconds(0));
    Validator V;
    EXPECT_THROW(V.SetRootSchema(json::parse(R"({"pattern": "a"})"), &AlsoSpent), std::runtime_error);
}

// The first violations are reported, the rest only counted.
TEST(JsonSchemaValidate, ReportsAreCapped) {
    auto Seen = Violations(json::parse(R"({"items": {"type": "string"}})"), json(std::vector<int>(1000, 1)));
    ASSERT_EQ(Seen.size(), MaxViolationsReported + 1);
    EXPECT_EQ(Seen[MaxViolationsReported - 1].Pointer, "/" + std::to_string(MaxViolationsReported - 1));
    EXPECT_EQ(Seen.back().Pointer, "");
    EXPECT_EQ(Seen.back().Message.rfind(std::to_string(1000 - MaxViolationsReported) + " more violations", 0), 0u)
        << Seen.back().Message;
}

// The allowance is CPU time of the validating thread: waiting does not spend it.
TEST(JsonSchemaValidate, AllowanceCountsCpuTimeNotWaiting) {
    Tarvelo::MatchBudget Allowance(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(Allowance.Spent());
    const auto Start = std::chrono::steady_clock::now();
    while (!Allowance.Spent())
        ASSERT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5));
    EXPECT_TRUE(Allowance.KnownSpent());
}

} // namespace
