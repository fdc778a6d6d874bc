// Fuzz target of the HTTP library's reading of what the strict framing hands on: the input
// goes over a loopback connection through the REST servers' own reader and the library's
// session (LibraryReading), and every request must come out as the strict reading of the
// same bytes has it: the same requests in turn, each with its request line and every field
// value as sent (in the library's order, which keeps the fields of one name together), and
// the body the strict decoder reads. The first four bytes are a seed whose lowest bit says
// whether a "Host" is needed. A disagreement aborts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Poco/String.h"

#include "FramingInput.h"
#include "LibraryReading.h"
#include "framework/HttpFraming.h"

namespace {

using namespace Tarvelo::HttpFraming;
using zutest::LibraryRequest;

std::string_view Trim(std::string_view S) {
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t'))
        S.remove_prefix(1);
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t'))
        S.remove_suffix(1);
    return S;
}

bool IsFraming(const std::string &Name) {
    return Poco::icompare(Name, "Content-Length") == 0 || Poco::icompare(Name, "Transfer-Encoding") == 0;
}

// The fields of one name together, in the place of the first of them.
void Group(std::vector<std::pair<std::string, std::string>> &Fields) {
    std::vector<std::pair<std::size_t, std::pair<std::string, std::string>>> ByFirst;
    for (std::size_t I = 0; I < Fields.size(); ++I) {
        std::size_t First = I;
        for (std::size_t J = 0; J < I && First == I; ++J)
            if (Poco::icompare(Fields[J].first, Fields[I].first) == 0)
                First = J;
        ByFirst.emplace_back(First, Fields[I]);
    }
    std::stable_sort(ByFirst.begin(), ByFirst.end(),
                     [](const auto &A, const auto &B) { return A.first < B.first; });
    for (std::size_t I = 0; I < Fields.size(); ++I)
        Fields[I] = ByFirst[I].second;
}

// The request a head accepted by the strict reading asks for, straight from its bytes:
// the framing field the strict reading decided on comes last.
LibraryRequest AsSent(std::string_view Head, const RequestHead &Parsed) {
    LibraryRequest R;
    while (Head.substr(0, 2) == "\r\n")
        Head.remove_prefix(2);
    auto Line = Head.substr(0, Head.find("\r\n"));
    const auto Sp1 = Line.find(' '), Sp2 = Line.find(' ', Sp1 + 1);
    R.Method = Line.substr(0, Sp1);
    R.Target = Line.substr(Sp1 + 1, Sp2 - Sp1 - 1);
    R.Version = Line.substr(Sp2 + 1);
    for (auto Pos = Line.size() + 2; (Line = Head.substr(Pos, Head.find("\r\n", Pos) - Pos)).size() > 0;
         Pos += Line.size() + 2) {
        const auto Colon = Line.find(':');
        std::string Name(Line.substr(0, Colon));
        if (!IsFraming(Name))
            R.Fields.emplace_back(std::move(Name), std::string(Trim(Line.substr(Colon + 1))));
    }
    CanonicalReader Canonical(Parsed.Canonical);
    std::string_view Name, Value, LastName, LastValue;
    while (Canonical.Next(Name, Value)) {
        LastName = Name;
        LastValue = Value;
    }
    if (IsFraming(std::string(LastName)))
        R.Fields.emplace_back(LastName, LastValue);
    Group(R.Fields);
    return R;
}

// The requests of Bytes as the strict reading has them; one whose body cannot be read
// whole ends them, with a Failure.
std::vector<LibraryRequest> StrictReading(std::string_view Bytes, const HeadRules &Rules) {
    std::vector<LibraryRequest> Out;
    while (!Bytes.empty()) {
        LibraryRequest R;
        RequestHead Parsed;
        std::size_t Scanned = 0, End = 0;
        try {
            End = HeadEnd(Bytes, Scanned);
            if (End == std::string_view::npos)
                break;
            Parsed = ParseHead(Bytes.substr(0, End), Rules);
        } catch (const FramingError &E) {
            R.Refused = E.Status();
            Out.push_back(R);
            break;
        }
        R = AsSent(Bytes.substr(0, End), Parsed);
        Bytes.remove_prefix(End);
        if (Parsed.Framing == Body::Length) {
            if (Bytes.size() < Parsed.Length)
                R.Failure = "body cut short";
            else
                R.Body = Bytes.substr(0, Parsed.Length);
            Bytes.remove_prefix(std::min<std::size_t>(Bytes.size(), Parsed.Length));
        } else if (Parsed.Framing == Body::Chunked) {
            ChunkedDecoder Decoder;
            std::string In(Bytes);
            try {
                Decoder.Feed(In, R.Body);
            } catch (const FramingError &) {
            }
            if (!Decoder.Done())
                R.Failure = "malformed or cut short";
            Bytes.remove_prefix(Bytes.size() - In.size());
        }
        Out.push_back(R);
        if (!R.Failure.empty())
            break;
    }
    return Out;
}

bool Same(const LibraryRequest &Strict, const LibraryRequest &Library) {
    if (Strict.Refused != 0 || Library.Refused != 0)
        return Strict.Refused == Library.Refused;
    if (!Library.Difference.empty())
        return false;
    if (!Strict.Failure.empty())
        return !Library.Failure.empty();
    return Library.Failure.empty() && Strict.Method == Library.Method && Strict.Target == Library.Target &&
           Strict.Version == Library.Version && Strict.Fields == Library.Fields && Strict.Body == Library.Body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    const auto In = zutest::ReadFramingInput(Data, Size);
    const std::string Bytes(In.Bytes);
    const auto &Rules = In.Rules;

    const auto Strict = StrictReading(Bytes, Rules);
    const auto Library = zutest::ReadThroughLibrary(Bytes, Rules);
    if (Strict.size() != Library.size())
        std::abort();
    for (std::size_t I = 0; I < Strict.size(); ++I)
        if (!Same(Strict[I], Library[I]))
            std::abort();
    return 0;
}
