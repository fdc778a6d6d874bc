#include "framework/ConfigurationValues.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "Poco/Exception.h"
#include "Poco/String.h"

#include "framework/ConfigurationException.h"

namespace Tarvelo::ConfigurationValues {

namespace {

bool IsRefusedControl(unsigned char C) {
    return (C < 0x20 && C != '\t' && C != '\n' && C != '\r') || C == 0x7f;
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

} // namespace

void CheckControlCharacters(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    const std::string Text{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    std::string Key; // of the entry the current line belongs to
    bool Continued = false;
    size_t LineNumber = 0;
    for (size_t Start = 0; Start < Text.size();) {
        auto End = Text.find_first_of("\r\n", Start);
        if (End == std::string::npos)
            End = Text.size();
        const auto Line = Text.substr(Start, End - Start);
        ++LineNumber;
        if (!Continued)
            Key = KeyOfLine(Line);
        for (size_t i = 0; i < Line.size(); ++i) {
            const auto C = static_cast<unsigned char>(Line[i]);
            if (!IsRefusedControl(C))
                continue;
            // A control character inside the key: name what precedes it.
            const auto Named = Continued ? Key : KeyOfLine(Line.substr(0, i));
            throw ConfigurationException(fmt::format(
                "{}: the value holds the control character 0x{:02x} (line {} of {}); only tab is allowed",
                Named.empty() ? "(no key)" : Named, C, LineNumber, Path));
        }
        Continued = ContinuesOnNextLine(Line);
        // "\r\n" is one line end.
        Start = End + ((End + 1 < Text.size() && Text[End] == '\r' && Text[End + 1] == '\n') ? 2 : 1);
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
