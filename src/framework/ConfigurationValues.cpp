#include "framework/ConfigurationValues.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "Poco/Exception.h"
#include "Poco/String.h"
#include "Poco/UTF8Encoding.h"
#include "Poco/Util/AbstractConfiguration.h"

#include "framework/ConfigurationException.h"

namespace Tarvelo::ConfigurationValues {

namespace {

bool IsRefusedControl(unsigned char C) { return (C < 0x20 && C != '\t') || C == 0x7f; }

// The length of the UTF-8 character that starts at Text[At], or 0 when the bytes there are no
// well-formed UTF-8 (overlong forms, surrogates and values beyond U+10FFFF included).
size_t Utf8Length(const std::string &Text, size_t At) {
    const auto Lead = static_cast<unsigned char>(Text[At]);
    const size_t Length = Lead < 0x80                    ? 1
                          : Lead >= 0xc2 && Lead <= 0xdf ? 2
                          : Lead >= 0xe0 && Lead <= 0xef ? 3
                          : Lead >= 0xf0 && Lead <= 0xf4 ? 4
                                                         : 0;
    if (Length == 0 || At + Length > Text.size())
        return 0;
    return Poco::UTF8Encoding::isLegal(reinterpret_cast<const unsigned char *>(Text.data() + At),
                                       static_cast<int>(Length))
               ? Length
               : 0;
}

// The key of a properties line: what comes before its first separator; none for a comment.
std::string KeyOfLine(const std::string &Line) {
    auto Key = Poco::trim(Line.substr(0, Line.find_first_of("=:")));
    return !Key.empty() && (Key[0] == '#' || Key[0] == '!') ? "" : Key;
}

// A line whose last backslash is not itself escaped goes on in the next line.
bool ContinuesOnNextLine(const std::string &Line) {
    size_t Backslashes = 0;
    for (auto It = Line.rbegin(); It != Line.rend() && *It == '\\'; ++It)
        ++Backslashes;
    return Backslashes % 2 == 1;
}

// Every key of Config below Root, values of keys that also have children included.
void CollectKeys(const Poco::Util::AbstractConfiguration &Config, const std::string &Root,
                 std::vector<std::string> &Keys) {
    Poco::Util::AbstractConfiguration::Keys Children;
    Config.keys(Root, Children);
    for (const auto &Child : Children) {
        const auto Key = Root.empty() ? Child : Root + "." + Child;
        if (Config.has(Key))
            Keys.push_back(Key);
        CollectKeys(Config, Key, Keys);
    }
}

} // namespace

std::string CheckedPropertiesText(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    std::string Text{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    // Editors on some systems start UTF-8 files with a byte order mark.
    if (Text.rfind("\xef\xbb\xbf", 0) == 0)
        Text.erase(0, 3);
    std::string Key; // of the entry the current line belongs to
    bool Continued = false;
    size_t LineNumber = 0;
    for (size_t Start = 0; Start < Text.size();) {
        auto End = Text.find('\n', Start);
        if (End == std::string::npos)
            End = Text.size();
        // "\r\n" is one line end; a CR anywhere else is refused below.
        const auto Length = End - Start - (End > Start && End < Text.size() && Text[End - 1] == '\r' ? 1 : 0);
        const auto Line = Text.substr(Start, Length);
        ++LineNumber;
        if (!Continued)
            Key = KeyOfLine(Line);
        for (size_t i = 0; i < Line.size();) {
            const auto C = static_cast<unsigned char>(Line[i]);
            const auto Size = Utf8Length(Line, i);
            if (Size != 0 && !IsRefusedControl(C)) {
                i += Size;
                continue;
            }
            // A fault inside the key: name what precedes it.
            const auto Named = Continued ? Key : KeyOfLine(Line.substr(0, i));
            const auto Where = fmt::format("line {} of {}", LineNumber, Path);
            if (Size == 0)
                throw ConfigurationException(fmt::format("{}: the value is not valid UTF-8 (byte 0x{:02x}, {})",
                                                         Named.empty() ? "(no key)" : Named, C, Where));
            throw ConfigurationException(
                fmt::format("{}: the value holds the control character 0x{:02x} ({}); only tab is allowed{}",
                            Named.empty() ? "(no key)" : Named, C, Where,
                            C == '\r' ? " (a CR only as part of a CR LF line end)" : ""));
        }
        Continued = ContinuesOnNextLine(Line);
        Start = End + 1;
    }
    return Text;
}

void CheckReferences(const Poco::Util::AbstractConfiguration &Config) {
    std::vector<std::string> Keys;
    CollectKeys(Config, "", Keys);
    for (const auto &Key : Keys) {
        const auto Raw = Config.getRawString(Key);
        for (auto At = Raw.find("${"); At != std::string::npos; At = Raw.find("${", At + 2))
            if (Raw.find('}', At) == std::string::npos)
                throw ConfigurationException(
                    fmt::format("{}: the value holds \"${{\" without a closing \"}}\"", Key));
        try {
            (void)Config.getString(Key);
        } catch (const Poco::CircularReferenceException &) {
            throw ConfigurationException(fmt::format(
                "{}: its ${{...}} references lead back to themselves or run 10 or more deep", Key));
        }
    }
}

int64_t ParseDecimal(const std::string &Key, const std::string &Value) {
    const char *First = Value.data();
    const char *Last = First + Value.size();
    int64_t Result = 0;
    // from_chars takes a leading minus sign and decimal digits only; the whole text must be used.
    auto [End, Error] = std::from_chars(First, Last, Result);
    if (Error == std::errc::invalid_argument || End != Last)
        throw Poco::SyntaxException(fmt::format("{}: \"{}\" is not a decimal number", Key, Value));
    if (Error == std::errc::result_out_of_range)
        throw Poco::SyntaxException(fmt::format("{}: {} does not fit in 64 bits", Key, Value));
    return Result;
}

bool ParseBool(const std::string &Key, const std::string &Value) {
    const auto Word = Poco::toLower(Value);
    if (Word == "true" || Word == "yes" || Word == "on" || Word == "1")
        return true;
    if (Word == "false" || Word == "no" || Word == "off" || Word == "0")
        return false;
    throw Poco::SyntaxException(
        fmt::format("{}: \"{}\" is not a boolean (true, false, yes, no, on, off, 1, 0)", Key, Value));
}

int64_t InRange(const std::string &Key, int64_t Value, int64_t Min, int64_t Max) {
    if (Value < Min || Value > Max)
        throw ConfigurationException(
            fmt::format("{}: {} is outside the accepted range {} to {}", Key, Value, Min, Max));
    return Value;
}

int64_t DecimalInRange(const std::string &Key, const std::string &Value, int64_t Min, int64_t Max) {
    return InRange(Key, ParseDecimal(Key, Value), Min, Max);
}

} // namespace Tarvelo::ConfigurationValues
