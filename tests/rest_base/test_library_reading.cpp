// The HTTP library's reading of the heads the strict framing hands on, through the REST
// servers' own reader and the library's session over a loopback connection: what a handler
// sees is what was sent, and a reading that differs is told, naming where.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LibraryReading.h"
#include "framework/HttpFraming.h"

namespace {

using namespace zutest;
using Fields = std::vector<std::pair<std::string, std::string>>;

const std::string Next = "GET /next HTTP/1.1\r\nHost: n\r\n\r\n";

// The library reads a head in pieces of 4092 bytes and ends it at a piece of two bytes:
// every length of a line around those pieces, of a field and of the request line, with a
// request behind it.
TEST(LibraryReading, LinesOfEveryLengthAroundItsPiecesAreReadWhole) {
    for (const std::size_t Around : {4092, 8184}) {
        for (std::size_t Line = Around - 4; Line <= Around + 4; ++Line) {
            SCOPED_TRACE(Line);
            const std::string Value(Line - 5, 'v'), Target = "/" + std::string(Line - 16, 'p');
            auto Read =
                ReadThroughLibrary("GET / HTTP/1.1\r\nHost: h\r\nX: " + Value + "\r\nY: z\r\n\r\n" + Next);
            ASSERT_EQ(Read.size(), 2U);
            EXPECT_EQ(Read[0].Difference, "");
            EXPECT_EQ(Read[0].Fields, (Fields{{"Host", "h"}, {"X", Value}, {"Y", "z"}}));
            EXPECT_EQ(Read[1].Target, "/next");
            Read = ReadThroughLibrary("GET " + Target + " HTTP/1.1\r\nHost: h\r\n\r\n" + Next);
            ASSERT_EQ(Read.size(), 2U);
            EXPECT_EQ(Read[0].Difference, "");
            EXPECT_EQ(Read[0].Target, Target);
            EXPECT_EQ(Read[0].Version, "HTTP/1.1");
            EXPECT_EQ(Read[1].Target, "/next");
        }
    }
}

// Values with bytes the library would not read as sent reach a handler as sent, in the
// library's order (the fields of one name together).
TEST(LibraryReading, ValuesReachHandlersAsSent) {
    const auto Read =
        ReadThroughLibrary("POST / HTTP/1.1\r\nHost: h\r\nX: \xff\r\nOrigin: =?UTF-8?B?aHR0cHM6Ly9ldmls?=\r\n"
                           "Referer: https://ui.example/search?q=?&next=/a\r\nx: a\xff"
                           "b=?\r\nContent-Length: 3\r\n\r\nabc" +
                           Next);
    ASSERT_EQ(Read.size(), 2U);
    EXPECT_EQ(Read[0].Difference, "");
    EXPECT_EQ(Read[0].Fields, (Fields{{"Host", "h"},
                                      {"X", "\xff"},
                                      {"x", "a\xff"
                                            "b=?"},
                                      {"Origin", "=?UTF-8?B?aHR0cHM6Ly9ldmls?="},
                                      {"Referer", "https://ui.example/search?q=?&next=/a"},
                                      {"Content-Length", "3"}}));
    EXPECT_EQ(Read[0].Body, "abc");
    EXPECT_EQ(Read[1].Target, "/next");
}

// A library that read the head otherwise, shown by handing it another one.
TEST(LibraryReading, ADifferentReadingNamesWhereItDiffers) {
    const std::string Head = "GET /a HTTP/1.1\r\nHost: h\r\nX: 1\r\nY: 2\r\n\r\n";
    const auto Replace = [](std::string From, std::string To) {
        return [From, To](Tarvelo::HttpFraming::RequestHead &H) {
            H.Canonical.replace(H.Canonical.find(From), From.size(), To);
        };
    };
    struct Case {
        const char *Name;
        HeadChange Change;
        std::string Difference;
    } Cases[] = {
        {"another method", Replace("GET", "PUT"), "the method"},
        {"another target", Replace("/a", "/b"), "the target"},
        {"another version", Replace("HTTP/1.1", "HTTP/1.0"), "the version"},
        {"another value", Replace("X: 1", "X: 9"), "field 2 (\"X\")"},
        {"another name", Replace("Y: 2", "Z: 2"), "field 3 (\"Y\")"},
        {"a field missing", Replace("Y: 2\r\n", ""), "field 3 (\"Y\", missing)"},
        {"a field more", Replace("Y: 2\r\n", "Y: 2\r\nZ: 3\r\n"), "field 4 (none expected)"},
        {"the head ended early", Replace("X: 1\r\n", "X: 1\r\n\r\n"), "the end of the head"},
        {"a byte 0xFF handed on", Replace("X: 1", "X: 1\xff"), "the end of the head"},
    };
    for (const auto &C : Cases) {
        const auto Read = ReadThroughLibrary(Head + Next, {}, C.Change);
        ASSERT_EQ(Read.size(), 1U) << C.Name << ": nothing is read after a difference";
        EXPECT_EQ(Read[0].Difference, C.Difference) << C.Name;
    }
}

} // namespace
