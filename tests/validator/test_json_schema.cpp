// The schema validator's own contract beyond the test suite: how bad schemas and
// unresolved references are refused, that validation reports every violation with
// its place, and that long or deep input cannot exhaust the stack.

#include <gtest/gtest.h>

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

// Compiles and validates in one go with a fresh Validator, which has no loader, so Schema must not
// refer to other documents. A schema that does not compile makes this throw.
std::vector<Violation> Violations(const json &Schema, const json &Instance,
                                  FormatChecker Format = DefaultStringFormatCheck) {
    Validator V(nullptr, std::move(Format));
    V.SetRootSchema(Schema);
    RecordingHandler H;
    V.Validate(Instance, H);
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

} // namespace
