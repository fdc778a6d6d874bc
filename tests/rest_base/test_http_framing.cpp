// The strict request framing on its own: input that arrives a byte at a time, and the
// limits that keep every head within what the HTTP library reads safely.

#include <string>

#include <gtest/gtest.h>

#include "framework/HttpFraming.h"

namespace {

using namespace Tarvelo::HttpFraming;

// Runs a head through both steps and reduces the outcome to a number: 0 for a head that is not
// finished, 200 for one that parses, otherwise the status of the error. Either step may throw; an
// oversized unfinished head is refused by HeadEnd already.
int StatusOf(const std::string &Head) {
    try {
        std::size_t Scanned = 0;
        const auto End = HeadEnd(Head, Scanned);
        if (End == std::string::npos)
            return 0;
        ParseHead(Head.substr(0, End));
        return 200;
    } catch (const FramingError &E) {
        return E.Status();
    }
}

TEST(HttpFraming, HeadAndChunksReadAByteAtATimeAsAtOnce) {
    const std::string Head =
        "\r\nPOST /a?b=c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked\r\nX-A:  v \r\n\r\n";
    const std::string Body = "5;ext=\"q\"\r\nhello\r\nA\r\n0123456789\r\n0\r\nX-Sum: 1\r\n\r\n";
    const std::string Next = "GET / HTTP/1.1\r\n";

    std::string In;
    std::size_t Scanned = 0, End = std::string::npos;
    // Scanned is kept between calls together with the growing buffer. The end must be found
    // exactly at the last byte of the head, and the blank line in front counts towards it.
    for (char C : Head + Body + Next) {
        In += C;
        if ((End = HeadEnd(In, Scanned)) != std::string::npos)
            break;
    }
    ASSERT_EQ(End, Head.size());
    const auto Parsed = ParseHead(In.substr(0, End));
    EXPECT_EQ(Parsed.Framing, Body::Chunked);
    // The canonical head drops the leading blank line, trims the value of X-A, and puts
    // Transfer-Encoding last in lower case.
    EXPECT_EQ(Parsed.Canonical,
              "POST /a?b=c HTTP/1.1\r\nHost: h\r\nX-A: v\r\nTransfer-Encoding: chunked\r\n\r\n");

    ChunkedDecoder Decoder;
    std::string Pending, Data;
    std::size_t Fed = 0;
    for (const char C : Body + Next) {
        // Done() is asked before the next byte is added, so Fed equals the body size only if the
        // decoder finishes on the last byte of the trailer. Sizes are hexadecimal: "A" announces
        // the ten digits.
        if (Decoder.Done())
            break;
        Pending += C;
        ++Fed;
        Decoder.Feed(Pending, Data);
    }
    EXPECT_TRUE(Decoder.Done());
    EXPECT_EQ(Fed, Body.size()) << "nothing after the body is taken";
    EXPECT_EQ(Data, "hello0123456789");
}

TEST(HttpFraming, ChunkSizesUpTo64Bits) {
    // Sixteen f digits are 2^64 - 1, the largest size; a 1 with sixteen zeros is 2^64 and
    // overflows. Leading zeros do not count as overflow. The single "a" is handed out although its
    // chunk is far from complete.
    for (const auto &[Size, Valid] :
         {std::pair{"ffffffffffffffff", true}, std::pair{"0000000000000000001", true},
          std::pair{"10000000000000000", false}, std::pair{"-1", false}}) {
        SCOPED_TRACE(Size);
        ChunkedDecoder Decoder;
        std::string In = std::string(Size) + "\r\na", Data;
        if (Valid) {
            Decoder.Feed(In, Data);
            EXPECT_EQ(Data, "a");
        } else {
            EXPECT_THROW(Decoder.Feed(In, Data), FramingError);
        }
    }
}

TEST(HttpFraming, HeadLimits) {
    std::string ManyFields = "GET / HTTP/1.1\r\nHost: h\r\n";
    // Host counts as a field, so this makes MaxFields + 1. The first case cuts the last six bytes,
    // one "X: y" line, and lands exactly on the limit.
    for (std::size_t I = 0; I < MaxFields; ++I)
        ManyFields += "X: y\r\n";
    const std::string LongValue =
        "GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(MaxLineBytes, 'v') + "\r\n\r\n";
    struct Case {
        const char *Name;
        std::string Head;
        int Status;
    } Cases[] = {
        {"fields at the limit", ManyFields.substr(0, ManyFields.size() - 6) + "\r\n", 200},
        {"one field too many", ManyFields + "\r\n", 431},
        {"field line too long", LongValue, 431},
        {"request line too long", "GET /" + std::string(MaxLineBytes, 'p') + " HTTP/1.1\r\nHost: h\r\n\r\n",
         414},
        {"head too large, unfinished", "GET / HTTP/1.1\r\nX: " + std::string(MaxHeadBytes, 'v'), 431},
        {"HTTP/1.0 needs no Host", "GET / HTTP/1.0\r\n\r\n", 200},
        {"HTTP/1.1 needs a Host", "GET / HTTP/1.1\r\n\r\n", 400},
        {"lower-case version", "GET / http/1.1\r\nHost: h\r\n\r\n", 400},
        {"two spaces", "GET  / HTTP/1.1\r\nHost: h\r\n\r\n", 400},
    };
    // The unfinished head expects 431 and not 0: it must be refused while still arriving, or a
    // client could make the buffer grow without end.
    for (const auto &C : Cases)
        EXPECT_EQ(StatusOf(C.Head), C.Status) << C.Name;
}

} // namespace
