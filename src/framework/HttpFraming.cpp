#include "framework/HttpFraming.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "Poco/String.h"

namespace Tarvelo::HttpFraming {

namespace {

constexpr int BadRequest = 400;
constexpr std::size_t MaxTrailerBytes = 8192;
// The longest request line: a method of 31 bytes, the target and the version.
constexpr std::size_t MaxRequestLineBytes = 31 + 1 + MaxTargetBytes + 1 + 8;
// The HTTP library reads a head in pieces of at most this many bytes, each within one
// line, and takes a piece of two bytes for the empty line that ends the head: a line
// whose last piece is two bytes long (its CR LF) would end the head early.
constexpr std::size_t LibraryLinePiece = 4092;

// std::strchr also finds the terminating zero of its string, so a zero byte has to be ruled out
// first.
bool IsTokenChar(char C) {
    return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') ||
           (C != 0 && std::strchr("!#$%&'*+-.^_`|~", C) != nullptr);
}

bool IsToken(std::string_view S) { return !S.empty() && std::all_of(S.begin(), S.end(), IsTokenChar); }

enum class ValueKind { Invalid, Plain, Altered };

// Field values: visible characters, blanks and bytes above 127; no control character but
// tab. Altered: a value the HTTP library would not read as sent, for a byte 0xFF (which
// its reader takes for the end of its input) or a "=?" (the start of an encoded word).
ValueKind KindOf(std::string_view S) {
    bool Altered = false;
    char Previous = 0;
    for (const char Ch : S) {
        const auto C = static_cast<unsigned char>(Ch);
        if (C != '\t' && (C < 0x20 || C == 0x7f))
            return ValueKind::Invalid;
        Altered = Altered || C == 0xff || (Ch == '?' && Previous == '=');
        Previous = Ch;
    }
    return Altered ? ValueKind::Altered : ValueKind::Plain;
}

// True when a line of LineBytes (with its CR LF) would end the library's reading of the head.
bool EndsLibraryHead(std::size_t LineBytes) { return LineBytes > 2 && LineBytes % LibraryLinePiece == 2; }

std::string_view TrimBlanks(std::string_view S) {
    const auto First = S.find_first_not_of(" \t");
    if (First == std::string_view::npos)
        return {};
    return S.substr(First, S.find_last_not_of(" \t") - First + 1);
}

bool SameName(std::string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return std::tolower(static_cast<unsigned char>(X)) ==
                      std::tolower(static_cast<unsigned char>(Y));
           });
}

bool IsHex(char C) { return std::isxdigit(static_cast<unsigned char>(C)) != 0; }

bool IsUnreservedOrSubDelim(char C) {
    return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') ||
           (C != 0 && std::strchr("-._~!$&'()*+,;=", C) != nullptr);
}

// RFC 3986 reg-name or IPv4address: unreserved, sub-delims and percent-encoded octets.
bool IsRegName(std::string_view S) {
    for (std::size_t I = 0; I < S.size(); ++I) {
        if (S[I] == '%') {
            if (I + 2 >= S.size() || !IsHex(S[I + 1]) || !IsHex(S[I + 2]))
                return false;
            I += 2;
        } else if (!IsUnreservedOrSubDelim(S[I])) {
            return false;
        }
    }
    return true;
}

// "[" IPv6address "]" or "[v" HEXDIG... "." ... "]", by the characters they may hold.
bool IsIpLiteral(std::string_view S) {
    if (S.size() < 3 || S.front() != '[' || S.back() != ']')
        return false;
    const auto Inside = S.substr(1, S.size() - 2);
    if (Inside[0] == 'v' || Inside[0] == 'V') {
        const auto Dot = Inside.find('.');
        return Dot != std::string_view::npos && Dot > 1 && Dot + 1 < Inside.size() &&
               std::all_of(Inside.begin() + 1, Inside.begin() + static_cast<std::ptrdiff_t>(Dot), IsHex) &&
               std::all_of(Inside.begin() + static_cast<std::ptrdiff_t>(Dot) + 1, Inside.end(),
                           [](char C) { return C == ':' || IsUnreservedOrSubDelim(C); });
    }
    return Inside.find(':') != std::string_view::npos &&
           std::all_of(Inside.begin(), Inside.end(), [](char C) { return C == ':' || C == '.' || IsHex(C); });
}

// Host = uri-host [ ":" port ] (RFC 9112 section 3.2, RFC 3986 authority without user
// information); empty for a target without an authority.
bool IsHost(std::string_view Value) {
    const auto Close = Value.rfind(']');
    const auto Colon = Value.find(':', Close == std::string_view::npos ? 0 : Close);
    const auto Host = Value.substr(0, Colon);
    const auto Port = Colon == std::string_view::npos ? std::string_view{} : Value.substr(Colon + 1);
    if (!std::all_of(Port.begin(), Port.end(), [](char C) { return C >= '0' && C <= '9'; }))
        return false;
    return (!Host.empty() && Host[0] == '[') ? IsIpLiteral(Host) : IsRegName(Host);
}

std::size_t LeadingEmptyLines(std::string_view Bytes) {
    std::size_t Pos = 0;
    // A lone CR at the end does not match, since its LF may still be on the way.
    while (Bytes.compare(Pos, 2, "\r\n") == 0)
        Pos += 2;
    return Pos;
}

struct Field {
    std::string_view Name, Value;
    bool Altered = false;
};

// "name: value"; throws for anything else, folded lines included.
Field ParseField(std::string_view Line) {
    if (Line.empty() || Line[0] == ' ' || Line[0] == '\t')
        throw FramingError(BadRequest, "folded or empty field line");
    const auto Colon = Line.find(':');
    if (Colon == std::string_view::npos)
        throw FramingError(BadRequest, "field line without a colon");
    Field F{Line.substr(0, Colon), TrimBlanks(Line.substr(Colon + 1))};
    if (!IsToken(F.Name))
        throw FramingError(BadRequest, "invalid field name");
    if (F.Name.size() > MaxNameBytes)
        throw FramingError(431, "field name too long");
    const auto Kind = KindOf(F.Value);
    if (Kind == ValueKind::Invalid)
        throw FramingError(BadRequest, "control character in a field value");
    if (F.Value.size() > MaxValueBytes)
        throw FramingError(431, "field value too long");
    F.Altered = Kind == ValueKind::Altered;
    return F;
}

// Appends a field line to a canonical head, in the form the HTTP library reads back: an
// altered value with its 0xFF bytes and the "?" of each "=?" as "_", a blank more after
// the colon (which the library skips) where the line would end its reading of the head.
void AppendField(std::string &Out, const Field &F) {
    Out.append(F.Name).append(EndsLibraryHead(F.Name.size() + F.Value.size() + 4) ? ":  " : ": ");
    if (!F.Altered) {
        Out.append(F.Value);
    } else {
        char Previous = 0;
        for (const char C : F.Value) {
            Out += (static_cast<unsigned char>(C) == 0xff || (C == '?' && Previous == '=')) ? '_' : C;
            Previous = C;
        }
    }
    Out.append("\r\n");
}

// Takes the next line of Text, without its CRLF, from Pos on; false at the empty line.
bool NextLine(std::string_view Text, std::size_t &Pos, std::string_view &Line) {
    const auto End = Text.find("\r\n", Pos);
    if (End == std::string_view::npos || End == Pos)
        return false;
    Line = Text.substr(Pos, End - Pos);
    Pos = End + 2;
    return true;
}

// "method SP target SP HTTP/1.x", single spaces, nothing else.
void CheckRequestLine(std::string_view Line) {
    if (Line.size() > MaxRequestLineBytes)
        throw FramingError(414, "request line too long");
    const auto Sp1 = Line.find(' ');
    const auto Sp2 = Sp1 == std::string_view::npos ? Sp1 : Line.find(' ', Sp1 + 1);
    if (Sp2 == std::string_view::npos)
        throw FramingError(BadRequest, "malformed request line");
    const auto Method = Line.substr(0, Sp1), Target = Line.substr(Sp1 + 1, Sp2 - Sp1 - 1),
               Version = Line.substr(Sp2 + 1);
    if (!IsToken(Method) || Method.size() > 31)
        throw FramingError(BadRequest, "invalid method");
    if (Target.size() > MaxTargetBytes)
        throw FramingError(414, "request target too long");
    if (Target.empty() ||
        !std::all_of(Target.begin(), Target.end(), [](char C) { return C > 0x20 && C < 0x7f; }))
        throw FramingError(BadRequest, "invalid request target");
    const bool VersionForm = Version.size() == 8 && Version.compare(0, 5, "HTTP/") == 0 &&
                             std::isdigit(static_cast<unsigned char>(Version[5])) && Version[6] == '.' &&
                             std::isdigit(static_cast<unsigned char>(Version[7]));
    if (!VersionForm)
        throw FramingError(BadRequest, "invalid HTTP version");
    if (Version != "HTTP/1.1" && Version != "HTTP/1.0")
        throw FramingError(505, "HTTP version not supported");
}

// The transfer codings named, in order, without empty list elements, in lower case.
std::vector<std::string> Codings(const std::vector<std::string_view> &Values) {
    std::vector<std::string> Out;
    for (const auto Value : Values) {
        std::size_t Pos = 0;
        for (;;) {
            // The value "gzip,, Chunked" gives "gzip", an empty item that is dropped, and
            // "chunked".
            const auto Comma = Value.find(',', Pos);
            const auto Item =
                TrimBlanks(Value.substr(Pos, Comma == std::string_view::npos ? Comma : Comma - Pos));
            if (!Item.empty())
                Out.push_back(Poco::toLower(std::string(Item)));
            if (Comma == std::string_view::npos)
                break;
            Pos = Comma + 1;
        }
    }
    return Out;
}

uint64_t ParseLength(std::string_view Value) {
    // Eighteen digits stay below 2^64, so the sum cannot overflow. Signs and lists such as "5, 5"
    // are refused.
    if (Value.empty() || Value.size() > 18 ||
        !std::all_of(Value.begin(), Value.end(), [](char C) { return C >= '0' && C <= '9'; }))
        throw FramingError(BadRequest, "invalid Content-Length");
    uint64_t Length = 0;
    for (const char C : Value)
        Length = Length * 10 + static_cast<uint64_t>(C - '0');
    return Length;
}

// A line must end with CRLF: a bare LF is read differently by different servers.
void CheckLineEnd(std::string_view Bytes, std::size_t NewLine) {
    if (NewLine == 0 || Bytes[NewLine - 1] != '\r')
        throw FramingError(BadRequest, "line not ended by CRLF");
}

// A quoted-string (RFC 9110 section 5.6.4) at the front of S: its length, or 0 when there is none.
std::size_t QuotedStringLength(std::string_view S) {
    if (S.empty() || S[0] != '"')
        return 0;
    const auto Visible = [](unsigned char C) { return C == '\t' || (C >= 0x20 && C != 0x7f); };
    for (std::size_t I = 1; I < S.size(); ++I) {
        const auto C = static_cast<unsigned char>(S[I]);
        if (C == '"')
            return I + 1;
        if (C == '\\') {
            if (++I == S.size() || !Visible(static_cast<unsigned char>(S[I])))
                return 0;
        } else if (!Visible(C)) {
            return 0;
        }
    }
    return 0;
}

// What follows a chunk size: *( BWS ";" BWS name [ BWS "=" BWS ( token / quoted-string ) ] ),
// names and values as RFC 9112 section 7.1.1 has them; blanks only around ";" and "=".
void CheckChunkExtensions(std::string_view Ext) {
    std::size_t Pos = 0;
    const auto SkipBlanks = [&Ext, &Pos] {
        while (Pos < Ext.size() && (Ext[Pos] == ' ' || Ext[Pos] == '\t'))
            ++Pos;
    };
    const auto TokenLength = [&Ext, &Pos] {
        std::size_t End = Pos;
        while (End < Ext.size() && IsTokenChar(Ext[End]))
            ++End;
        return End - Pos;
    };
    while (Pos < Ext.size()) {
        SkipBlanks();
        if (Pos == Ext.size() || Ext[Pos] != ';')
            throw FramingError(BadRequest, "malformed chunk extension");
        ++Pos;
        SkipBlanks();
        const auto Name = TokenLength();
        if (Name == 0)
            throw FramingError(BadRequest, "malformed chunk extension name");
        Pos += Name;
        const auto AfterName = Pos;
        SkipBlanks();
        if (Pos == Ext.size() || Ext[Pos] != '=') {
            Pos = AfterName;
            continue;
        }
        ++Pos;
        SkipBlanks();
        const auto Value =
            Pos < Ext.size() && Ext[Pos] == '"' ? QuotedStringLength(Ext.substr(Pos)) : TokenLength();
        if (Value == 0)
            throw FramingError(BadRequest, "malformed chunk extension value");
        Pos += Value;
    }
}

} // namespace

// A CR anywhere but before an LF is a control character in its line, which ParseHead refuses.
// The empty line that ends a head follows a line that is not empty, so the empty lines in
// front of the request line are told from it by the bytes just before it: nothing behind
// Scanned is looked at again.
std::size_t HeadEnd(std::string_view Bytes, std::size_t &Scanned) {
    for (std::size_t I = Scanned; (I = Bytes.find('\n', I)) != std::string_view::npos; ++I) {
        if (I >= MaxHeadBytes)
            throw FramingError(431, "request head too large");
        CheckLineEnd(Bytes, I);
        if (I >= 4 && Bytes[I - 2] == '\n' && Bytes[I - 4] != '\n')
            return I + 1;
    }
    Scanned = Bytes.size();
    if (Bytes.size() > MaxHeadBytes)
        throw FramingError(431, "request head too large");
    return std::string_view::npos;
}

RequestHead ParseHead(std::string_view Head, const HeadRules &Rules) {
    std::size_t Pos = LeadingEmptyLines(Head);
    std::string_view RequestLine, Line;
    if (!NextLine(Head, Pos, RequestLine))
        throw FramingError(BadRequest, "no request line");
    CheckRequestLine(RequestLine);
    const bool Http10 = RequestLine.substr(RequestLine.size() - 3) == "1.0";

    RequestHead Out;
    Out.Canonical.reserve(Head.size() + 32);
    // A blank after the version, which the library skips, keeps a long line whole.
    Out.Canonical.append(RequestLine).append(EndsLibraryHead(RequestLine.size() + 2) ? " \r\n" : "\r\n");
    std::vector<std::string_view> Lengths, Encodings;
    std::size_t Fields = 0, HandedOn = 0;
    int Hosts = 0;
    while (NextLine(Head, Pos, Line)) {
        if (++Fields > MaxFields)
            throw FramingError(431, "too many header fields");
        const auto F = ParseField(Line);
        if (SameName(F.Name, "Content-Length")) {
            Lengths.push_back(F.Value);
            continue;
        }
        if (SameName(F.Name, "Transfer-Encoding")) {
            Encodings.push_back(F.Value);
            continue;
        }
        if (SameName(F.Name, "Host")) {
            if (!IsHost(F.Value))
                throw FramingError(BadRequest, "invalid Host");
            ++Hosts;
        }
        if (F.Altered)
            Out.AsSent.emplace_back(HandedOn, F.Value);
        AppendField(Out.Canonical, F);
        ++HandedOn;
    }
    if (Hosts > 1 || (Hosts == 0 && !Http10 && Rules.HostRequired))
        throw FramingError(BadRequest, "a request needs exactly one Host");

    if (!Encodings.empty()) {
        // A length beside a transfer coding, or a coding sent to a 1.0 server, is how one
        // request is smuggled inside another: never guess which framing was meant.
        if (!Lengths.empty() || Http10)
            throw FramingError(BadRequest, "Transfer-Encoding with Content-Length or in HTTP/1.0");
        const auto List = Codings(Encodings);
        if (List.empty() || List.back() != "chunked" || std::count(List.begin(), List.end(), "chunked") != 1)
            throw FramingError(BadRequest, "chunked is not the final transfer coding");
        if (List.size() > 1)
            throw FramingError(501, "transfer coding not implemented");
        Out.Framing = Body::Chunked;
        Out.Canonical += "Transfer-Encoding: chunked\r\n";
    } else if (!Lengths.empty()) {
        if (Lengths.size() > 1)
            throw FramingError(BadRequest, "more than one Content-Length");
        Out.Framing = Body::Length;
        Out.Length = ParseLength(Lengths[0]);
        Out.Canonical.append("Content-Length: ").append(std::to_string(Out.Length)).append("\r\n");
    } else {
        // Without either a request has no body; say so, or the library would read a
        // POST up to the end of the connection.
        const auto Method = RequestLine.substr(0, RequestLine.find(' '));
        if (Method != "GET" && Method != "HEAD" && Method != "DELETE")
            Out.Canonical += "Content-Length: 0\r\n";
    }
    Out.Canonical += "\r\n";
    return Out;
}

CanonicalReader::CanonicalReader(std::string_view Canonical) : Text_(Canonical) {
    const auto Sp1 = Text_.find(' ');
    const auto Sp2 = Text_.find(' ', Sp1 + 1);
    const auto End = Text_.find("\r\n");
    Method = Text_.substr(0, Sp1);
    Target = Text_.substr(Sp1 + 1, Sp2 - Sp1 - 1);
    Version = Text_.substr(Sp2 + 1, std::min(End, Text_.find(' ', Sp2 + 1)) - Sp2 - 1);
    Pos_ = End + 2;
}

bool CanonicalReader::Next(std::string_view &Name, std::string_view &Value) {
    std::string_view Line;
    if (!NextLine(Text_, Pos_, Line))
        return false;
    const auto Colon = Line.find(':');
    Name = Line.substr(0, Colon);
    Value = Line.substr(std::min(Line.find_first_not_of(' ', Colon + 1), Line.size()));
    return true;
}

// Takes one line ended by CRLF from In, or returns false while it is incomplete.
bool ChunkedDecoder::TakeLine(std::string &In, std::string &Line, std::size_t Limit) {
    const auto NewLine = In.find('\n', LineScanned_);
    if (NewLine == std::string::npos) {
        // Only a CR at the very end may still be followed by its LF.
        if (In.find('\r', LineScanned_ > 0 ? LineScanned_ - 1 : 0) < In.size() - 1)
            throw FramingError(BadRequest, "CR not followed by LF");
        if (In.size() - (In.back() == '\r' ? 1 : 0) > Limit)
            throw FramingError(BadRequest, "chunk line too long");
        LineScanned_ = In.size();
        return false;
    }
    CheckLineEnd(In, NewLine);
    Line = In.substr(0, NewLine - 1);
    In.erase(0, NewLine + 1);
    LineScanned_ = 0;
    if (Line.find('\r') != std::string::npos || Line.size() > Limit)
        throw FramingError(BadRequest, "malformed chunk line");
    return true;
}

void ChunkedDecoder::Feed(std::string &In, std::string &Out) {
    while (!In.empty() && State_ != State::Done) {
        std::string Line;
        switch (State_) {
        case State::Size: {
            if (!TakeLine(In, Line, MaxChunkLineBytes))
                return;
            std::size_t Pos = 0;
            uint64_t Size = 0;
            for (; Pos < Line.size() && IsHex(Line[Pos]); ++Pos) {
                if (Size > (UINT64_MAX >> 4))
                    throw FramingError(BadRequest, "chunk size beyond 64 bits");
                const char C = static_cast<char>(std::tolower(static_cast<unsigned char>(Line[Pos])));
                Size = (Size << 4) | static_cast<uint64_t>(C <= '9' ? C - '0' : C - 'a' + 10);
            }
            if (Pos == 0)
                throw FramingError(BadRequest, "chunk size is not hexadecimal");
            CheckChunkExtensions(std::string_view(Line).substr(Pos));
            Remaining_ = Size;
            State_ = Size == 0 ? State::Trailer : State::Data;
            break;
        }
        case State::Data: {
            const auto Take = static_cast<std::size_t>(std::min<uint64_t>(Remaining_, In.size()));
            Out.append(In, 0, Take);
            In.erase(0, Take);
            Remaining_ -= Take;
            if (Remaining_ == 0)
                State_ = State::DataEnd;
            break;
        }
        case State::DataEnd:
            if (In[0] != '\r' || (In.size() > 1 && In[1] != '\n'))
                throw FramingError(BadRequest, "chunk data not followed by CRLF");
            if (In.size() < 2)
                return;
            In.erase(0, 2);
            State_ = State::Size;
            break;
        case State::Trailer:
            if (!TakeLine(In, Line, MaxLineBytes))
                return;
            if (Line.empty()) {
                State_ = State::Done;
                break;
            }
            ParseField(Line);
            TrailerBytes_ += Line.size();
            if (TrailerBytes_ > MaxTrailerBytes)
                throw FramingError(BadRequest, "trailer section too large");
            break;
        case State::Done:
            break;
        }
    }
}

} // namespace Tarvelo::HttpFraming
