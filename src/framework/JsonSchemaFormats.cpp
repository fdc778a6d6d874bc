// The standard string formats of JSON Schema, checked by hand.

#include "framework/JsonSchema.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>

#include "Poco/Exception.h"
#include "Poco/URI.h"

#include "framework/BoundedRegex.h"

namespace Tarvelo::JsonSchema {

namespace {

// Answers false, not an error, when the range runs past the end of S, so callers may ask about
// positions that a short string lacks.
bool IsDigits(const std::string &S, std::size_t From, std::size_t Count) {
    if (From + Count > S.size())
        return false;
    for (std::size_t i = From; i < From + Count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(S[i])))
            return false;
    return true;
}

// Precondition: the range holds digits, and few enough for an int, since std::stoi throws
// otherwise. Callers test the digits first and pass at most four.
int Number(const std::string &S, std::size_t From, std::size_t Count) {
    return std::stoi(S.substr(From, Count));
}

// RFC 1123 host name: dot-separated labels of letters, digits and inner hyphens.
bool IsHostname(const std::string &S) {
    // One trailing dot, the root label, is dropped before the length test: "example.com." is
    // checked as "example.com", and "." alone becomes empty and fails.
    std::string Name = (!S.empty() && S.back() == '.') ? S.substr(0, S.size() - 1) : S;
    if (Name.empty() || Name.size() > 253)
        return false;
    std::size_t Start = 0;
    while (true) {
        // Each round cuts one label. Two dots in a row give an empty label, so "a..b" fails in the
        // second round.
        auto Dot = Name.find('.', Start);
        std::string Label = Name.substr(Start, Dot == std::string::npos ? std::string::npos : Dot - Start);
        if (Label.empty() || Label.size() > 63 || Label.front() == '-' || Label.back() == '-')
            return false;
        for (unsigned char C : Label)
            if (!std::isalnum(C) && C != '-')
                return false;
        if (Dot == std::string::npos)
            return true;
        Start = Dot + 1;
    }
}

// Dotted quad of decimal numbers 0-255, without leading zeros.
bool IsIPv4Text(const std::string &S) {
    int Parts = 0;
    std::size_t Pos = 0;
    while (true) {
        std::size_t End = Pos;
        while (End < S.size() && std::isdigit(static_cast<unsigned char>(S[End])))
            ++End;
        std::size_t Len = End - Pos;
        // The order of these tests matters: the length is known to be 1 to 3 before Number
        // converts the digits. "0" passes, while "01" and "256" fail.
        if (Len == 0 || Len > 3 || (Len > 1 && S[Pos] == '0') || Number(S, Pos, Len) > 255)
            return false;
        ++Parts;
        if (End == S.size())
            return Parts == 4;
        // A dot after the fourth number fails here, so "1.2.3.4.5" is rejected without reading the
        // 5.
        if (S[End] != '.' || Parts == 4)
            return false;
        Pos = End + 1;
    }
}

// inet_pton does the parsing and returns 1 for an address it accepts; the binary result in A is
// not used. The size test first turns away text longer than the longest textual form.
bool IsIPv6Text(const std::string &S) {
    in6_addr A{};
    return S.size() < INET6_ADDRSTRLEN && inet_pton(AF_INET6, S.c_str(), &A) == 1;
}

bool IsUriCharacter(unsigned char C) {
    return std::isalnum(C) || std::strchr("-._~:/?#[]@!$&'()*+,;=%", C) != nullptr;
}

// An absolute URI: a scheme, ":", then only URI characters with well-formed escapes.
bool IsAbsoluteUri(const std::string &S) {
    auto Colon = S.find(':');
    if (Colon == std::string::npos || Colon == 0 || !std::isalpha(static_cast<unsigned char>(S[0])))
        return false;
    // The first character was already tested as a letter, so the scan of the scheme starts at 1.
    for (std::size_t i = 1; i < Colon; ++i) {
        unsigned char C = S[i];
        if (!std::isalnum(C) && C != '+' && C != '-' && C != '.')
            return false;
    }
    for (std::size_t i = Colon + 1; i < S.size(); ++i) {
        unsigned char C = S[i];
        if (!IsUriCharacter(C))
            return false;
        // "%" is itself in the accepted set, so its two hex digits are tested here. In "a:%4" the
        // "%" is at 2 and the size is 4, so the bound rejects it before S[i + 1] and S[i + 2] are
        // read.
        if (C == '%' && (i + 2 >= S.size() || !std::isxdigit(static_cast<unsigned char>(S[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(S[i + 2]))))
            return false;
    }
    try {
        // Poco parses the text again to catch what a character scan can't see; its syntax
        // exceptions mean "not a URI" and must not reach the caller.
        Poco::URI U(S);
        return !U.getScheme().empty();
    } catch (const Poco::Exception &) {
        return false;
    }
}

// 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int Y) { return (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0; }

// YYYY-MM-DD with a day that exists in that month.
bool IsDate(const std::string &S) {
    // The size test comes first because the fixed positions after it index straight into S.
    if (S.size() != 10 || S[4] != '-' || S[7] != '-' || !IsDigits(S, 0, 4) || !IsDigits(S, 5, 2) ||
        !IsDigits(S, 8, 2))
        return false;
    static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int Y = Number(S, 0, 4), M = Number(S, 5, 2), D = Number(S, 8, 2);
    if (M < 1 || M > 12)
        return false;
    // For 2024-02-29 Max is 28 + 1 and the day passes; for 2023-02-29 it is 28 and the day fails.
    // The month was checked above, so Days[M - 1] stays in range.
    int Max = Days[M - 1] + ((M == 2 && IsLeapYear(Y)) ? 1 : 0);
    return D >= 1 && D <= Max;
}

// HH:MM:SS[.fraction](Z|+HH:MM|-HH:MM), a leap second allowed.
bool IsTime(const std::string &S) {
    // Nine characters are the minimum: eight for HH:MM:SS and one for the zone, which is required.
    if (S.size() < 9 || S[2] != ':' || S[5] != ':' || !IsDigits(S, 0, 2) || !IsDigits(S, 3, 2) ||
        !IsDigits(S, 6, 2))
        return false;
    // Second 60 is accepted at any hour and minute, not just where a leap second can occur.
    if (Number(S, 0, 2) > 23 || Number(S, 3, 2) > 59 || Number(S, 6, 2) > 60)
        return false;
    std::size_t Pos = 8;
    if (S[Pos] == '.') {
        // Pos moves past the dot first, so Pos == Digits below means that no digit followed:
        // "12:00:00.Z" fails.
        std::size_t Digits = ++Pos;
        while (Pos < S.size() && std::isdigit(static_cast<unsigned char>(S[Pos])))
            ++Pos;
        if (Pos == Digits)
            return false;
    }
    if (Pos < S.size() && (S[Pos] == 'Z' || S[Pos] == 'z'))
        return Pos + 1 == S.size();
    // The offset takes exactly six characters, as in "+05:30". Testing the size first keeps the
    // reads at Pos + 3 and beyond inside S.
    if (Pos < S.size() && (S[Pos] == '+' || S[Pos] == '-'))
        return S.size() == Pos + 6 && S[Pos + 3] == ':' && IsDigits(S, Pos + 1, 2) &&
               IsDigits(S, Pos + 4, 2) && Number(S, Pos + 1, 2) <= 23 && Number(S, Pos + 4, 2) <= 59;
    return false;
}

bool IsDateTime(const std::string &S) {
    // The size test guards S[10] and leaves at least one character for substr(11).
    return S.size() > 11 && (S[10] == 'T' || S[10] == 't') && IsDate(S.substr(0, 10)) && IsTime(S.substr(11));
}

// A deliberately loose shape: exactly one "@" with something on both sides. "a@b" passes, "a@b@c"
// and "@b" fail.
bool IsEmail(const std::string &S) {
    auto At = S.find('@');
    return At != std::string::npos && At > 0 && At + 1 < S.size() && S.find('@', At + 1) == std::string::npos;
}

// Empty, or "/"-prefixed tokens where "~" only starts "~0" or "~1".
bool IsJsonPointer(const std::string &S) {
    if (!S.empty() && S[0] != '/')
        return false;
    for (std::size_t i = 0; i < S.size(); ++i)
        if (S[i] == '~' && (i + 1 == S.size() || (S[i + 1] != '0' && S[i + 1] != '1')))
            return false;
    return true;
}

// A pattern the engine compiles: well-formed and at most BoundedRegex::MaxPatternLength bytes.
bool IsRegex(const std::string &S) { return BoundedRegex::IsValid(S); }

} // namespace

void DefaultStringFormatCheck(const std::string &Format, const std::string &Value) {
    // Left unset here: each branch below assigns it, and the last one throws instead.
    bool Ok;
    if (Format == "hostname")
        Ok = IsHostname(Value);
    else if (Format == "ipv4")
        Ok = IsIPv4Text(Value);
    else if (Format == "ipv6")
        Ok = IsIPv6Text(Value);
    else if (Format == "uri")
        Ok = IsAbsoluteUri(Value);
    else if (Format == "email")
        Ok = IsEmail(Value);
    else if (Format == "date")
        Ok = IsDate(Value);
    else if (Format == "time")
        Ok = IsTime(Value);
    else if (Format == "date-time")
        Ok = IsDateTime(Value);
    else if (Format == "json-pointer")
        Ok = IsJsonPointer(Value);
    else if (Format == "regex")
        Ok = IsRegex(Value);
    else
        throw std::invalid_argument("unknown string format \"" + Format + "\"");
    if (!Ok)
        throw std::invalid_argument("\"" + Value + "\" is not a valid " + Format);
}

} // namespace Tarvelo::JsonSchema
