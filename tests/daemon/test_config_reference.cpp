// The configuration reference (docs/configuration.md) against the source and the sample
// file: every key that src/ reads and every key of the sample file must be listed. A
// misspelt key silently falls back to its default, so the reference is the check.

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace zutest;

namespace {

// A key the source reads: the whole key, or only the literal start or end of a key that
// is put together at run time (a prefix and a number, a subsystem name...).
struct KeyUse {
    // The order matters: operator<< uses the value as an index into its table of names.
    enum Kind { Key, Prefix, Suffix } What;
    std::string Text;
    // File and line for the failure message only. Equality leaves it out, so expected values can
    // be written with an empty place.
    std::string Where;
    bool operator==(const KeyUse &O) const { return What == O.What && Text == O.Text; }
};

std::ostream &operator<<(std::ostream &Out, const KeyUse &U) {
    static const char *Names[] = {"key", "prefix", "suffix"};
    return Out << Names[U.What] << " \"" << U.Text << "\" at " << U.Where;
}

// The first argument of a call whose '(' ends at Start: up to the first ',' or ')' outside
// brackets and string literals. Literals are returned without quotes, other text as is.
struct Token {
    bool Literal;
    std::string Text;
};
std::vector<Token> FirstArgument(const std::string &Source, size_t Start) {
    std::vector<Token> Tokens;
    int Depth = 0;
    std::string Other;
    // Stores the pending non-literal text as a token, without its leading blanks and plus signs.
    // Text made only of these, such as the " + " between two literals, gives no token, so
    // concatenation itself never looks like a part of the key.
    auto FlushOther = [&] {
        auto First = Other.find_first_not_of(" \t\n+");
        if (First != std::string::npos)
            Tokens.push_back({false, Other.substr(First)});
        Other.clear();
    };
    for (size_t I = Start; I < Source.size(); ++I) {
        char C = Source[I];
        if (C == '"') {
            FlushOther();
            std::string Text;
            for (++I; I < Source.size() && Source[I] != '"'; ++I) {
                // An escaped character is taken as it stands and its backslash dropped, so an
                // escaped quote does not end the literal.
                if (Source[I] == '\\')
                    ++I;
                Text += Source[I];
            }
            Tokens.push_back({true, Text});
        } else if (C == '(' || C == '[' || C == '{') {
            // Inside brackets a comma belongs to the argument. In Word(1, 2) the depth is 1 at the
            // comma, so scanning goes on. Only a comma or a closing parenthesis at depth 0 ends
            // the argument.
            ++Depth;
            Other += C;
        } else if ((C == ')' || C == ']' || C == '}') && Depth > 0) {
            --Depth;
            Other += C;
        } else if (Depth == 0 && (C == ',' || C == ')')) {
            break;
        } else {
            Other += C;
        }
    }
    // Text after the last literal is still pending here. Without this flush, "d.e." + Name would
    // give one literal and be taken for a whole key.
    FlushOther();
    return Tokens;
}

// Every configuration read in one source text: the framework's ConfigGet*/ConfigPath
// calls (members and facade functions) and direct reads of the application configuration.
std::vector<KeyUse> KeysReadIn(const std::string &Source, const std::string &File) {
    static const std::regex Call(
        R"(\b(MicroService)?Config(GetString|GetInt|GetBool|GetPort|GetInRange|Path)\s*\(|)"
        R"(\bconfig\(\)\s*\.\s*(get|has)\w*\s*\()");
    std::vector<KeyUse> Uses;
    for (std::sregex_iterator It(Source.begin(), Source.end(), Call), End; It != End; ++It) {
        auto Start = static_cast<size_t>(It->position() + It->length());
        auto Line = 1 + std::count(Source.begin(), Source.begin() + It->position(), '\n');
        auto Where = File + ":" + std::to_string(Line);
        auto Tokens = FirstArgument(Source, Start);
        if (Tokens.empty())
            continue;
        if (Tokens.size() == 1 && Tokens[0].Literal)
            Uses.push_back({KeyUse::Key, Tokens[0].Text, Where});
        else if (Tokens.size() > 1 && Tokens.front().Literal)
            Uses.push_back({KeyUse::Prefix, Tokens.front().Text, Where});
        else if (Tokens.size() > 1 && Tokens.back().Literal)
            Uses.push_back({KeyUse::Suffix, Tokens.back().Text, Where});
    }
    return Uses;
}

// The keys of the reference: the first `...` of every table row, where "<n>" stands for
// a number and any other "<word>" for one name.
struct ReferenceKey {
    // Keeps the placeholders as written. Prefixes and suffixes are compared with this text, whole
    // keys with the pattern.
    std::string Text;
    std::regex Pattern;
};
std::vector<ReferenceKey> ParseReference(const std::string &Markdown) {
    std::vector<ReferenceKey> Keys;
    std::istringstream In(Markdown);
    std::string Line;
    // The row has to start at the beginning of the line and its first cell may hold nothing but
    // the quoted key, so headings, separator rows and prose are passed over.
    static const std::regex Row(R"(^\| `([^`]+)` \|)");
    while (std::getline(In, Line)) {
        std::smatch M;
        if (!std::regex_search(Line, M, Row))
            continue;
        std::string Text = M[1], Pattern;
        for (size_t I = 0; I < Text.size(); ++I) {
            if (Text[I] == '<') {
                auto Close = Text.find('>', I);
                // For x.host.<n>.address this gives [0-9]+ in the middle, so host 12 matches and
                // host a does not. Neither form accepts a dot, so a placeholder never spans two
                // parts of a key.
                Pattern += Text.compare(I, Close - I + 1, "<n>") == 0 ? "[0-9]+" : "[A-Za-z0-9_]+";
                I = Close;
            } else {
                // Escapes characters with a meaning in a regular expression, above all the dot,
                // which would otherwise match any character and let a misspelt key through.
                if (std::string(".[]()*+?^$\\|{}").find(Text[I]) != std::string::npos)
                    Pattern += '\\';
                Pattern += Text[I];
            }
        }
        Keys.push_back({Text, std::regex(Pattern)});
    }
    return Keys;
}

bool Listed(const std::vector<ReferenceKey> &Reference, const std::string &Key) {
    // The whole key has to match, not a part of it: "logging.levels" is not accepted because of an
    // entry that begins with "logging.level".
    return std::any_of(Reference.begin(), Reference.end(),
                       [&](const ReferenceKey &R) { return std::regex_match(Key, R.Pattern); });
}

bool Covers(const std::vector<ReferenceKey> &Reference, const KeyUse &U) {
    switch (U.What) {
    case KeyUse::Key:
        return Listed(Reference, U.Text);
    case KeyUse::Prefix:
        // Searching from position 0 only makes this a test for "starts with".
        return std::any_of(Reference.begin(), Reference.end(),
                           [&](const ReferenceKey &R) { return R.Text.rfind(U.Text, 0) == 0; });
    case KeyUse::Suffix:
        return std::any_of(Reference.begin(), Reference.end(), [&](const ReferenceKey &R) {
            // Where the suffix would begin. For ".maxsessions", 12 characters, in
            // "storage.type.sqlite.maxsessions", 31 characters, that is 19. The min keeps the
            // unsigned subtraction from wrapping when the listed key is the shorter one.
            auto At = R.Text.size() - std::min(R.Text.size(), U.Text.size());
            // The suffix has to begin at a dot, its own or the one just before it, so "address"
            // matches "x.host.<n>.address" but "dress" does not. The size test comes first because
            // it makes At at least 1, which the look at At - 1 needs.
            return R.Text.size() > U.Text.size() && R.Text.compare(At, std::string::npos, U.Text) == 0 &&
                   (U.Text.front() == '.' || R.Text[At - 1] == '.');
        });
    }
    return false;
}

std::vector<KeyUse> NotCovered(const std::vector<ReferenceKey> &Reference, const std::vector<KeyUse> &Uses) {
    std::vector<KeyUse> Missing;
    for (const auto &U : Uses)
        if (!Covers(Reference, U))
            Missing.push_back(U);
    return Missing;
}

// ZU_SOURCE_DIR is a macro that the build has to define as a string literal naming the source
// tree. The paths read below are put together from it.
const std::string SourceDir = ZU_SOURCE_DIR;

std::vector<ReferenceKey> TheReference() {
    return ParseReference(ReadFile(SourceDir + "/docs/configuration.md"));
}

TEST(ConfigReference, ScannerSeesWholeKeysAndTheLiteralEndsOfBuiltKeys) {
    const std::string Source = R"(
        auto A = MicroServiceConfigGetString("a.b", "x,y");
        auto B = static_cast<int>(ConfigGetInt(Prefix + ".c", 3));
        auto C = MicroServiceConfigPath("d.e." + Name, "");
        if (config().getBool("f.g", false)) {}
        auto D = MicroServiceConfigGetBool(std::string("h.") + Word(1, 2) + "i", true);
        std::string MicroService::ConfigGetString(const std::string &Key, const std::string &Default) {
            return config().getString(Key, Default);
        })";
    auto Uses = KeysReadIn(Source, "snippet");
    // The snippet also holds a function definition and a call that forwards Key. Neither is in
    // this list, because their first argument has no literal.
    EXPECT_EQ(Uses, (std::vector<KeyUse>{{KeyUse::Key, "a.b", ""},
                                         {KeyUse::Suffix, ".c", ""},
                                         {KeyUse::Prefix, "d.e.", ""},
                                         {KeyUse::Key, "f.g", ""},
                                         {KeyUse::Suffix, "i", ""}}));
    // EXPECT_EQ lets the test go on after a mismatch, so an empty result has to be stopped before
    // element 1 is read.
    ASSERT_FALSE(Uses.empty());
    EXPECT_EQ(Uses[1].Where, "snippet:3");
}

TEST(ConfigReference, KeysMissingFromTheReferenceAreFound) {
    auto Reference = ParseReference("| `x.host.<n>.address` | empty | IP | listen |\n"
                                    "| `logging.level.<subsystem>` | debug | level | one subsystem |\n"
                                    "| `storage.type.sqlite.maxsessions` | 64 | sessions | pool |\n");
    struct Case {
        KeyUse Use;
        bool Known;
    };
    const Case Cases[] = {
        {{KeyUse::Key, "x.host.0.address", ""}, true},
        {{KeyUse::Key, "x.host.12.address", ""}, true},
        {{KeyUse::Key, "x.host.a.address", ""}, false},
        {{KeyUse::Key, "x.host.0.adress", ""}, false},
        {{KeyUse::Key, "logging.level.KafkaManager", ""}, true},
        {{KeyUse::Key, "logging.levels", ""}, false},
        {{KeyUse::Prefix, "logging.level.", ""}, true},
        {{KeyUse::Prefix, "logging.lvl.", ""}, false},
        {{KeyUse::Suffix, ".maxsessions", ""}, true},
        {{KeyUse::Suffix, "address", ""}, true},
        {{KeyUse::Suffix, "dress", ""}, false},
        {{KeyUse::Suffix, ".minsessions", ""}, false},
    };
    // Each case goes through NotCovered as a list of one, so an empty result means that the key is
    // known.
    for (const auto &C : Cases)
        EXPECT_EQ(NotCovered(Reference, {C.Use}).empty(), C.Known) << C.Use;
}

TEST(ConfigReference, EveryKeyTheSourceReadsIsListed) {
    auto Reference = TheReference();
    // A change in the table's layout could leave the parser with few or no rows. This stops the
    // test there instead of reporting every key as missing.
    ASSERT_GT(Reference.size(), 50u);
    std::vector<KeyUse> Uses;
    for (const auto &Entry : std::filesystem::recursive_directory_iterator(SourceDir + "/src")) {
        auto Ext = Entry.path().extension();
        if (!Entry.is_regular_file() || (Ext != ".cpp" && Ext != ".h"))
            continue;
        auto Path = Entry.path().string();
        // The path is cut after the source directory and its slash, so messages show it relative
        // to the tree, starting with src/.
        for (auto &U : KeysReadIn(ReadFile(Path), Path.substr(SourceDir.size() + 1)))
            Uses.push_back(std::move(U));
    }
    // The scan itself works: a few reads that are known to be there are found.
    for (const auto &Known :
         {KeyUse{KeyUse::Key, "tarvelo.system.data", ""}, KeyUse{KeyUse::Key, "tarvelo.kafka.enable", ""},
          KeyUse{KeyUse::Prefix, "logging.level.", ""}, KeyUse{KeyUse::Suffix, ".maxsessions", ""}})
        EXPECT_NE(std::find(Uses.begin(), Uses.end(), Known), Uses.end()) << Known;
    // Each missing key is a failure of its own and the loop goes on, so one run names them all.
    for (const auto &U : NotCovered(Reference, Uses))
        ADD_FAILURE() << "docs/configuration.md does not list the " << U;
}

TEST(ConfigReference, EveryKeyOfTheSampleFileIsListed) {
    auto Reference = TheReference();
    std::istringstream In(ReadFile(SourceDir + "/config/zu_greeter.properties.sample"));
    std::string Line;
    int Keys = 0;
    while (std::getline(In, Line)) {
        auto First = Line.find_first_not_of(" \t");
        // Blank lines and the two comment marks of the properties format hold no key.
        if (First == std::string::npos || Line[First] == '#' || Line[First] == '!')
            continue;
        // The key ends at the first blank, tab, equals sign or colon. On a line without any of
        // them the length becomes very large and substr takes the rest of the line.
        auto Key = Line.substr(First, Line.find_first_of(" \t=:", First) - First);
        ++Keys;
        EXPECT_TRUE(Listed(Reference, Key)) << "docs/configuration.md does not know the sample's key " << Key;
    }
    // An empty or unreadable sample would pass the loop without a single check, so a minimum
    // number of keys is required.
    EXPECT_GT(Keys, 20);
}

TEST(ConfigReference, ReadmeLinksTheReference) {
    // The parentheses make this look for the target of a Markdown link, not just a mention of the
    // file name.
    EXPECT_NE(ReadFile(SourceDir + "/README.md").find("(docs/configuration.md)"), std::string::npos);
}

} // namespace
