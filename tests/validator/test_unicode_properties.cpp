// "\p{...}" against the Unicode data: for every property and value the pattern translator
// takes, the set of code points the engine matches is the set Unicode 14 (the version of
// the engine's tables) gives, on every code point from U+0000 to U+10FFFF but the
// surrogates. data/unicode14_properties.txt holds the sets, written from the Unicode data by
// unicode14_properties.pl (its header says how to write it again).

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Poco/UTF8Encoding.h"

#include "TestSupport.h"
#include "framework/EcmaPattern.h"

namespace {

using Tarvelo::EcmaPattern;
using Range = std::pair<char32_t, char32_t>;
using Ranges = std::vector<Range>;

constexpr char32_t FirstSurrogate = 0xD800, SurrogateCount = 0x800, MaxCodePoint = 0x10FFFF;

// Each spelling of the data file, with its set.
std::map<std::string, Ranges> ReadTable() {
    std::map<std::string, Ranges> Sets;
    std::istringstream In(zutest::ReadFile(std::string(ZU_VALIDATOR_TEST_DATA) + "/unicode14_properties.txt"));
    for (std::string Line; std::getline(In, Line);) {
        const auto Tab = Line.find('\t');
        if (Tab == std::string::npos)
            throw std::runtime_error("bad line: " + Line);
        Ranges Set;
        std::istringstream Items(Line.substr(Tab + 1));
        for (std::string Item; Items >> Item;) {
            const auto Dash = Item.find('-');
            const auto First = static_cast<char32_t>(std::stoul(Item.substr(0, Dash), nullptr, 16));
            Set.emplace_back(First,
                             Dash == std::string::npos
                                 ? First
                                 : static_cast<char32_t>(std::stoul(Item.substr(Dash + 1), nullptr, 16)));
        }
        std::istringstream Names(Line.substr(0, Tab));
        for (std::string Name; Names >> Name;)
            Sets.emplace(Name, Set);
    }
    return Sets;
}

// Every code point but the surrogates, in order, in UTF-8; the character at index i is
// CodePointAt(i).
char32_t CodePointAt(std::size_t Index) {
    return static_cast<char32_t>(Index < FirstSurrogate ? Index : Index + SurrogateCount);
}

struct AllCharacters {
    std::string Text;
    std::vector<std::size_t> Starts; // byte offset of each character

    AllCharacters() {
        const Poco::UTF8Encoding Encoding;
        for (std::size_t i = 0; i <= MaxCodePoint - SurrogateCount; ++i) {
            Starts.push_back(Text.size());
            unsigned char Bytes[4];
            const int Length = Encoding.convert(static_cast<int>(CodePointAt(i)), Bytes, sizeof Bytes);
            Text.append(reinterpret_cast<const char *>(Bytes), static_cast<std::size_t>(Length));
        }
    }

    [[nodiscard]] std::size_t IndexAt(std::size_t Offset) const {
        return std::lower_bound(Starts.begin(), Starts.end(), Offset) - Starts.begin();
    }
};

// The characters a translated pattern matches, one maximal run per match of "(?:...)+",
// as ranges of code points split around the surrogates (the way the data file writes them).
Ranges EngineSet(const std::string &Translated, const AllCharacters &All) {
    // The options the validator's engine compiles with.
    constexpr uint32_t Options = PCRE2_UTF | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C |
                                 PCRE2_NEVER_UCP | PCRE2_DOLLAR_ENDONLY;
    int Error = 0;
    PCRE2_SIZE ErrorOffset = 0;
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> Code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Translated.data()), Translated.size(), Options, &Error,
                      &ErrorOffset, nullptr),
        &pcre2_code_free);
    if (!Code)
        throw std::runtime_error("does not compile: " + Translated);
    pcre2_jit_compile(Code.get(), PCRE2_JIT_COMPLETE); // only quicker; the interpreter answers alike
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> Data(
        pcre2_match_data_create_from_pattern(Code.get(), nullptr), &pcre2_match_data_free);
    const auto *Subject = reinterpret_cast<PCRE2_SPTR>(All.Text.data());
    Ranges Set;
    uint32_t Check = 0;
    for (PCRE2_SIZE At = 0; At < All.Text.size();) {
        if (pcre2_match(Code.get(), Subject, All.Text.size(), At, Check, Data.get(), nullptr) < 0)
            break;
        Check = PCRE2_NO_UTF_CHECK;
        const PCRE2_SIZE *Match = pcre2_get_ovector_pointer(Data.get());
        if (Match[1] == Match[0])
            throw std::runtime_error("matches the empty text: " + Translated);
        const std::size_t First = All.IndexAt(Match[0]), Last = All.IndexAt(Match[1]) - 1;
        if (First < FirstSurrogate && Last >= FirstSurrogate) {
            Set.emplace_back(CodePointAt(First), FirstSurrogate - 1);
            Set.emplace_back(FirstSurrogate + SurrogateCount, CodePointAt(Last));
        } else {
            Set.emplace_back(CodePointAt(First), CodePointAt(Last));
        }
        At = Match[1];
    }
    return Set;
}

// The rest of the code points, split around the surrogates as well.
Ranges Complement(const Ranges &Set) {
    Ranges Out;
    char32_t Next = 0;
    const auto Add = [&Out](char32_t First, char32_t Last) {
        if (First < FirstSurrogate)
            Out.emplace_back(First, std::min<char32_t>(Last, FirstSurrogate - 1));
        if (Last >= FirstSurrogate + SurrogateCount)
            Out.emplace_back(std::max<char32_t>(First, FirstSurrogate + SurrogateCount), Last);
    };
    for (const auto &[First, Last] : Set) {
        if (First > Next)
            Add(Next, First - 1);
        Next = Last + 1;
    }
    if (Next <= MaxCodePoint)
        Add(Next, MaxCodePoint);
    return Out;
}

// How many code points of A are not in B, and the first few of them.
std::string Missing(const Ranges &A, const Ranges &B) {
    std::vector<bool> InB(MaxCodePoint + 1);
    for (const auto &[First, Last] : B)
        for (char32_t C = First; C <= Last; ++C)
            InB[C] = true;
    std::size_t Count = 0;
    std::ostringstream Out;
    for (const auto &[First, Last] : A)
        for (char32_t C = First; C <= Last; ++C)
            if (!InB[C] && ++Count <= 8)
                Out << " U+" << std::hex << std::uppercase << static_cast<uint32_t>(C);
    return std::to_string(Count) + Out.str();
}

// Refused only where the engine has no table; the message names the property.
const std::set<std::string> Unsupported{"Changes_When_NFKC_Casefolded", "CWKCF"};

TEST(UnicodeProperties, EveryPropertyTheTranslatorTakesMatchesTheUnicode14Set) {
    const auto Table = ReadTable();
    const AllCharacters All;
    std::map<std::string, Ranges> Computed; // by translated pattern: many spellings share one
    const auto Names = EcmaPattern::PropertyNames();
    ASSERT_GT(Names.size(), 700U);
    for (const std::string &Name : Names) {
        SCOPED_TRACE(Name);
        const auto Expected = Table.find(Name);
        ASSERT_NE(Expected, Table.end()) << "the Unicode data names no such property";
        for (const bool Negated : {false, true}) {
            const std::string Pattern = std::string(Negated ? "\\P{" : "\\p{") + Name + "}+";
            std::string Translated;
            try {
                Translated = EcmaPattern::InEngineSyntax(Pattern);
            } catch (const std::invalid_argument &E) {
                EXPECT_TRUE(Unsupported.count(Name)) << E.what();
                EXPECT_NE(std::string(E.what()).find('"' + Name + '"'), std::string::npos) << E.what();
                break;
            }
            auto [It, New] = Computed.try_emplace(Translated);
            if (New)
                It->second = EngineSet(Translated, All);
            const Ranges &Engine = It->second;
            // "\P{...}" is the rest of the code points.
            const Ranges Want = Negated ? Complement(Expected->second) : Expected->second;
            EXPECT_TRUE(Engine == Want)
                << Pattern << ": matched but not in the data: " << Missing(Engine, Want)
                << "; in the data but not matched: " << Missing(Want, Engine);
        }
    }
}

// The data's spellings the translator does not take are refused, naming the value.
TEST(UnicodeProperties, SpellingsTheTranslatorLacksAreRefusedByName) {
    const auto Names = EcmaPattern::PropertyNames();
    const std::set<std::string> Taken(Names.begin(), Names.end());
    for (const auto &[Name, Set] : ReadTable()) {
        if (Taken.count(Name))
            continue;
        SCOPED_TRACE(Name);
        try {
            (void)EcmaPattern::InEngineSyntax("\\p{" + Name + "}");
            ADD_FAILURE() << "taken, but not listed among the property names";
        } catch (const std::invalid_argument &E) {
            const std::string Value = Name.substr(Name.find('=') + 1);
            EXPECT_NE(std::string(E.what()).find('"' + Value + '"'), std::string::npos) << E.what();
        }
    }
}

} // namespace
