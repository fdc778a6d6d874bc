// Regular expressions from schemas and values: hostile patterns and subjects get a
// verdict within the engine's budget (never a crash or a hang), patterns the engine
// cannot take are refused as malformed, and the ECMAScript meaning of the constructs
// JSON Schema patterns use.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "framework/BoundedRegex.h"
#include "framework/EcmaPattern.h"
#include "framework/JsonSchema.h"

namespace {

using Tarvelo::BoundedRegex;
using Tarvelo::JsonSchema::json;
using Outcome = BoundedRegex::Outcome;

// Far above what any of these takes (milliseconds); only a runaway search reaches it.
constexpr std::chrono::seconds HangGuard{5};

struct HostileCase {
    std::string Label;
    std::string Pattern;
    std::string Subject;
    Outcome Engine;      // what a search of the whole subject gives
    std::string Verdict; // what the validator reports for {"pattern": Pattern}: "" for valid
};

void PrintTo(const HostileCase &C, std::ostream *OS) { *OS << C.Label; }

std::string Repeat(const std::string &Piece, std::size_t Times) {
    std::string S;
    for (std::size_t i = 0; i < Times; ++i)
        S += Piece;
    return S;
}

std::chrono::nanoseconds ThreadCpuTime() {
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return std::chrono::seconds(Now.tv_sec) + std::chrono::nanoseconds(Now.tv_nsec);
}

class CollectingHandler : public Tarvelo::JsonSchema::BasicErrorHandler {
  public:
    void error(const json::json_pointer &Pointer, const json &Instance, const std::string &Message) override {
        BasicErrorHandler::error(Pointer, Instance, Message);
        Messages += Message + "\n";
    }
    std::string Messages;
};

std::string Validate(const json &Schema, const json &Instance) {
    Tarvelo::JsonSchema::Validator V(nullptr, Tarvelo::JsonSchema::DefaultStringFormatCheck);
    V.SetRootSchema(Schema);
    CollectingHandler H;
    V.Validate(Instance, H);
    return H.Messages;
}

class HostilePatterns : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePatterns, GetAVerdictWithinTheBudget) {
    const auto &C = GetParam();
    const auto Start = std::chrono::steady_clock::now();
    std::string Why;
    EXPECT_EQ(BoundedRegex(C.Pattern).Search(C.Subject, &Why), C.Engine) << Why;
    EXPECT_EQ(Why.empty(), C.Engine != Outcome::Undecided) << Why;
    const std::string Messages = Validate(json{{"pattern", C.Pattern}}, C.Subject);
    if (C.Verdict.empty())
        EXPECT_EQ(Messages, "");
    else
        EXPECT_NE(Messages.find(C.Verdict), std::string::npos) << Messages;
    EXPECT_LT(std::chrono::steady_clock::now() - Start, HangGuard);
}

const std::string NestedGroups{"((((((((((((((((a|b))))))))))))))))*"};
const std::string Unchecked{"instance could not be checked against the pattern"};
const std::string NoMatch{"instance does not match the pattern"};

INSTANTIATE_TEST_SUITE_P(
    Table, HostilePatterns,
    ::testing::Values(
        // Backtracks once per character: beyond the depth budget on 100,000 characters,
        // which the validator does not search at all (longer than its subject bound).
        HostileCase{"AlternationOver100000", "(a|b)*", std::string(100000, 'a'), Outcome::Undecided,
                    "is too long for the pattern check"},
        HostileCase{"AlternationAtTheSubjectBound", "^(a|b)*$",
                    Repeat("ab", Tarvelo::JsonSchema::MaxPatternSubjectLength / 2), Outcome::Match, ""},
        // Sixteen nested groups: every character keeps sixteen backtracking points.
        HostileCase{"SixteenNestedGroupsShort", "^" + NestedGroups + "$", Repeat("ab", 32), Outcome::Match, ""},
        HostileCase{"SixteenNestedGroupsAtTheSubjectBound", NestedGroups,
                    Repeat("ab", Tarvelo::JsonSchema::MaxPatternSubjectLength / 2), Outcome::Undecided,
                    Unchecked},
        // Nested stars: exponential for a plain backtracking matcher.
        HostileCase{"NestedStarsOn16", "(a*)*b", std::string(16, 'a'), Outcome::NoMatch, NoMatch},
        HostileCase{"NestedStarsOn20", "(a*)*b", std::string(20, 'a'), Outcome::NoMatch, NoMatch},
        HostileCase{"NestedStarsMatching", "(a*)*b", std::string(20, 'a') + "b", Outcome::Match, ""},
        HostileCase{"AmbiguousAlternation", "^(a|a)*$", std::string(40, 'a') + "!", Outcome::Undecided,
                    Unchecked},
        HostileCase{"OverlappingAlternation", "^(a|aa)*$", std::string(4000, 'a') + "!", Outcome::Undecided,
                    Unchecked},
        HostileCase{"OverlappingAlternationMatching", "^(a|aa)*$", std::string(4000, 'a'), Outcome::Match, ""},
        // Unanchored: each start position alone stays under any per-position limit, the
        // whole search over 4096 of them does not (minutes without a bound over all).
        HostileCase{"AmbiguousRepeatAtEveryStart", "(?:a|a){19}(?!)", std::string(4096, 'a'),
                    Outcome::Undecided, Unchecked},
        // A lookahead that scans the rest of the subject at every step.
        HostileCase{"ScanningLookaheadInAStar", "(?:a(?=[^!]*!)|a)*(?!)", std::string(4096, 'a'),
                    Outcome::Undecided, Unchecked},
        HostileCase{"ScanningLookaheadInARepeat", "(?:(?=[^!]*!)|a|a){15}(?!)", std::string(4096, 'a'),
                    Outcome::Undecided, Unchecked},
        // Exponential in every run of letters before the one that holds the match.
        HostileCase{"NestedPlusOverManyRuns", "([a-z]+)*x",
                    Repeat(std::string(18, 'q') + "-", 215) + std::string(10, 'q') + "x", Outcome::Undecided,
                    Unchecked}));

TEST(HostilePatterns, PropertyNamesTheEngineGivesUpOnAreViolations) {
    const json Schema = json::parse(R"({"patternProperties": {"^(a|a)*$": {"type": "integer"}}})");
    const std::string Messages = Validate(Schema, json{{std::string(40, 'a') + "!", "text"}});
    EXPECT_NE(Messages.find("a property name could not be checked against the pattern \"^(a|a)*$\""),
              std::string::npos)
        << Messages;
    EXPECT_EQ(Validate(Schema, json{{"aaa", 1}, {"b", "text"}}), "");
}

// What the engine cannot take (too long, nested too deep, a lookbehind of no fixed
// length, not UTF-8) or ECMAScript with the "u" flag does not have (a back-reference to a
// group that does not exist, a lone "]") is a malformed pattern: the schema that
// holds it does not compile, and the "regex" format refuses it.
TEST(HostilePatterns, PatternsTheEngineCannotTakeAreRefused) {
    std::string DeepGroups = Repeat("(", 300) + "a" + Repeat(")", 300);
    for (const std::string &Pattern :
         {std::string("a{99999999999999999999}"), std::string("(unclosed"),
          std::string(BoundedRegex::MaxPatternLength + 1, 'a'), DeepGroups, std::string("\xff\xfe"),
          std::string("a\\C"), std::string("^\\S(|(.|\\n)*\\S)\\Z"), std::string("\\Aa"), std::string("[\\h]"),
          std::string("(?<=a+)b"), std::string("\\99999999999999999999"), std::string("^[[:alpha:]\\s]+$")}) {
        SCOPED_TRACE(Pattern.substr(0, 40));
        EXPECT_FALSE(BoundedRegex::IsValid(Pattern));
        EXPECT_THROW(BoundedRegex{Pattern}, std::invalid_argument);
        Tarvelo::JsonSchema::Validator V;
        try {
            V.SetRootSchema(json{{"properties", {{"a", {{"pattern", Pattern}}}}}});
            ADD_FAILURE() << "the schema compiled";
        } catch (const std::invalid_argument &E) {
            EXPECT_NE(std::string(E.what()).find("bad pattern"), std::string::npos) << E.what();
        }
        if (Pattern.size() < 1000)
            EXPECT_THROW(Tarvelo::JsonSchema::DefaultStringFormatCheck("regex", Pattern),
                         std::invalid_argument);
    }
    EXPECT_TRUE(BoundedRegex::IsValid(std::string(BoundedRegex::MaxPatternLength, 'a')));
}

// Each search is bounded, and so are all the searches of one validation together: once
// the allowance is spent the validation stops, with one message that says so.
TEST(HostilePatterns, OneValidationSharesOneTimeAllowance) {
    const std::size_t Values = 300; // each one costs the whole step budget (tens of milliseconds)
    const auto Start = ThreadCpuTime();
    const std::string Messages = Validate(json::parse(R"({"items": {"pattern": "^(a|a)*$"}})"),
                                          json(std::vector<std::string>(Values, std::string(40, 'a') + "!")));
    // The allowance is CPU time: on a busy host the wall clock may show much more.
    EXPECT_LT(ThreadCpuTime() - Start, Tarvelo::JsonSchema::TimePerValidation + std::chrono::milliseconds(500));
    EXPECT_EQ(Messages, Tarvelo::JsonSchema::UndecidedPrefix +
                            "the time allowed for validating it (1000 ms of CPU time) is spent\n");

    Tarvelo::MatchBudget Spent(std::chrono::milliseconds(0));
    std::string Why;
    EXPECT_EQ(BoundedRegex("a").Search("a", &Why, &Spent), Outcome::Undecided);
    EXPECT_EQ(Why, "the time allowed for pattern matching is spent");
}

// A count above the engine's limit is spelt out as several copies of its atom, so nested
// large counts multiply the translation: it is refused before it is built, at once and
// with little memory, and the "regex" format refuses such values within the allowance.
const std::string SixCountsOfAMillion{
    "(?:(?:(?:(?:(?:a{1000000}){1000000}){1000000}){1000000}){1000000}){1000000}"};
const std::string FiveRangesUpToAMillion{
    "(?:(?:(?:(?:a{0,1000000}){0,1000000}){0,1000000}){0,1000000}){0,1000000}"};
const std::string TooLargeOnceSpeltOut{
    "the pattern is too large once spelt out for the engine (more than 262144 bytes)"};

TEST(HostilePatterns, NestedLargeCountsAreRefusedBeforeTheyAreSpeltOut) {
    for (const std::string &Pattern : std::vector<std::string>{SixCountsOfAMillion, FiveRangesUpToAMillion,
                                                               "(?:" + FiveRangesUpToAMillion + "){0,1000000}",
                                                               Repeat("\\s{1000000}", 300)}) {
        SCOPED_TRACE(Pattern.substr(0, 60));
        const auto Start = ThreadCpuTime();
        try {
            BoundedRegex R(Pattern);
            ADD_FAILURE() << "compiled";
        } catch (const std::invalid_argument &E) {
            EXPECT_NE(std::string(E.what()).find(TooLargeOnceSpeltOut), std::string::npos) << E.what();
        }
        Tarvelo::JsonSchema::Validator V;
        Tarvelo::MatchBudget Allowance(Tarvelo::JsonSchema::TimePerValidation);
        try {
            V.SetRootSchema(json{{"pattern", Pattern}}, &Allowance);
            ADD_FAILURE() << "the schema compiled";
        } catch (const std::invalid_argument &E) {
            EXPECT_NE(std::string(E.what()).find("bad pattern"), std::string::npos) << E.what();
            EXPECT_NE(std::string(E.what()).find(TooLargeOnceSpeltOut), std::string::npos) << E.what();
        }
        // Refusing takes a small part of the allowance (it took seconds when the copies
        // were built first).
        EXPECT_LT(ThreadCpuTime() - Start, Tarvelo::JsonSchema::TimePerValidation / 2);
    }
    // What stays within the bound compiles as before.
    EXPECT_TRUE(BoundedRegex::IsValid("^(?:a{0,1000000}){0,3}$"));
    EXPECT_TRUE(BoundedRegex::IsValid(Repeat("a{1000000}", 300)));
}

TEST(HostilePatterns, RegexValuesThatMultiplyStayWithinTheAllowance) {
    for (const std::size_t Copies : {5, 70}) {
        SCOPED_TRACE(Copies);
        const auto Start = ThreadCpuTime();
        const std::string Messages = Validate(json::parse(R"({"items": {"format": "regex"}})"),
                                              json(std::vector<std::string>(Copies, SixCountsOfAMillion)));
        EXPECT_LT(ThreadCpuTime() - Start,
                  Tarvelo::JsonSchema::TimePerValidation + std::chrono::milliseconds(500));
        EXPECT_EQ(std::count(Messages.begin(), Messages.end(), '\n'), static_cast<std::ptrdiff_t>(Copies));
        EXPECT_NE(Messages.find("is not a valid regex"), std::string::npos) << Messages.substr(0, 300);
    }
}

// A format check is not counted in steps, whatever it costs: the clock is read after each
// one, so once the allowance is spent no further value is checked.
TEST(HostilePatterns, EveryFormatCheckIsClocked) {
    const auto PerCheck = std::chrono::milliseconds(2);
    int Calls = 0;
    Tarvelo::JsonSchema::Validator V(nullptr, [&](const std::string &, const std::string &) {
        ++Calls;
        const auto Until = ThreadCpuTime() + PerCheck;
        while (ThreadCpuTime() < Until) {
        }
    });
    V.SetRootSchema(json::parse(R"({"items": {"format": "costly"}})"));
    const auto Allowance = std::chrono::milliseconds(20);
    Tarvelo::MatchBudget Time(Allowance);
    CollectingHandler H;
    V.Validate(json(std::vector<std::string>(1000, "x")), H, "#", &Time);
    EXPECT_EQ(H.Messages, Tarvelo::JsonSchema::UndecidedPrefix +
                              "the time allowed for validating it (20 ms of CPU time) is spent\n");
    EXPECT_LE(Calls, Allowance / PerCheck + 1);
}

// One validation stays within a bounded amount of memory above its document: under an
// address-space cap of 64 MB above what the process holds, the cases above still get
// their verdicts. (The sanitizers reserve far more address space than any cap allows.)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZU_NO_ADDRESS_SPACE_CAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZU_NO_ADDRESS_SPACE_CAP 1
#endif
#endif

#ifndef ZU_NO_ADDRESS_SPACE_CAP
// Runs in a child process: caps the address space at 64 MB above what the process holds,
// then exits 0 when every verdict is the expected one.
[[noreturn]] void VerdictsUnderAnAddressSpaceCap(const json &Values, const json &Hostile) {
    std::size_t Pages = 0;
    std::ifstream("/proc/self/statm") >> Pages;
    const rlim_t Cap = Pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
    const rlimit Limit{Cap, Cap};
    setrlimit(RLIMIT_AS, &Limit);
    bool Right =
        Validate(json::parse(R"({"items": {"format": "regex"}})"), Values).find("is not a valid regex") !=
        std::string::npos;
    // Each search may take the engine's whole heap limit.
    Right = Right &&
            Validate(json{{"items", {{"pattern", "^" + NestedGroups + "$"}}}}, Hostile).find(Unchecked) !=
                std::string::npos;
    try {
        Tarvelo::JsonSchema::Validator V;
        V.SetRootSchema(json{{"pattern", "(?:" + FiveRangesUpToAMillion + "){0,1000000}"}});
        Right = false;
    } catch (const std::invalid_argument &) {
    }
    std::_Exit(Right ? 0 : 1);
}
#endif

TEST(HostilePatterns, OneValidationNeedsLittleMemory) {
#ifdef ZU_NO_ADDRESS_SPACE_CAP
    GTEST_SKIP() << "a sanitizer reserves more address space than the cap";
#else
    const json Values(std::vector<std::string>(70, SixCountsOfAMillion));
    const json Hostile(std::vector<std::string>(20, Repeat("ab", 2000) + "!"));
    EXPECT_EXIT(VerdictsUnderAnAddressSpaceCap(Values, Hostile), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(HostilePatterns, SubjectsThatAreNotUtf8AreUndecided) {
    std::string Why;
    EXPECT_EQ(BoundedRegex("^.*$").Search("ab\xff", &Why), Outcome::Undecided);
    EXPECT_FALSE(Why.empty());
}

struct SyntaxCase {
    std::string Pattern, Subject;
    bool Matches;
};

// As JSON strings with every non-ASCII character escaped: the names stay readable.
void PrintTo(const SyntaxCase &C, std::ostream *OS) {
    *OS << json(C.Pattern).dump(-1, ' ', true) << " on " << json(C.Subject).dump(-1, ' ', true);
}

class EcmaScriptMeaning : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(EcmaScriptMeaning, OfTheConstructsSchemasUse) {
    const auto &C = GetParam();
    EXPECT_EQ(BoundedRegex(C.Pattern).Search(C.Subject), C.Matches ? Outcome::Match : Outcome::NoMatch);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EcmaScriptMeaning,
    ::testing::Values(SyntaxCase{"^\\d+$", "0123456789", true},
                      SyntaxCase{"^\\d$", "\xd9\xa3", false}, // ARABIC-INDIC DIGIT THREE: not \d
                      SyntaxCase{"^\\w+$", "a_Z9", true}, SyntaxCase{"^\\w$", "\xc3\xa9", false}, // é: not \w
                      SyntaxCase{"^\\s$", "\xc2\xa0", true},            // NO-BREAK SPACE is \s
                      SyntaxCase{"^[x\\s]+$", "x\xe3\x80\x80\t", true}, // IDEOGRAPHIC SPACE
                      SyntaxCase{"^\\S$", "\xc2\xa0", false}, SyntaxCase{"^\\S$", "\xc3\xa9", true},
                      SyntaxCase{"^[^\\s]$", "\xef\xbb\xbf", false}, // ZERO WIDTH NO-BREAK SPACE
                      SyntaxCase{"^\\s$", "\xc2\x85", false},        // NEXT LINE is not
                      SyntaxCase{"^\\\\s$", "\\s", true},            // an escaped backslash, then "s"
                      SyntaxCase{"^\\v$", "\x0b", true}, SyntaxCase{"^\\v$", "\n", false},
                      SyntaxCase{"^[^]\\s$", "x ", true},
                      SyntaxCase{"^.$", "\xc3\xa9", true}, // one code point, two bytes
                      SyntaxCase{"^.$", "\n", false}, SyntaxCase{"^.$", "\r", false},
                      SyntaxCase{"^\\p{Lu}\\p{Ll}+$", "\xc3\x89t\xc3\xa9", true}, // Été
                      SyntaxCase{"^\\P{L}$", "1", true}, SyntaxCase{"^\\u00e9$", "\xc3\xa9", true},
                      SyntaxCase{"^\\u{1F600}$", "\xf0\x9f\x98\x80", true},
                      SyntaxCase{"a$", "a\n", false}, // "$" only at the very end
                      SyntaxCase{"^a", "ba", false}, SyntaxCase{"a+", "xxaayy", true},
                      SyntaxCase{"^[^]$", "\n", true},         // any character
                      SyntaxCase{"[]", "a", false},            // no character
                      SyntaxCase{"^(?:(a)|b)\\1$", "b", true}, // unset group matches empty
                      SyntaxCase{"^(?<y>\\d{4})-\\k<y>$", "2024-2024", true},
                      SyntaxCase{"(?<=a)b", "ab", true}, SyntaxCase{"^[a-z]{2,3}$", "abcd", false},
                      SyntaxCase{"^A", "a", false})); // case-sensitive

// Answers of ECMAScript itself (with the "u" flag), recorded once in a table by
// ecma_patterns.js: "ecma" is ECMAScript's answer, "engine" (with "why") the one given here
// on purpose where the two differ, "SyntaxError" a pattern that is refused.
struct RecordedCase {
    json Case;
};

void PrintTo(const RecordedCase &C, std::ostream *OS) {
    *OS << json(C.Case["pattern"]).dump(-1, ' ', true) << " on " << C.Case["subject"].dump(-1, ' ', true);
}

std::vector<RecordedCase> RecordedCases() {
    std::vector<RecordedCase> Cases;
    for (auto &Case :
         json::parse(zutest::ReadFile(std::string(ZU_VALIDATOR_TEST_DATA) + "/ecma_patterns.json")))
        Cases.push_back({Case});
    return Cases;
}

class EcmaScriptAnswers : public ::testing::TestWithParam<RecordedCase> {};

TEST_P(EcmaScriptAnswers, AreTheEngines) {
    const json &C = GetParam().Case;
    const json &Expected = C.contains("engine") ? C["engine"] : C["ecma"];
    const auto Pattern = C["pattern"].get<std::string>();
    if (Expected == "SyntaxError") {
        EXPECT_FALSE(BoundedRegex::IsValid(Pattern));
        EXPECT_THROW(Tarvelo::JsonSchema::DefaultStringFormatCheck("regex", Pattern), std::invalid_argument);
        return;
    }
    std::string Why;
    EXPECT_EQ(BoundedRegex(Pattern).Search(C["subject"].get<std::string>(), &Why),
              Expected.get<bool>() ? Outcome::Match : Outcome::NoMatch)
        << Why;
}

INSTANTIATE_TEST_SUITE_P(Table, EcmaScriptAnswers, ::testing::ValuesIn(RecordedCases()));

// A refused pattern says what in it is refused.
TEST(EcmaScriptAnswers, RefusalsNameTheConstruct) {
    const std::pair<std::string, std::string> Cases[]{
        {"(?<=a+)b", "lookbehind assertion whose length is not fixed"},
        {"(?<=(a)\\1)b", "lookbehind assertion whose length is not fixed"},
        {"\\p{Changes_When_NFKC_Casefolded}", "\"Changes_When_NFKC_Casefolded\" is not supported"},
        {"\\p{Script=greek}", "unknown property value \"greek\""},
        {"\\p{Letters}", "unknown property \"Letters\""},
        {"a{0,1000001}", "repetition counts above 1000000"},
        {"(a){70000}", "capturing group repeated more than 65535 times"},
        {"(?i)a", "\"(?i\" is not a group"},
        {"(?P<n>a)", "\"(?P\" is not a group"},
        {"a++", "nothing to repeat"},
        {"(*CR)a", "nothing to repeat"},
        {"[[:alpha:]]", "lone \"]\" at offset 10"},
        {"\\c1", "\"\\c\" must be followed by a letter"},
        {"\\pL", "need a property in braces"},
        {"\\00", "octal escapes"},
        {"\\e", "\"\\e\" is not an escape"},
        {"(?<a>x)(?<a>y)", "duplicate group name"},
        {"\\2(a)", "back-reference to a group that does not exist"},
        {"(?=a)+", "an assertion cannot be repeated"},
        {"^(?:(a)|b)*\\1$", "back-reference to a group that a repetition may leave unset"},
        {"^(a?)*\\1$", "back-reference to a group in a repetition that can match the empty text"},
        {"^(a?)*\\1$", "its captures) is not supported at offset 6"},
        {"^(?:(?=(a)))?\\1$", "back-reference to a group in a repetition that can match the empty text"},
        {"^(?=((?:a?\?)*))\\1$",
         "back-reference to a group in a lookahead or lookbehind that holds a repetition"},
        {"\\ ", "\"\\ \" is not an escape"},
    };
    for (const auto &[Pattern, Reason] : Cases) {
        try {
            BoundedRegex R(Pattern);
            ADD_FAILURE() << Pattern << " compiled";
        } catch (const std::invalid_argument &E) {
            EXPECT_NE(std::string(E.what()).find(Reason), std::string::npos) << Pattern << ": " << E.what();
        }
    }
}

// Schemas holding patterns only ECMAScript writes this way load, and the validator answers
// with their ECMAScript meaning; the "regex" format takes them too.
TEST(EcmaScriptAnswers, SchemasWithTheirPatternsLoad) {
    const json Schema = json::parse(R"({"properties": {
        "name": {"pattern": "^\\p{Letter}+$"}, "lower": {"pattern": "^\\p{General_Category=Lowercase_Letter}$"},
        "smile": {"pattern": "^\\uD83D\\uDE00$"}, "any": {"pattern": "^a{0,70000}$"},
        "line": {"pattern": "[^a-z]$"}, "mail": {"pattern": "^[\\w\\-.]+\\@[\\w\\-]+\\:\\d+$"}}})");
    for (const auto &[Key, Pattern] : Schema["properties"].items())
        EXPECT_NO_THROW(Tarvelo::JsonSchema::DefaultStringFormatCheck("regex", Pattern["pattern"])) << Key;
    EXPECT_EQ(Validate(Schema, json::parse(R"({"name": "\u00c9t\u00e9", "lower": "\u00e9", "smile": "\ud83d\ude00",
                                               "any": "aaa", "line": "abc\r\n", "mail": "a.b@c-d:25"})")),
              "");
    const std::string Messages =
        Validate(Schema, json::parse(R"({"name": "a1", "line": "abc", "mail": "a@b:c"})"));
    EXPECT_EQ(std::count(Messages.begin(), Messages.end(), '\n'), 3) << Messages;
}

// Counts beyond what the engine takes in one quantifier are split, keeping the count exact.
TEST(EcmaScriptAnswers, LargeRepetitionCountsStayExact) {
    const std::string Long(70001, 'a');
    EXPECT_EQ(BoundedRegex("^a{70000}$").FullMatch(Long.substr(1)), Outcome::Match);
    EXPECT_EQ(BoundedRegex("^a{70000}$").FullMatch(Long), Outcome::NoMatch);
    EXPECT_EQ(BoundedRegex("^a{0,70000}$").FullMatch(Long), Outcome::NoMatch);
    EXPECT_EQ(BoundedRegex("^a{0,70000}b$").FullMatch(Long.substr(2) + "b"), Outcome::Match);
    EXPECT_EQ(BoundedRegex("^a{65536,}$").FullMatch(Long.substr(0, 65535)), Outcome::NoMatch);
    EXPECT_EQ(BoundedRegex("^(?:a{1,70000}?)b$").FullMatch(Long.substr(1) + "b"), Outcome::Match);
}

} // namespace
