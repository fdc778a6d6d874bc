// Fuzz target of the strict request framing: the head reader and the chunked decoder read
// the same bytes three times, all at once, a byte at a time, and in pieces of sizes drawn
// from the input's first four bytes (whose lowest bit also says whether a "Host" is needed). The readings must agree on where the head ends, the
// head handed on, the status a refusal gets, the decoded body and where it ends; a
// disagreement aborts. A crash, a hang or a sanitizer report is a finding too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FramingInput.h"
#include "framework/HttpFraming.h"

namespace {

using namespace Tarvelo::HttpFraming;

struct Reading {
    int Status = 0; // 200 read to its end, 0 unfinished, else the refusal
    std::size_t HeadBytes = 0;
    RequestHead Head;
    std::string Data;
    std::size_t BodyBytes = 0; // of a chunked body read to its end

    bool operator==(const Reading &O) const {
        return Status == O.Status && HeadBytes == O.HeadBytes && Head.Canonical == O.Head.Canonical &&
               Head.Framing == O.Head.Framing && Head.Length == O.Head.Length && Data == O.Data &&
               BodyBytes == O.BodyBytes;
    }
};

// Reads Bytes as they arrive in pieces of the given sizes (the last piece takes the rest).
Reading Read(std::string_view Bytes, const std::vector<std::size_t> &Pieces, const HeadRules &Rules) {
    Reading Out;
    std::string In;
    std::size_t Scanned = 0, Given = 0, Piece = 0;
    ChunkedDecoder Decoder;
    bool InBody = false;
    try {
        while (Given < Bytes.size()) {
            const auto Size = Piece < Pieces.size() ? Pieces[Piece++] : Bytes.size();
            const auto Taken = Bytes.substr(Given, Size);
            In.append(Taken);
            Given += Taken.size();
            if (!InBody) {
                const auto End = HeadEnd(In, Scanned);
                if (End == std::string::npos)
                    continue;
                Out.HeadBytes = End;
                Out.Head = ParseHead(std::string_view(In).substr(0, End), Rules);
                if (Out.Head.Framing != Body::Chunked) {
                    Out.Status = 200;
                    return Out;
                }
                In.erase(0, End);
                InBody = true;
            }
            Decoder.Feed(In, Out.Data);
            if (Decoder.Done()) {
                Out.Status = 200;
                Out.BodyBytes = Given - Out.HeadBytes - In.size();
                return Out;
            }
        }
    } catch (const FramingError &E) {
        Out.Status = E.Status();
    }
    return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    auto [Seed, Bytes, Rules] = zutest::ReadFramingInput(Data, Size);

    std::vector<std::size_t> Random, Single(Bytes.size(), 1);
    for (std::size_t Sum = 0; Sum < Bytes.size(); Sum += Random.back()) {
        Seed = Seed * 1664525u + 1013904223u;
        // Mostly short pieces, now and then a long one.
        Random.push_back((Seed >> 28) == 0 ? 1 + (Seed >> 8) % 8192 : 1 + (Seed >> 16) % 16);
    }
    const auto AtOnce = Read(Bytes, {}, Rules);
    if (!(Read(Bytes, Single, Rules) == AtOnce) || !(Read(Bytes, Random, Rules) == AtOnce))
        std::abort();
    return 0;
}
