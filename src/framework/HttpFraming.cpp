#include "framework/HttpFraming.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "Poco/String.h"

namespace Tarvelo::HttpFraming {

namespace {

constexpr int BadRequest = 400;
constexpr std::size_t MaxNameBytes = 255;
constexpr std::size_t MaxTrailerBytes = 8192;

bool IsTokenChar(char C) {
    return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') ||
           (C != 0 && std::strchr("!#$%&'*+-.^_`|~", C) != nullptr);
}

bool IsToken(const std::string &S) { return !S.empty() && std::all_of(S.begin(), S.end(), IsTokenChar); }

// Field values: visible characters, blanks and bytes above 127; no control character but tab.
bool IsFieldValue(const std::string &S) {
    return std::all_of(S.begin(), S.end(), [](char Ch) {
        const auto C = static_cast<unsigned char>(Ch);
        return C == '\t' || (C >= 0x20 && C != 0x7f);
    });
}

std::string TrimBlanks(const std::string &S) {
    const auto First = S.find_first_not_of(" \t");
    if (First == std::string::npos)
        return {};
    return S.substr(First, S.find_last_not_of(" \t") - First + 1);
}

std::size_t LeadingEmptyLines(const std::string &Bytes) {
    std::size_t Pos = 0;
    while (Bytes.compare(Pos, 2, "\r\n") == 0)
        Pos += 2;
    return Pos;
}

struct Field {
    std::string Name, Value;
};

// "name: value"; throws for anything else, folded lines included.
Field ParseField(const std::string &Line) {
    if (Line.empty() || Line[0] == ' ' || Line[0] == '\t')
        throw FramingError(BadRequest, "folded or empty field line");
    const auto Colon = Line.find(':');
    if (Colon == std::string::npos)
        throw FramingError(BadRequest, "field line without a colon");
    Field F{Line.substr(0, Colon), TrimBlanks(Line.substr(Colon + 1))};
    if (!IsToken(F.Name))
        throw FramingError(BadRequest, "invalid field name");
    if (F.Name.size() > MaxNameBytes)
        throw FramingError(431, "field name too long");
    if (!IsFieldValue(F.Value))
        throw FramingError(BadRequest, "control character in a field value");
    return F;
}

// The lines of Text up to its empty last line, without their CRLF.
std::vector<std::string> Lines(const std::string &Text) {
    std::vector<std::string> Out;
    for (std::size_t Pos = 0; Pos < Text.size();) {
        const auto End = Text.find("\r\n", Pos);
        if (End == std::string::npos || End == Pos)
            break;
        Out.push_back(Text.substr(Pos, End - Pos));
        Pos = End + 2;
    }
    return Out;
}

// "method SP target SP HTTP/1.x", single spaces, nothing else.
void CheckRequestLine(const std::string &Line) {
    if (Line.size() > MaxLineBytes)
        throw FramingError(414, "request line too long");
    const auto Sp1 = Line.find(' ');
    const auto Sp2 = Sp1 == std::string::npos ? Sp1 : Line.find(' ', Sp1 + 1);
    if (Sp2 == std::string::npos)
        throw FramingError(BadRequest, "malformed request line");
    const auto Method = Line.substr(0, Sp1), Target = Line.substr(Sp1 + 1, Sp2 - Sp1 - 1),
               Version = Line.substr(Sp2 + 1);
    if (!IsToken(Method) || Method.size() > 31)
        throw FramingError(BadRequest, "invalid method");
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
std::vector<std::string> Codings(const std::vector<std::string> &Values) {
    std::vector<std::string> Out;
    for (const auto &Value : Values) {
        std::size_t Pos = 0;
        for (;;) {
            const auto Comma = Value.find(',', Pos);
            auto Item =
                Poco::toLower(TrimBlanks(Value.substr(Pos, Comma == std::string::npos ? Comma : Comma - Pos)));
            if (!Item.empty())
                Out.push_back(std::move(Item));
            if (Comma == std::string::npos)
                break;
            Pos = Comma + 1;
        }
    }
    return Out;
}

uint64_t ParseLength(const std::string &Value) {
    if (Value.empty() || Value.size() > 18 ||
        !std::all_of(Value.begin(), Value.end(), [](char C) { return C >= '0' && C <= '9'; }))
        throw FramingError(BadRequest, "invalid Content-Length");
    return std::stoull(Value);
}

// A line must end with CRLF: a bare LF is read differently by different servers.
void CheckLineEnd(const std::string &Bytes, std::size_t NewLine) {
    if (NewLine == 0 || Bytes[NewLine - 1] != '\r')
        throw FramingError(BadRequest, "line not ended by CRLF");
}

} // namespace

std::size_t HeadEnd(const std::string &Bytes, std::size_t &Scanned) {
    const std::size_t Start = LeadingEmptyLines(Bytes);
    for (std::size_t I = std::max(Scanned, Start); I < Bytes.size(); Scanned = ++I) {
        const char C = Bytes[I];
        if (C == '\r') {
            if (I + 1 == Bytes.size())
                break; // its LF may still come
            if (Bytes[I + 1] != '\n')
                throw FramingError(BadRequest, "CR not followed by LF");
        } else if (C == '\n') {
            CheckLineEnd(Bytes, I);
            if (I >= Start + 3 && Bytes[I - 2] == '\n')
                return I + 1;
        }
    }
    if (Bytes.size() > MaxHeadBytes)
        throw FramingError(431, "request head too large");
    return std::string::npos;
}

RequestHead ParseHead(const std::string &Head) {
    const auto All = Lines(Head.substr(LeadingEmptyLines(Head)));
    if (All.empty())
        throw FramingError(BadRequest, "no request line");
    CheckRequestLine(All[0]);
    const bool Http10 = All[0].compare(All[0].size() - 3, 3, "1.0") == 0;
    if (All.size() - 1 > MaxFields)
        throw FramingError(431, "too many header fields");

    RequestHead Out;
    Out.Canonical = All[0] + "\r\n";
    std::vector<std::string> Lengths, Encodings;
    int Hosts = 0;
    for (std::size_t I = 1; I < All.size(); ++I) {
        auto F = ParseField(All[I]);
        if (Poco::icompare(F.Name, "Content-Length") == 0) {
            Lengths.push_back(F.Value);
            continue;
        }
        if (Poco::icompare(F.Name, "Transfer-Encoding") == 0) {
            Encodings.push_back(F.Value);
            continue;
        }
        if (Poco::icompare(F.Name, "Host") == 0)
            ++Hosts;
        auto Line = F.Name + ": " + F.Value;
        if (Line.size() > MaxLineBytes)
            throw FramingError(431, "header field too long");
        Out.Canonical += Line + "\r\n";
    }
    if (Hosts > 1 || (Hosts == 0 && !Http10))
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
        Out.Canonical += "Content-Length: " + std::to_string(Out.Length) + "\r\n";
    } else {
        // Without either a request has no body; say so, or the library would read a
        // POST up to the end of the connection.
        const auto Method = All[0].substr(0, All[0].find(' '));
        if (Method != "GET" && Method != "HEAD" && Method != "DELETE")
            Out.Canonical += "Content-Length: 0\r\n";
    }
    Out.Canonical += "\r\n";
    return Out;
}

void ChunkedDecoder::Feed(std::string &In, std::string &Out) {
    // Takes one line ended by CRLF from In, or returns false while it is incomplete.
    auto TakeLine = [&In](std::string &Line, std::size_t Limit) {
        const auto NewLine = In.find('\n');
        if (NewLine == std::string::npos) {
            if (In.size() > Limit)
                throw FramingError(BadRequest, "chunk line too long");
            if (In.find('\r') != std::string::npos && In.back() != '\r')
                throw FramingError(BadRequest, "CR not followed by LF");
            return false;
        }
        CheckLineEnd(In, NewLine);
        Line = In.substr(0, NewLine - 1);
        In.erase(0, NewLine + 1);
        if (Line.find('\r') != std::string::npos || Line.size() > Limit)
            throw FramingError(BadRequest, "malformed chunk line");
        return true;
    };

    while (!In.empty() && State_ != State::Done) {
        std::string Line;
        switch (State_) {
        case State::Size: {
            if (!TakeLine(Line, MaxLineBytes))
                return;
            std::size_t Pos = 0;
            uint64_t Size = 0;
            for (; Pos < Line.size() && std::isxdigit(static_cast<unsigned char>(Line[Pos])); ++Pos) {
                if (Size > (UINT64_MAX >> 4))
                    throw FramingError(BadRequest, "chunk size beyond 64 bits");
                const char C = static_cast<char>(std::tolower(static_cast<unsigned char>(Line[Pos])));
                Size = (Size << 4) | static_cast<uint64_t>(C <= '9' ? C - '0' : C - 'a' + 10);
            }
            if (Pos == 0)
                throw FramingError(BadRequest, "chunk size is not hexadecimal");
            const auto Rest = Line.substr(Pos);
            const auto Ext = Rest.find_first_not_of(" \t");
            if (Ext != std::string::npos && (Rest[Ext] != ';' || !IsFieldValue(Rest)))
                throw FramingError(BadRequest, "malformed chunk extension");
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
            if (!TakeLine(Line, MaxLineBytes))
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
