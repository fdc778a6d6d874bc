// The strict request framing on its own: input that arrives a byte at a time, the limits
// on a head, and the form in which heads are handed to the HTTP library.

#include <algorithm>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "framework/HttpFraming.h"

namespace {

using namespace Tarvelo::HttpFraming;

int StatusOf(const std::string &Head, const HeadRules &Rules = {}) {
    try {
        std::size_t Scanned = 0;
        const auto End = HeadEnd(Head, Scanned);
        if (End == std::string::npos)
            return 0;
        ParseHead(Head.substr(0, End), Rules);
        return 200;
    } catch (const FramingError &E) {
        return E.Status();
    }
}

// 200 when Body decodes to its end, else the status it is refused with (0: unfinished).
int BodyStatusOf(std::string Body) {
    try {
        ChunkedDecoder Decoder;
        std::string Data;
        Decoder.Feed(Body, Data);
        return Decoder.Done() ? 200 : 0;
    } catch (const FramingError &E) {
        return E.Status();
    }
}

// A head of exactly Size bytes, in fields of at most 4000 bytes.
std::string HeadOfSize(std::size_t Size) {
    std::string Head = "GET / HTTP/1.1\r\nHost: h\r\n";
    for (std::size_t Left = Size - Head.size() - 2; Left > 0; Left = Size - Head.size() - 2) {
        const std::size_t Value = Left >= 4010 ? 4000 : Left - 5;
        Head += "X: " + std::string(Value, 'v') + "\r\n";
    }
    return Head + "\r\n";
}

std::string Repeat(const std::string &Piece, std::size_t Times) {
    std::string Out;
    for (std::size_t I = 0; I < Times; ++I)
        Out += Piece;
    return Out;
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
    for (std::size_t I = 0; I < MaxFields; ++I)
        ManyFields += "X: y\r\n";
    const auto WithField = [](const std::string &Name, std::size_t ValueBytes) {
        return "GET / HTTP/1.1\r\nHost: h\r\n" + Name + ": " + std::string(ValueBytes, 'v') + "\r\n\r\n";
    };
    const auto WithTarget = [](std::size_t Bytes) {
        return "GET /" + std::string(Bytes - 1, 'p') + " HTTP/1.1\r\nHost: h\r\n\r\n";
    };
    struct Case {
        const char *Name;
        std::string Head;
        int Status;
    } Cases[] = {
        {"fields at the limit", ManyFields.substr(0, ManyFields.size() - 6) + "\r\n", 200},
        {"one field too many", ManyFields + "\r\n", 431},
        {"value at the limit", WithField("X", MaxValueBytes), 200},
        {"value too long", WithField("X", MaxValueBytes + 1), 431},
        {"name at the limit", WithField(std::string(MaxNameBytes, 'n'), 1), 200},
        {"name too long", WithField(std::string(MaxNameBytes + 1, 'n'), 1), 431},
        {"target at the limit", WithTarget(MaxTargetBytes), 200},
        {"target too long", WithTarget(MaxTargetBytes + 1), 414},
        {"request line too long", "GET /" + std::string(MaxHeadBytes - 100, 'p') + "\r\nHost: h\r\n\r\n", 414},
        {"head too large, unfinished", "GET / HTTP/1.1\r\nX: " + std::string(MaxHeadBytes, 'v'), 431},
        {"head at the limit, in one piece", HeadOfSize(MaxHeadBytes), 200},
        {"head one byte over, in one piece", HeadOfSize(MaxHeadBytes + 1), 431},
        {"leading empty lines count", Repeat("\r\n", MaxHeadBytes / 2) + "GET / HTTP/1.0\r\n\r\n", 431},
        {"leading empty lines within the limit", "\r\n\r\nGET / HTTP/1.0\r\n\r\n", 200},
        {"HTTP/1.0 needs no Host", "GET / HTTP/1.0\r\n\r\n", 200},
        {"HTTP/1.1 needs a Host", "GET / HTTP/1.1\r\n\r\n", 400},
        {"lower-case version", "GET / http/1.1\r\nHost: h\r\n\r\n", 400},
        {"two spaces", "GET  / HTTP/1.1\r\nHost: h\r\n\r\n", 400},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(StatusOf(C.Head), C.Status) << C.Name;
}

// "Host" is an authority without user information (RFC 9112 section 3.2).
TEST(HttpFraming, HostValues) {
    for (const auto &[Host, Status] :
         {std::pair{"example.com", 200}, std::pair{"example.com:8443", 200}, std::pair{"127.0.0.1:80", 200},
          std::pair{"[::1]:16051", 200}, std::pair{"[v1.x:y]", 200}, std::pair{"h%41:", 200},
          std::pair{"", 200}, std::pair{"x:abc", 400}, std::pair{"a b c", 400}, std::pair{"u@evil:80", 400},
          std::pair{"h:80:81", 400}, std::pair{"[::1", 400}, std::pair{"[::g]", 400}, std::pair{"h%4", 400},
          std::pair{"a/b", 400}}) {
        EXPECT_EQ(StatusOf(std::string("GET / HTTP/1.1\r\nHost: ") + Host + "\r\n\r\n"), Status) << Host;
    }
    // A listener that does not ask for a Host still checks one that is sent.
    const HeadRules NoHost{false};
    EXPECT_EQ(StatusOf("GET / HTTP/1.1\r\n\r\n", NoHost), 200);
    EXPECT_EQ(StatusOf("GET / HTTP/1.1\r\nHost: a b\r\n\r\n", NoHost), 400);
    EXPECT_EQ(StatusOf("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", NoHost), 400);
}

// Values the HTTP library would not read as sent (it decodes every "=?" as the start of
// an encoded word, and takes a byte 0xFF for the end of its input) are accepted, handed to
// it without those, and kept as sent; so are trailers.
TEST(HttpFraming, ValuesTheLibraryWouldAlterAreKeptAsSent) {
    struct Case {
        std::string Sent, HandedOn;
    } Cases[] = {
        {"=?UTF-8?B?eA0KU2V0LUNvb2tpZTogYT1i?=", "=_UTF-8?B?eA0KU2V0LUNvb2tpZTogYT1i?="},
        {"=?UTF-8?Q?x=0D=0ASet-Cookie:_a=3Db?=", "=_UTF-8?Q?x=0D=0ASet-Cookie:_a=3Db?="},
        {"a=?b=??", "a=_b=_?"},
        {"=?", "=_"},
        {"\xff", "_"},
        {"a\xff\xff=\xff?", "a__=_?"},
    };
    for (const auto &C : Cases) {
        const auto Head = ParseHead("GET / HTTP/1.1\r\nHost: h\r\nA: =b?\r\nX: " + C.Sent + "\r\n\r\n");
        EXPECT_EQ(Head.Canonical, "GET / HTTP/1.1\r\nHost: h\r\nA: =b?\r\nX: " + C.HandedOn + "\r\n\r\n");
        ASSERT_EQ(Head.AsSent.size(), 1U) << C.Sent;
        EXPECT_EQ(Head.AsSent[0].first, 2U);
        EXPECT_EQ(Head.AsSent[0].second, C.Sent);
        EXPECT_EQ(BodyStatusOf("0\r\nX: " + C.Sent + "\r\n\r\n"), 200) << "trailer " << C.Sent;
    }
}

// The library reads a head in pieces of 4092 bytes and ends it at a piece of two bytes:
// a line that leaves just its CR LF for the last piece gets one blank more, which the
// library skips, and reads back as the strict reading has it.
TEST(HttpFraming, LongLinesAreHandedOnWhole) {
    for (const std::size_t Line : {4094, 8186}) {
        const std::string Value(Line - 5, 'v'), Target(Line - 16, 'p');
        auto Head = ParseHead("GET / HTTP/1.1\r\nHost: h\r\nX: " + Value + "\r\n\r\n");
        EXPECT_NE(Head.Canonical.find("\r\nX:  v"), std::string::npos) << Line;
        std::string_view Name, Read;
        CanonicalReader Back(Head.Canonical);
        ASSERT_TRUE(Back.Next(Name, Read) && Back.Next(Name, Read));
        EXPECT_EQ(Read, Value);
        Head = ParseHead("GET /" + Target + " HTTP/1.1\r\nHost: h\r\n\r\n");
        EXPECT_EQ(Head.Canonical.substr(0, Line + 1), "GET /" + Target + " HTTP/1.1 \r\n") << Line;
        EXPECT_EQ(CanonicalReader(Head.Canonical).Version, "HTTP/1.1");
    }
}

// chunk-size [ chunk-ext ] CRLF, chunk-ext = *( BWS ";" BWS name [ BWS "=" BWS value ] ).
TEST(HttpFraming, ChunkSizeLines) {
    const std::string Long = ";n=" + std::string(MaxChunkLineBytes - 4, 'v');
    struct Case {
        std::string Line;
        int Status;
    } Cases[] = {
        {"1", 200},
        {"1;a", 200},
        {"1;a=b;c", 200},
        {"1 ; a = b", 200},
        {"1;a=\"q \\\" ;\"", 200},
        {"1;a=\"\"", 200},
        {"1" + Long, 200},
        {"1 ", 400},
        {"1\t", 400},
        {"1;a ", 400},
        {"1;", 400},
        {"1;;a", 400},
        {"1;=b", 400},
        {"1;a=", 400},
        {"1;a=b c", 400},
        {"1;a=\"open", 400},
        {"1;a=\"x\"y", 400},
        {"1;a@b", 400},
        {"1x", 400},
        {"1" + Long + "v", 400},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(BodyStatusOf(C.Line + "\r\nx\r\n0\r\n\r\n"), C.Status) << C.Line.substr(0, 40);
    // An unfinished line is refused as soon as it is too long, before its end arrives.
    EXPECT_EQ(BodyStatusOf("1" + Long + "\r"), 0);
    EXPECT_EQ(BodyStatusOf("1" + Long + "vv"), 400);
}

} // namespace
