// Black-box tests of how the daemon frames requests and replies, over raw sockets on
// both REST servers and the health check: the body limit, bodies left unparsed, replies
// to HTTP/1.0 and "Connection: close" clients, malformed "Content-Length" values, the
// "Origin" and preflight echoes, the limits on heads, fields and targets, field values
// read as sent, bytes the HTTP library would read otherwise, "Host", kept connections and
// error bodies; the same framing over TLS.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Poco/Net/Context.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/SecureStreamSocket.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/String.h"
#include "Poco/Timestamp.h"

#include "RawHttpConnection.h"
#include "TestSupport.h"
#include "framework/utils.h"

using namespace zutest;

namespace {

// Starts real daemons and talks to them in raw bytes, so that status, headers and the fate of the
// connection can be checked apart. The helpers at the top build bodies and ambiguous requests; the
// plain fixture shares one daemon among its tests, while the TLS fixture starts one for each test.
// A test usually sends a head with or without a body, reads one reply, then asks whether the
// server closed. The last test runs a daemon of its own because it changes the configuration while
// the daemon is running.
constexpr std::size_t Limit = 65536; // "tarvelo.restapi.maxbody" of these daemons
// A server that closes does so right after its reply; one that is still open after this keeps it.
const Poco::Timespan KeptOpen(0, 300000);

// Cuts the body into chunks of at most 4096 bytes, each headed by its size in hexadecimal. A body
// of 65537 bytes becomes sixteen chunks marked 1000 and one marked 1; an empty body leaves just
// the closing chunk.
std::string Chunked(const std::string &Body) {
    std::string Text;
    for (std::size_t Pos = 0; Pos < Body.size(); Pos += 4096) {
        const auto Piece = Body.substr(Pos, 4096);
        Text += fmt::format("{:x}\r\n", Piece.size()) + Piece + "\r\n";
    }
    return Text + "0\r\n\r\n";
}

// A JSON object of exactly Size bytes that names a system command.
std::string CommandOfSize(std::size_t Size) {
    const std::string Start = R"({"command":"getsubsystemnames","pad":")", End = R"("})";
    // The fixed text takes 38 + 2 = 40 bytes, so a Size of 100 gets 60 letters of padding. Size
    // must be at least 40, because the unsigned subtraction would otherwise wrap round to a huge
    // count.
    return Start + std::string(Size - Start.size() - End.size(), 'x') + End;
}

// Requests a front proxy could frame differently from the server, each carrying a second
// request in what the proxy takes for its body. Each gets one reply and a closed connection;
// the hidden request is never answered.
struct SmuggleCase {
    const char *Name;
    std::string Head; // after the request line and Host
    std::string Body;
    int Status;
    const char *Version = "HTTP/1.1";
    const char *HostLine = "Host: 127.0.0.1\r\n";
};

std::vector<SmuggleCase> SmuggleCases(const std::string &Hidden) {
    const auto Len = [](const std::string &B) { return std::to_string(B.size()); };
    const std::string Ended = "0\r\n\r\n" + Hidden;
    return {
        {"length and chunked", "Content-Length: " + Len(Ended) + "\r\nTransfer-Encoding: chunked\r\n", Ended,
         400},
        {"two lengths", "Content-Length: 0\r\nContent-Length: " + Len(Hidden) + "\r\n", Hidden, 400},
        {"blank before the colon", "Transfer-Encoding : chunked\r\n", Ended, 400},
        {"line without a colon", "X-No-Colon\r\n", Hidden, 400},
        {"NUL in a value", std::string("X-Value: a\0b\r\n", 14), Hidden, 400},
        {"control character in a value", "X-Value: a\x01z\r\n", Hidden, 400},
        {"folded line", "X-Value: a\r\n b\r\n", Hidden, 400},
        {"bare LF", "X-Value: a\nX-Other: b\r\n", Hidden, 400},
        {"two hosts", "Host: other\r\n", Hidden, 400},
        {"coding not ending in chunked", "Transfer-Encoding: xchunked\r\n", Ended, 400},
        {"gzip", "Transfer-Encoding: gzip\r\n", Ended, 400},
        {"gzip then chunked", "Transfer-Encoding: gzip, chunked\r\n", Ended, 501},
        {"chunked in HTTP/1.0", "Transfer-Encoding: chunked\r\n", Ended, 400, "HTTP/1.0"},
        {"unknown version", "", Hidden, 505, "HTTP/9.9"},
        {"size not hexadecimal", "Transfer-Encoding: chunked\r\n", "zz\r\nab\r\n" + Ended, 400},
        {"chunk longer than its size", "Transfer-Encoding: chunked\r\n", "2\r\nabcd\r\n" + Ended, 400},
        {"no CRLF after a chunk", "Transfer-Encoding: chunked\r\n", "2\r\nab" + Ended, 400},
        {"size beyond 64 bits", "Transfer-Encoding: chunked\r\n", "10000000000000002\r\nab\r\n" + Ended, 400},
        {"blank after a chunk size", "Transfer-Encoding: chunked\r\n", "2 \r\nab\r\n" + Ended, 400},
        {"malformed chunk extension", "Transfer-Encoding: chunked\r\n", "2;a b\r\nab\r\n" + Ended, 400},
        {"chunk-size line too long", "Transfer-Encoding: chunked\r\n",
         "2;" + std::string(4200, 'e') + "\r\nab\r\n" + Ended, 400},
        {"Host with a port that is not a number", "", Hidden, 400, "HTTP/1.1", "Host: x:abc\r\n"},
        {"Host with blanks", "", Hidden, 400, "HTTP/1.1", "Host: a b c\r\n"},
        {"Host with user information", "", Hidden, 400, "HTTP/1.1", "Host: u@evil:80\r\n"},
    };
}

std::string SmuggleRequest(const SmuggleCase &C, const std::string &Path) {
    return "POST " + Path + " " + C.Version + "\r\n" + C.HostLine + C.Head + "\r\n" + C.Body;
}

// Preflights whose "Access-Control-Request-Headers" would, decoded, add a header or a whole
// second response to the reply: the handler sees the text as sent, and echoes it as one header.
struct PreflightCase {
    const char *Name;
    std::string Asked;
    int Status;
    const char *Allowed; // the "Access-Control-Allow-Headers" of the reply; null: none
};

const PreflightCase PreflightCases[] = {
    {"B-encoded second response", "=?UTF-8?B?eA0KDQpIVFRQLzEuMSAyMDAgT0sNCkNvbnRlbnQtTGVuZ3RoOiAwDQoNCg==?=",
     200, "=?UTF-8?B?eA0KDQpIVFRQLzEuMSAyMDAgT0sNCkNvbnRlbnQtTGVuZ3RoOiAwDQoNCg==?="},
    {"B-encoded Set-Cookie", "=?UTF-8?B?eA0KU2V0LUNvb2tpZTogc2Vzc2lvbj1zdG9sZW4=?=", 200,
     "=?UTF-8?B?eA0KU2V0LUNvb2tpZTogc2Vzc2lvbj1zdG9sZW4=?="},
    {"Q-encoded Set-Cookie", "=?UTF-8?Q?x=0D=0ASet-Cookie:_session=3Dstolen?=", 200,
     "=?UTF-8?Q?x=0D=0ASet-Cookie:_session=3Dstolen?="},
    {"tab", "X-A,\tX-B", 200, nullptr},
    {"plain list", "X-Custom, Content-Type", 200, "X-Custom, Content-Type"},
};

// A connection the server ends while the client's pipeline still comes in: at the 1000th
// request, or at a request of the client's own that says "close", with many more behind
// either. A slow reader with a small receive buffer, which keeps most replies on their way
// when the server closes, gets every reply up to that one and then the end of the stream:
// never a reset, which would throw away the replies still on their way.
void ExpectEveryReplyBeforeTheClose(int Port, const Poco::Net::Context::Ptr &Tls = nullptr) {
    constexpr int Pipelined = 1600;
    struct Case {
        const char *Name;
        int CloseAt; // the request that says "close", 0 for none
        int Replies;
    } Cases[] = {{"the 1000th request", 0, 1000}, {"the client's own close", 300, 300}};
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        RawConnection C(Port, Tls, 4096);
        C.SetSendBuffer(1 << 20);
        std::string Pipeline;
        for (int I = 1; I <= Pipelined; ++I)
            Pipeline +=
                RequestHead("GET", "/api/v1/hello", "HTTP/1.1",
                            I == Case.CloseAt ? std::map<std::string, std::string>{{"Connection", "close"}}
                                              : std::map<std::string, std::string>{});
        C.Send(Pipeline);
        C.ReadSlowly(1024, Poco::Timespan(0, 1000));
        int Replies = 0;
        RawReply Last;
        for (RawReply R; (R = C.Read()).Status != 0; ++Replies)
            Last = R;
        EXPECT_EQ(Replies, Case.Replies);
        EXPECT_EQ(Last.Status, 200);
        EXPECT_EQ(Last.Header("Connection"), "close");
        EXPECT_EQ(C.HowItEnds(), "end of stream");
    }
}

// Sends each preflight on its own connection of Port and checks its one reply.
void ExpectPreflightsUnsplit(int Port, const Poco::Net::Context::Ptr &Tls = nullptr) {
    for (const auto &C : PreflightCases) {
        SCOPED_TRACE(C.Name);
        RawConnection Conn(Port, Tls);
        Conn.Send(RequestHead("OPTIONS", "/api/v1/hello", "HTTP/1.1",
                              {{"Origin", "https://ui.example"}, {"Access-Control-Request-Headers", C.Asked}}));
        auto R = Conn.Read();
        EXPECT_EQ(R.Status, C.Status);
        EXPECT_FALSE(R.Has("Set-Cookie"));
        if (C.Allowed != nullptr)
            EXPECT_EQ(R.Header("Access-Control-Allow-Headers"), C.Allowed);
        else
            EXPECT_FALSE(R.Has("Access-Control-Allow-Headers"));
        if (C.Status != 200)
            EXPECT_TRUE(Conn.ClosedByServer()) << "no second response";
        else
            EXPECT_FALSE(Conn.ClosedByServer(KeptOpen)) << "no second response";
    }
}

// Bytes that the HTTP library would read otherwise than the strict reading (it takes a
// byte 0xFF for the end of its input, and decodes encoded words), each followed on the
// same connection by a second request with an Origin of its own. That one is answered as
// itself, or the connection closes after a 400: no reply is made from the first request's
// lines, nor from a request hidden in its body.
struct DesyncRow {
    const char *Name;
    std::string Lines; // fields after the request line, "Host" and the caller's fields
    std::string Body;
};

std::vector<DesyncRow> DesyncRows() {
    const std::string Inner = "GET /api/v1/hello?inner HTTP/1.1\r\nHost: b\r\n\r\n";
    const std::string Chunked = "Transfer-Encoding: chunked\r\n";
    return {
        {"0xFF before CR LF",
         "X: \xff\r\nOPTIONS: /api/v1/hello?smuggled HTTP/1.1\r\nOrigin: http://evil.example\r\n", ""},
        {"0xFF inside a value", "X: a\xff b\r\nOrigin: http://evil.example\r\n", ""},
        {"0xFF hiding a length", "X: \xff\r\nContent-Length: " + std::to_string(Inner.size()) + "\r\n", Inner},
        {"0xFF in a trailer", Chunked, "3\r\nabc\r\n0\r\nX: \xff\r\nOPTIONS: /smuggled HTTP/1.1\r\n\r\n"},
        {"0xFF in a chunk extension", Chunked, "3;a=\"\xff\"\r\nabc\r\n0\r\n\r\n"},
        {"encoded CR LF", "X: =?UTF-8?B?eA0KDQo=?=\r\nOrigin: =?UTF-8?B?eA0KDQo=?=\r\n", ""},
        {"encoded 100-continue", "Expect: =?UTF-8?Q?100-continue?=\r\n", ""},
        {"encoded Connection: close", "Connection: =?UTF-8?Q?close?=\r\n", ""},
    };
}

void ExpectSecondRequestAnsweredAsItself(int Port, const std::string &Path,
                                         const std::map<std::string, std::string> &Caller,
                                         const Poco::Net::Context::Ptr &Tls = nullptr) {
    std::string CallerLines;
    for (const auto &[Name, Value] : Caller)
        CallerLines += Name + ": " + Value + "\r\n";
    auto Second = Caller;
    Second["Origin"] = "http://victim-two";
    for (const auto &Row : DesyncRows()) {
        SCOPED_TRACE(Row.Name);
        RawConnection C(Port, Tls);
        C.Send("GET " + Path + " HTTP/1.1\r\nHost: a\r\n" + CallerLines + Row.Lines + "\r\n" + Row.Body +
               RequestHead("GET", Path, "HTTP/1.1", Second));
        const auto First = C.Read();
        ASSERT_NE(First.Status, 0);
        EXPECT_NE(First.Status, 100) << "an encoded Expect asks for nothing";
        if (First.Status == 400) {
            EXPECT_TRUE(C.ClosedByServer());
            continue;
        }
        EXPECT_EQ(First.Status, 200) << First.Body;
        const auto Reply = C.Read();
        EXPECT_EQ(Reply.Status, 200) << Reply.Body;
        EXPECT_EQ(Reply.Header("Access-Control-Allow-Origin"), "http://victim-two");
        for (const auto &R : {First, Reply})
            EXPECT_EQ(R.Body.find("OPTIONS"), std::string::npos) << R.Body;
        EXPECT_FALSE(C.ClosedByServer(KeptOpen)) << "no third reply, and the connection kept";
    }
}

// Field values reach the handlers exactly as sent, "=?" and encoded words included: the
// echo of "Origin" shows it.
void ExpectValuesAsSent(int Port, const std::string &Path, const std::map<std::string, std::string> &Caller,
                        const Poco::Net::Context::Ptr &Tls = nullptr) {
    for (const std::string Origin : {"http://a.example/?x=?y", "=?UTF-8?B?aHR0cHM6Ly9ldmls?=", "=?",
                                     "http://a.example/=?UTF-8?Q?=0D=0AX:_y?="}) {
        for (const std::string Method : {"GET", "OPTIONS"}) {
            SCOPED_TRACE(Method + " " + Origin);
            auto Headers = Caller;
            Headers["Origin"] = Origin;
            Headers["Referer"] = "https://ui.example/search?q=?&next=/a";
            Headers["Cookie"] = "q=?";
            RawConnection C(Port, Tls);
            C.Send(RequestHead(Method, Path, "HTTP/1.1", Headers));
            const auto R = C.Read();
            EXPECT_EQ(R.Status, 200) << R.Body;
            EXPECT_EQ(R.Header("Access-Control-Allow-Origin"), Origin);
            EXPECT_FALSE(R.Has("X"));
        }
    }
}

// Field values up to 8192 bytes (names up to 256) and targets up to 16384 bytes are read;
// longer ones get 431 and 414, and the connection closes.
void ExpectLineLimits(int Port, const std::string &Path, const std::map<std::string, std::string> &Caller,
                      const Poco::Net::Context::Ptr &Tls = nullptr) {
    const auto Query = [&Path](std::size_t Bytes) {
        return Path + (Path.find('?') == std::string::npos ? "?" : "&") +
               "q=" + std::string(Bytes - Path.size() - 3, 'q');
    };
    struct Case {
        const char *Name;
        std::string Target, Field, Value;
        int Status;
    } Cases[] = {
        {"7000-byte cookie", Path, "Cookie", "a=" + std::string(6998, 'c'), 200},
        {"value at the limit", Path, "X-Value", std::string(8192, 'v'), 200},
        {"value over the limit", Path, "X-Value", std::string(8193, 'v'), 431},
        {"name at the limit", Path, std::string(256, 'n'), "v", 200},
        {"name over the limit", Path, std::string(257, 'n'), "v", 431},
        {"5000-byte query", Query(5000), "X-Value", "v", 200},
        {"target at the limit", Query(16384), "X-Value", "v", 200},
        {"target over the limit", Query(16385), "X-Value", "v", 414},
        // Lines the library reads in pieces, the last of them just their CR LF.
        {"value line of 4094 bytes", Path, "X-Value", std::string(4094 - 11, 'v'), 200},
        {"value line of 8186 bytes", Path, "X-Value", std::string(8186 - 11, 'v'), 200},
        {"request line of 4094 bytes", Query(4094 - 15), "X-Value", "v", 200},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Headers = Caller;
        Headers[C.Field] = C.Value;
        RawConnection Conn(Port, Tls);
        Conn.Send(RequestHead("GET", C.Target, "HTTP/1.1", Headers) +
                  RequestHead("GET", Path, "HTTP/1.1", Caller));
        EXPECT_EQ(Conn.Read().Status, C.Status);
        if (C.Status == 200)
            EXPECT_EQ(Conn.Read().Status, 200) << "the next request is read as itself";
        else
            EXPECT_TRUE(Conn.ClosedByServer());
    }
}

class RequestFraming : public ::testing::Test {
  protected:
    // Static because all tests of the suite share one daemon. A test must leave it running and its
    // configuration unchanged for those that follow.
    static inline TempDir *Dir = nullptr;
    static inline DaemonProcess *Daemon = nullptr;
    static inline int PublicPort = 0, InternalPort = 0, HealthPort = 0;
    static inline std::string InternalKey;

    static void SetUpTestSuite() {
        Dir = new TempDir("zu_framing");
        auto P = BaseProperties(Dir->Path());
        // The ports are taken from the properties the daemon will read, so test and daemon agree
        // on them.
        PublicPort = std::stoi(P["tarvelo.restapi.host.0.port"]);
        InternalPort = std::stoi(P["tarvelo.internal.restapi.host.0.port"]);
        HealthPort = FreePort();
        P["alb.enable"] = "true";
        P["alb.port"] = std::to_string(HealthPort);
        P["tarvelo.restapi.maxbody"] = std::to_string(Limit);
        // The internal server accepts a caller whose key is the hash of the public address. It
        // must come from the same property the daemon is given; any other key gets 403.
        InternalKey = Tarvelo::Utils::ComputeHash(P["tarvelo.system.uri.public"]);
        // Written once all properties are set and before the start.
        WriteProperties(Dir->Path() + "/zu_greeter.properties", P);
        Daemon = new DaemonProcess;
        Daemon->Start({}, ConfigAndRootEnv(Dir->Path()), Dir->Path());
        ASSERT_TRUE(Daemon->WaitForOutput("System ID set to")) << Daemon->Output();
        // The log line does not prove that each port answers, so all three are tried before a test
        // runs.
        for (int Port : {PublicPort, InternalPort, HealthPort})
            ASSERT_TRUE(WaitForHttp(Port)) << Daemon->Output();
    }
    static void TearDownTestSuite() {
        // The pointer is still null if the setup ended before creating the daemon. The daemon is
        // stopped before its directory is removed, and exit code 0 is part of what is tested.
        if (Daemon != nullptr)
            EXPECT_EQ(Daemon->Terminate(), 0);
        delete Daemon;
        delete Dir;
    }

    // Takes the headers by value and adds the two that identify an internal caller, overwriting
    // any the caller passed under those names.
    static std::map<std::string, std::string> Internal(std::map<std::string, std::string> H = {}) {
        H["X-API-KEY"] = InternalKey;
        H["X-INTERNAL-NAME"] = "https://peer.test:17001";
        return H;
    }

    // Sends Head and Body on a fresh connection and reads one reply.
    static RawReply Exchange(int Port, const std::string &Head, const std::string &Body, bool &Closed) {
        RawConnection C(Port);
        C.Send(Head + Body);
        auto R = C.Read();
        // Asked only after the reply has been read, since the server answers first and closes
        // afterwards.
        Closed = C.ClosedByServer();
        return R;
    }
};

TEST_F(RequestFraming, BodiesOverTheLimitGet413AndAClosedConnection) {
    // The refusal comes before the body is read: only the head is sent.
    for (int Port : {PublicPort, InternalPort}) {
        for (std::size_t Size : {Limit + 1, std::size_t{10} * 1024 * 1024 * 1024}) {
            SCOPED_TRACE(fmt::format("port {} size {}", Port, Size));
            RawConnection C(Port);
            C.Send(RequestHead(
                "POST", "/api/v1/system", "HTTP/1.1",
                Internal({{"Content-Type", "application/json"}, {"Content-Length", std::to_string(Size)}})));
            auto R = C.Read();
            EXPECT_EQ(R.Status, 413);
            EXPECT_EQ(R.Header("Connection"), "close");
            EXPECT_NE(R.Body.find(R"("ErrorCode":413)"), std::string::npos) << R.Body;
            EXPECT_NE(R.Body.find("1155: Request body too large. (more than 65536 bytes)"), std::string::npos)
                << R.Body;
            EXPECT_TRUE(C.ClosedByServer());
        }
    }
    // A chunked body is counted as it arrives, whether or not its handler would read it.
    for (const std::string Path : {"/api/v1/system", "/api/v1/hello"}) {
        SCOPED_TRACE(Path);
        bool Closed = false;
        auto R = Exchange(
            InternalPort,
            RequestHead("POST", Path, "HTTP/1.1",
                        Internal({{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}})),
            Chunked(CommandOfSize(Limit + 1)), Closed);
        EXPECT_EQ(R.Status, 413);
        EXPECT_EQ(R.Header("Connection"), "close");
        EXPECT_TRUE(Closed);
    }
}

TEST_F(RequestFraming, BodyAtTheLimitIsServedAndTheConnectionKept) {
    RawConnection C(InternalPort);
    // A second round on the same connection shows that the first body was consumed to its last
    // byte.
    for (int Round = 0; Round < 2; ++Round) {
        C.Send(RequestHead("POST", "/api/v1/system", "HTTP/1.1",
                           Internal({{"Content-Type", "application/json"},
                                     {"Content-Length", std::to_string(Limit)}})) +
               CommandOfSize(Limit));
        auto R = C.Read();
        EXPECT_EQ(R.Status, 200) << R.Body;
        // A subsystem name in the reply proves that the full body was parsed as the command, not
        // just let through.
        EXPECT_NE(R.Body.find("restapi_extserver"), std::string::npos) << R.Body;
        EXPECT_EQ(R.Header("Transfer-Encoding"), "chunked");
    }
    // A chunked body within the limit is read and dropped: the next request follows.
    C.Send(RequestHead("GET", "/api/v1/hello", "HTTP/1.1", {{"Transfer-Encoding", "chunked"}}) +
           Chunked(std::string(Limit, 'x')) + RequestHead("GET", "/api/v1/hello", "HTTP/1.1", {}));
    // These 65536 bytes went out in sixteen chunks and are accepted, so the size lines between
    // chunks do not count towards the limit.
    EXPECT_EQ(C.Read().Status, 200);
    EXPECT_EQ(C.Read().Status, 200);
    // Waits the 0.3 seconds of KeptOpen for a close that must not come.
    EXPECT_FALSE(C.ClosedByServer(KeptOpen));
}

TEST_F(RequestFraming, BodiesAreParsedOnlyForCallersThatPassed) {
    const std::map<std::string, std::string> Json{{"Content-Type", "application/json"}};
    // Copies the common headers for each row, so that the keys do not mix.
    auto WithKey = [&Json](const std::string &Key) {
        auto H = Json;
        H["X-API-KEY"] = Key;
        H["X-INTERNAL-NAME"] = "peer";
        return H;
    };
    struct Case {
        const char *Name;
        int Port;
        std::map<std::string, std::string> Headers;
        int Status;
        // A fragment of the reply. The comma after the number keeps code 8 from matching 80 or 13
        // from matching 130.
        const char *Code;
    } Cases[] = {
        {"wrong internal key", InternalPort, WithKey("wrong"), 403, R"("ErrorCode":8,)"},
        {"no security service", PublicPort, Json, 403, R"("ErrorCode":13,)"},
        {"authorised caller", InternalPort, WithKey(InternalKey), 400, "1002: Internal error"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The broken body works as a probe: the parser's 400 appears only if the body was parsed,
        // so a 403 shows that the caller was turned away first.
        auto R = HttpRequest("POST", C.Port, "/api/v1/system", C.Headers, "{broken");
        EXPECT_EQ(R.Status, C.Status);
        EXPECT_NE(R.Body.find(C.Code), std::string::npos) << R.Body;
    }
    // The greeting never reads its body; what it left is drained, not read as a request.
    RawConnection Conn(PublicPort);
    // Taken as a request, this DELETE would put its own reply between the two greetings. As a body
    // of declared length it must vanish.
    const std::string Smuggled = RequestHead("DELETE", "/api/v1/nothing", "HTTP/1.1", {});
    Conn.Send(RequestHead("GET", "/api/v1/hello", "HTTP/1.1",
                          {{"Content-Type", "application/json"},
                           {"Content-Length", std::to_string(Smuggled.size())}}) +
              Smuggled + RequestHead("GET", "/api/v1/hello", "HTTP/1.1", {}));
    for (int Reply = 0; Reply < 2; ++Reply) {
        auto R = Conn.Read();
        EXPECT_EQ(R.Status, 200) << Reply;
        EXPECT_NE(R.Body.find("World!"), std::string::npos) << R.Body;
    }
    EXPECT_FALSE(Conn.ClosedByServer(KeptOpen)) << "exactly two replies, and the connection kept";
}

TEST_F(RequestFraming, RequestsFramedAmbiguouslyGetOneReplyAndAClosedConnection) {
    for (int Port : {PublicPort, HealthPort}) {
        const std::string Path = Port == HealthPort ? "/" : "/api/v1/hello";
        for (const auto &C : SmuggleCases(RequestHead("GET", Path, "HTTP/1.1", {}))) {
            // The health check reads "=?" as it was sent (tests/alb).
            if (Port == HealthPort && C.Head.find("=?") != std::string::npos)
                continue;
            SCOPED_TRACE(fmt::format("port {}: {}", Port == HealthPort ? "health check" : "public", C.Name));
            bool Closed = false;
            auto R = Exchange(Port, SmuggleRequest(C, Path), "", Closed);
            EXPECT_EQ(R.Status, C.Status);
            EXPECT_EQ(Poco::toLower(R.Header("Connection")), "close");
            EXPECT_TRUE(Closed) << "no second reply, and the connection closed";
        }
    }
    // Refusals are answers, not faults for the thread error handler.
    EXPECT_TRUE(LinesContaining(Daemon->Output(), "thr_name=").empty()) << Daemon->Output();
}

TEST_F(RequestFraming, PipelinedRequestsAndValidChunksAreServed) {
    for (int Port : {PublicPort, HealthPort}) {
        SCOPED_TRACE(Port);
        const std::string Path = Port == HealthPort ? "/" : "/api/v1/hello";
        RawConnection C(Port);
        // Chunks with an extension and a trailer field, then two plain requests, all at once.
        C.Send(RequestHead("GET", Path, "HTTP/1.1", {{"Transfer-Encoding", "chunked"}}) +
               "3;name=value\r\nabc\r\n0\r\nX-Trailer: t\r\n\r\n" + RequestHead("GET", Path, "HTTP/1.1", {}) +
               RequestHead("GET", Path, "HTTP/1.1", {}));
        // Three replies in step mean that the extension and the trailer were consumed with the
        // first request. A left-over "X-Trailer: t" would be read as the start of the second one.
        for (int Reply = 0; Reply < 3; ++Reply)
            EXPECT_EQ(C.Read().Status, 200) << Reply;
        EXPECT_FALSE(C.ClosedByServer(KeptOpen));
    }
}

// The health check counts a body against the limit as the REST servers do: 413 and a closed
// connection, at once, with nothing behind the body read as another request.
TEST_F(RequestFraming, HealthCheckRefusesBodiesOverTheLimit) {
    const std::string TooLong = Chunked(std::string(Limit + 1, 'x'));
    const std::string Length = std::to_string(Limit + 1);
    struct Case {
        const char *Name;
        std::map<std::string, std::string> Headers;
        std::string Body;
    } Cases[] = {
        {"chunked", {{"Transfer-Encoding", "chunked"}}, TooLong},
        {"chunked, a request behind",
         {{"Transfer-Encoding", "chunked"}},
         TooLong + "GET / HTTP/1.1\nHost: a\r\nHost: b\r\n\r\n" + RequestHead("GET", "/", "HTTP/1.1", {})},
        {"length", {{"Content-Length", Length}}, ""},
        {"length, expecting 100-continue", {{"Content-Length", Length}, {"Expect", "100-continue"}}, ""},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        RawConnection Conn(HealthPort);
        Conn.Send(RequestHead("POST", "/", "HTTP/1.1", C.Headers) + C.Body);
        const auto R = Conn.Read();
        EXPECT_EQ(R.Status, 413);
        EXPECT_EQ(Poco::toLower(R.Header("Connection")), "close");
        EXPECT_TRUE(Conn.ClosedByServer()) << "no second reply, and the connection closed";
    }
}

// A body that ends before its last byte (the client closes its sending side) is a failed
// request: its handler's read fails, it is not answered as if complete, and the connection
// closes.
TEST_F(RequestFraming, BodiesCutShortFailAndCloseTheConnection) {
    const auto Command = CommandOfSize(200);
    const auto Unfinished = [](const std::string &Body) {
        const auto All = Chunked(Body);
        return All.substr(0, All.size() - 5); // without the last chunk
    };
    const auto Json = [](const char *Framing, const std::string &Value) {
        return Internal({{"Content-Type", "application/json"}, {Framing, Value}});
    };
    struct Case {
        const char *Name;
        int Port;
        std::string Path;
        std::map<std::string, std::string> Headers;
        std::string Sent;
    } Cases[] = {
        {"internal, length", InternalPort, "/api/v1/system", Json("Content-Length", "200"),
         Command.substr(0, 150)},
        {"internal, chunked", InternalPort, "/api/v1/system", Json("Transfer-Encoding", "chunked"),
         Unfinished(Command)},
        {"health check, length", HealthPort, "/", {{"Content-Length", "100"}}, std::string(50, 'x')},
        {"health check, chunked", HealthPort, "/", {{"Transfer-Encoding", "chunked"}}, "5\r\nabcde\r\n"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        RawConnection Conn(C.Port);
        Conn.Send(RequestHead("POST", C.Path, "HTTP/1.1", C.Headers) + C.Sent);
        Conn.CloseSending();
        EXPECT_EQ(Conn.Read().Status, 400);
        EXPECT_TRUE(Conn.ClosedByServer());
    }
    EXPECT_TRUE(Eventually([] {
        return LinesContaining(Daemon->Output(), "body ended before its last byte").size() >= 4;
    })) << Daemon->Output();
}

// The limit refuses a declared length before the client is asked for the body.
TEST_F(RequestFraming, ExpectContinueOverTheLimitGets413First) {
    for (int Port : {PublicPort, InternalPort}) {
        SCOPED_TRACE(Port);
        RawConnection C(Port);
        C.Send(RequestHead("POST", "/api/v1/system", "HTTP/1.1",
                           Internal({{"Content-Type", "application/json"},
                                     {"Content-Length", std::to_string(Limit + 1)},
                                     {"Expect", "100-continue"}})));
        // The first reply read must be the 413. An interim 100 sent before it would be read here
        // instead and fail the test.
        EXPECT_EQ(C.Read().Status, 413);
        EXPECT_TRUE(C.ClosedByServer());
    }
    // Within the limit the client is asked for its body and served.
    RawConnection C(InternalPort);
    const auto Body = CommandOfSize(100);
    C.Send(RequestHead("POST", "/api/v1/system", "HTTP/1.1",
                       Internal({{"Content-Type", "application/json"},
                                 {"Content-Length", std::to_string(Body.size())},
                                 {"Expect", "100-continue"}})));
    // The body goes out only after the 100 has arrived, so a server that waited silently for the
    // body would be noticed here.
    EXPECT_EQ(C.Read().Status, 100);
    C.Send(Body);
    EXPECT_EQ(C.Read().Status, 200);
}

// HTTP/1.0 without keep-alive and "Connection: close" get a length, "close" and the end
// of the connection; an HTTP/1.0 keep-alive client gets a length and keeps its connection.
TEST_F(RequestFraming, RepliesFollowTheVersionAndConnectionHeader) {
    // Each target is tried with each variant, twelve exchanges in all. Plain HTTP/1.1 is left out
    // because it gets a chunked reply, as the test of a body at the limit shows.
    struct Target {
        const char *Name;
        int Port;
        std::string Path;
        std::map<std::string, std::string> Headers;
    };
    const Target Targets[] = {{"public", PublicPort, "/api/v1/hello", {}},
                              {"internal", InternalPort, "/api/v1/system?command=info", Internal()},
                              {"preflight", PublicPort, "/api/v1/hello", {}},
                              {"health check", HealthPort, "/", {}}};
    struct Variant {
        const char *Version;
        const char *Connection;
        bool KeepsConnection;
    } Variants[] = {
        {"HTTP/1.0", nullptr, false}, {"HTTP/1.1", "close", false}, {"HTTP/1.0", "Keep-Alive", true}};
    for (const auto &T : Targets) {
        for (const auto &V : Variants) {
            SCOPED_TRACE(fmt::format("{} {} {}", T.Name, V.Version, V.Connection ? V.Connection : "-"));
            auto Headers = T.Headers;
            if (V.Connection != nullptr)
                Headers["Connection"] = V.Connection;
            // The preflight target has the same port and path as the public one; only its name
            // selects OPTIONS.
            const std::string Method = std::string(T.Name) == "preflight" ? "OPTIONS" : "GET";
            RawConnection C(T.Port);
            C.Send(RequestHead(Method, T.Path, V.Version, Headers));
            auto R = C.Read();
            EXPECT_EQ(R.Status, 200);
            // An HTTP/1.0 client need not understand chunks, so the length has to mark the end of
            // the body.
            EXPECT_FALSE(R.Has("Transfer-Encoding"));
            // Ends the test here if the length is missing, because the next line converts it to a
            // number.
            ASSERT_TRUE(R.Has("Content-Length"));
            EXPECT_EQ(std::stoul(R.Header("Content-Length")), R.Body.size());
            // A preflight reply may have an empty body, so only GET is required to return content.
            if (Method == "GET")
                EXPECT_FALSE(R.Body.empty());
            if (V.KeepsConnection) {
                EXPECT_EQ(Poco::toLower(R.Header("Connection")), "keep-alive");
                // The header alone is just a promise; a second request on the same connection
                // proves it.
                C.Send(RequestHead(Method, T.Path, V.Version, Headers));
                EXPECT_EQ(C.Read().Status, 200) << "the connection serves a second request";
            } else {
                EXPECT_EQ(R.Header("Connection"), "close");
                EXPECT_FALSE(R.Has("Keep-Alive"));
                EXPECT_TRUE(C.ClosedByServer());
            }
        }
    }
}

TEST_F(RequestFraming, MalformedContentLengthGets400AndAClosedConnection) {
    for (int Port : {PublicPort, InternalPort, HealthPort}) {
        // Each value fails in its own way: "1e3" would pass as 1 if parsing stopped at the first
        // letter, "-1" would wrap to a huge unsigned number, and 18446744073709551616 is 2^64,
        // which would become 0 in 64 bits.
        for (const std::string Value : {"abc", "-1", "1e3", "18446744073709551616", "99999999999999999999999"}) {
            SCOPED_TRACE(fmt::format("port {} value {}", Port, Value));
            bool Closed = false;
            auto R = Exchange(Port,
                              RequestHead("POST", Port == HealthPort ? "/" : "/api/v1/hello", "HTTP/1.1",
                                          {{"Content-Length", Value}}),
                              "", Closed);
            // No body was sent, so the refusal rests on the head alone.
            EXPECT_EQ(R.Status, 400);
            EXPECT_TRUE(Closed);
        }
    }
    // Nothing of it reaches the thread error handler.
    EXPECT_TRUE(LinesContaining(Daemon->Output(), "thr_name=").empty()) << Daemon->Output();
}

// Control characters never reach a handler (the framing refuses them); a tab does, and
// the echo leaves such an origin out.
TEST_F(RequestFraming, OriginWithControlCharactersIsNotReflected) {
    // Expected is the value of the allow-origin header: the origin itself when it can be repeated,
    // otherwise "*".
    struct Case {
        std::string Origin, Expected;
    } Cases[] = {{"https://ui.example", "https://ui.example"}, {"https://a\tb.example", "*"}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Origin);
        // The greeting and the preflight both write the header, so both are held to the same rule.
        for (const std::string Method : {"GET", "OPTIONS"}) {
            bool Closed = false;
            auto R = Exchange(PublicPort,
                              RequestHead(Method, "/api/v1/hello", "HTTP/1.1",
                                          {{"Origin", C.Origin}, {"Connection", "close"}}),
                              "", Closed);
            EXPECT_EQ(R.Status, 200) << Method;
            EXPECT_EQ(R.Header("Access-Control-Allow-Origin"), C.Expected) << Method;
        }
    }
}

TEST_F(RequestFraming, BytesTheLibraryReadsOtherwiseNeverAnswerTheNextRequest) {
    ExpectSecondRequestAnsweredAsItself(PublicPort, "/api/v1/hello", {});
    ExpectSecondRequestAnsweredAsItself(InternalPort, "/api/v1/system?command=info", Internal());
}

TEST_F(RequestFraming, FieldValuesReachHandlersAsSent) {
    ExpectValuesAsSent(PublicPort, "/api/v1/hello", {});
    ExpectValuesAsSent(InternalPort, "/api/v1/system?command=info", Internal());
}

TEST_F(RequestFraming, LongFieldsAndTargetsWithinTheLibrarysLimits) {
    ExpectLineLimits(PublicPort, "/api/v1/hello", {});
    ExpectLineLimits(InternalPort, "/api/v1/system?command=info", Internal());
}

TEST_F(RequestFraming, PreflightsCannotSplitTheReply) {
    for (int Port : {PublicPort, InternalPort}) {
        SCOPED_TRACE(Port == PublicPort ? "public" : "internal");
        ExpectPreflightsUnsplit(Port);
    }
}

// The limit holds for the whole head, however its bytes arrive.
TEST_F(RequestFraming, HeadsOver32KiBGet431HoweverTheyArrive) {
    std::map<std::string, std::string> Fields;
    for (int I = 0; I < 9; ++I)
        Fields["X-Field-" + std::to_string(I)] = std::string(3990, 'v');
    for (int Port : {PublicPort, HealthPort}) {
        const auto Head = RequestHead("GET", Port == HealthPort ? "/" : "/api/v1/hello", "HTTP/1.1", Fields);
        ASSERT_GT(Head.size(), 32768U);
        for (const std::size_t Piece : {Head.size(), std::size_t{1000}}) {
            SCOPED_TRACE(fmt::format("port {}, pieces of {}", Port, Piece));
            RawConnection C(Port);
            for (std::size_t Pos = 0; Pos < Head.size(); Pos += Piece)
                C.Send(Head.substr(Pos, Piece));
            EXPECT_EQ(C.Read().Status, 431);
            EXPECT_TRUE(C.ClosedByServer());
        }
    }
}

// Load balancers probe the health check with HTTP/1.1 and no "Host"; the REST servers
// still ask for one.
TEST_F(RequestFraming, OnlyTheHealthCheckAnswersWithoutHost) {
    const std::string Probe = "GET / HTTP/1.1\r\n\r\n";
    RawConnection Health(HealthPort);
    Health.Send(Probe + Probe);
    for (int Reply = 0; Reply < 2; ++Reply) {
        auto R = Health.Read();
        EXPECT_EQ(R.Status, 200) << Reply;
        EXPECT_EQ(R.Body, "process Alive and kicking!");
    }
    EXPECT_FALSE(Health.ClosedByServer(KeptOpen));
    bool Closed = false;
    EXPECT_EQ(Exchange(PublicPort, "GET /api/v1/hello HTTP/1.1\r\n\r\n", "", Closed).Status, 400);
    EXPECT_TRUE(Closed);
}

// Kept replies name the idle time and the number of requests the connection serves; the
// last of them says "close", and the connection ends after it.
TEST_F(RequestFraming, KeptConnectionsServeTheRequestsTheyAdvertise) {
    constexpr int MaxRequests = 1000;
    RawConnection C(PublicPort);
    std::string Pipeline;
    for (int I = 0; I < MaxRequests; ++I)
        Pipeline += RequestHead(I % 2 == 0 ? "GET" : "OPTIONS", "/api/v1/hello", "HTTP/1.1", {});
    C.Send(Pipeline);
    for (int I = 1; I <= MaxRequests; ++I) {
        auto R = C.Read();
        ASSERT_EQ(R.Status, 200) << I;
        if (I < MaxRequests) {
            EXPECT_EQ(R.Header("Keep-Alive"), "timeout=30, max=1000") << I;
            continue;
        }
        EXPECT_EQ(R.Header("Connection"), "close");
        EXPECT_FALSE(R.Has("Keep-Alive"));
    }
    EXPECT_TRUE(C.ClosedByServer());
}

TEST_F(RequestFraming, RepliesBeforeACloseReachASlowReader) {
    for (int Port : {PublicPort, InternalPort}) {
        SCOPED_TRACE(Port);
        ExpectEveryReplyBeforeTheClose(Port);
    }
}

// A chunked body that breaks its framing, or one over the limit, is answered from the error
// table and ends the connection.
TEST_F(RequestFraming, BodyFailuresNameTheirErrorEntry) {
    struct Case {
        const char *Name;
        std::string Chunks;
        int Status;
        const char *Description;
    } Cases[] = {
        {"size not hexadecimal", "zz\r\nab\r\n0\r\n\r\n", 400, "1156: Malformed request body."},
        {"over the limit", Chunked(std::string(Limit + 1, 'x')), 413,
         "1155: Request body too large. (more than 65536 bytes)"},
    };
    for (int Port : {PublicPort, InternalPort}) {
        for (const auto &C : Cases) {
            SCOPED_TRACE(fmt::format("port {}: {}", Port, C.Name));
            bool Closed = false;
            auto R = Exchange(
                Port, RequestHead("POST", "/api/v1/hello", "HTTP/1.1", {{"Transfer-Encoding", "chunked"}}),
                C.Chunks, Closed);
            EXPECT_EQ(R.Status, C.Status);
            EXPECT_NE(R.Body.find(fmt::format(R"("ErrorDescription":"{}")", C.Description)), std::string::npos)
                << R.Body;
            EXPECT_TRUE(Closed);
        }
    }
}

// The same framing over TLS.
class RequestFramingTls : public ::testing::Test {
  protected:
    TempDir Dir{"zu_framing_tls"};
    Properties Props = BaseProperties(Dir.Path());
    TestCertificates Certs = MakeTestCertificates(Dir.Path());
    DaemonProcess Daemon;
    int Port = std::stoi(Props["tarvelo.restapi.host.0.port"]);
    Poco::Net::Context::Ptr Tls;
    std::size_t BodyLimit = Limit;

    void SetUp() override {
        UseTls(Props, Certs);
        Props["tarvelo.restapi.maxbody"] = std::to_string(BodyLimit);
        WriteProperties(Dir / "zu_greeter.properties", Props);
        Daemon.Start({}, ConfigAndRootEnv(Dir.Path()), Dir.Path());
        ASSERT_TRUE(Daemon.WaitForOutput("System ID set to")) << Daemon.Output();
        Tls = TrustingClientContext(Certs.CA);
        for (int i = 0; i < 200 && HttpsRequest(Certs.CA, "GET", Port, "/api/v1/hello").Status == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    void TearDown() override { EXPECT_EQ(Daemon.Terminate(), 0); }

    // The counterpart of the plain Exchange: passing the TLS context is what makes the connection
    // encrypted, and head and body come as one text.
    RawReply Exchange(const std::string &Bytes, bool &Closed) {
        RawConnection C(Port, Tls);
        C.Send(Bytes);
        auto R = C.Read();
        Closed = C.ClosedByServer();
        return R;
    }
};

TEST_F(RequestFramingTls, LimitVersionAndMalformedLengthOverTls) {
    bool Closed = false;
    // Declares 65537 bytes but sends none, so the 413 must come from the head alone here too.
    auto R = Exchange(
        RequestHead("GET", "/api/v1/hello", "HTTP/1.1", {{"Content-Length", std::to_string(Limit + 1)}}),
        Closed);
    EXPECT_EQ(R.Status, 413);
    EXPECT_TRUE(Closed);

    R = Exchange(RequestHead("GET", "/api/v1/hello", "HTTP/1.0", {}), Closed);
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(R.Header("Connection"), "close");
    // Without chunks the declared length must equal the bytes that arrived.
    EXPECT_EQ(std::stoul(R.Header("Content-Length")), R.Body.size());
    EXPECT_NE(R.Body.find("World!"), std::string::npos);
    EXPECT_TRUE(Closed);

    R = Exchange(RequestHead("GET", "/api/v1/hello", "HTTP/1.1", {{"Content-Length", "1e3"}}), Closed);
    EXPECT_EQ(R.Status, 400);
    EXPECT_TRUE(Closed);
}

TEST_F(RequestFramingTls, AmbiguousFramingAndPipelinesOverTls) {
    for (const auto &C : SmuggleCases(RequestHead("GET", "/api/v1/hello", "HTTP/1.1", {}))) {
        SCOPED_TRACE(C.Name);
        bool Closed = false;
        // Each case gets a fresh connection, as the server closes it after its one reply.
        auto R = Exchange(SmuggleRequest(C, "/api/v1/hello"), Closed);
        EXPECT_EQ(R.Status, C.Status);
        EXPECT_TRUE(Closed);
    }
    // What follows a body of 8 KiB is already decrypted when that body has been read: it
    // is answered at once, not after the keep-alive wait.
    RawConnection C(Port, Tls);
    C.Send(RequestHead("GET", "/api/v1/hello", "HTTP/1.1", {{"Content-Length", "8192"}}) +
           std::string(8192, 'x') + RequestHead("GET", "/api/v1/hello", "HTTP/1.1", {}) +
           RequestHead("GET", "/api/v1/hello", "HTTP/1.1", {}));
    // The second and third replies arrive only if exactly 8192 bytes were skipped; one more or
    // less would spoil the next request line.
    for (int Reply = 0; Reply < 3; ++Reply)
        EXPECT_EQ(C.Read().Status, 200) << Reply;
    EXPECT_FALSE(C.ClosedByServer(KeptOpen));
}

TEST_F(RequestFramingTls, PreflightsCannotSplitTheReplyOverTls) { ExpectPreflightsUnsplit(Port, Tls); }

// Over TLS the end of the stream comes after the server's close notification.
TEST_F(RequestFramingTls, RepliesBeforeACloseReachASlowReaderOverTls) {
    ExpectEveryReplyBeforeTheClose(Port, Tls);
}

TEST_F(RequestFramingTls, ReadingAsSentOverTls) {
    const int InternalPort = std::stoi(Props["tarvelo.internal.restapi.host.0.port"]);
    const std::map<std::string, std::string> Internal{
        {"X-API-KEY", Tarvelo::Utils::ComputeHash(Props["tarvelo.system.uri.public"])},
        {"X-INTERNAL-NAME", "https://peer.test:17001"}};
    ExpectSecondRequestAnsweredAsItself(Port, "/api/v1/hello", {}, Tls);
    ExpectSecondRequestAnsweredAsItself(InternalPort, "/api/v1/system?command=info", Internal, Tls);
    ExpectValuesAsSent(Port, "/api/v1/hello", {}, Tls);
    ExpectLineLimits(InternalPort, "/api/v1/system?command=info", Internal, Tls);
}

// A body cut short over TLS (the client's TCP connection half closed before its last
// byte) closes the connection as over plain HTTP.
TEST_F(RequestFramingTls, BodyCutShortOverTlsClosesTheConnection) {
    RawConnection C(Port, Tls);
    C.Send(RequestHead("GET", "/api/v1/hello", "HTTP/1.1", {{"Content-Length", "100"}}) + std::string(50, 'x'));
    C.CloseSending();
    C.Read();
    EXPECT_TRUE(C.ClosedByServer());
    EXPECT_TRUE(Eventually([this] {
        return !LinesContaining(Daemon.Output(), "body ended before its last byte").empty();
    })) << Daemon.Output();
}

// A reply sent before the body is read reaches a client that is still uploading whole
// and at once over TLS too, as curl sees it with a body of 1 MB, within the body limit.
class LargeUploadTls : public RequestFramingTls {
  protected:
    LargeUploadTls() { BodyLimit = 2 * 1024 * 1024; }
};

TEST_F(LargeUploadTls, EarlyReplyArrivesAtOnce) {
    const auto Upload = Dir / "upload";
    WriteFile(Upload, std::string(1000000, 'x'));
    const Poco::Timestamp Start;
    const auto R = RunCommand(
        fmt::format("curl -s --max-time 10 --cacert {} -o /dev/null -w '%{{http_code}} "
                    "%{{size_download}}' -X POST --data-binary @{} https://127.0.0.1:{}/api/v1/hello",
                    Certs.CA, Upload, Port));
    EXPECT_EQ(R.ExitCode, 0) << R.Output;
    EXPECT_EQ(R.Output.substr(0, 4), "400 ") << R.Output;
    EXPECT_NE(R.Output.substr(4), "0") << "the reply's body arrived";
    EXPECT_LT(Start.elapsed(), 5000000) << "well before the body deadline";
}

} // namespace

namespace {

// A reload of one server sets the body limit it reads for both servers, their handlers and
// their connections alike.
TEST(BodyLimitReload, TheLatestConfigurationHoldsOnBothServers) {
    TempDir Dir("zu_limit_reload");
    auto P = BaseProperties(Dir.Path());
    const int PublicPort = std::stoi(P["tarvelo.restapi.host.0.port"]);
    const int InternalPort = std::stoi(P["tarvelo.internal.restapi.host.0.port"]);
    const auto Key = Tarvelo::Utils::ComputeHash(P["tarvelo.system.uri.public"]);
    // The two limits are chosen around the sizes sent later: 6000 exceeds 4096 but fits 8192, so
    // it passes only if the new limit is in force, while 9000 exceeds both.
    P["tarvelo.restapi.maxbody"] = "4096";
    WriteProperties(Dir / "zu_greeter.properties", P);
    DaemonProcess Daemon;
    Daemon.Start({}, ConfigAndRootEnv(Dir.Path()), Dir.Path());
    ASSERT_TRUE(Daemon.WaitForOutput("System ID set to")) << Daemon.Output();
    ASSERT_TRUE(WaitForHttp(PublicPort) && WaitForHttp(InternalPort)) << Daemon.Output();

    P["tarvelo.restapi.maxbody"] = "8192";
    // The running daemon keeps its old limit until the reload below makes it read this file again.
    WriteProperties(Dir / "zu_greeter.properties", P);
    const std::map<std::string, std::string> Caller{{"X-API-KEY", Key},
                                                    {"X-INTERNAL-NAME", "https://peer.test:17001"},
                                                    {"Content-Type", "application/json"}};
    // The command goes through the internal server but names only the public one, so a changed
    // limit on the internal port shows that the setting is shared.
    auto R = HttpRequest("POST", InternalPort, "/api/v1/system", Caller,
                         R"({"command":"reload","subsystems":["RESTAPI_ExtServer"]})");
    // This says that the command was accepted; the restart itself is waited for separately.
    ASSERT_EQ(R.Status, 200) << R.Body;
    // Restarted once the public server has logged its endpoint a second time.
    ASSERT_TRUE(Eventually(
        [&] { return LinesContaining(Daemon.Output(), "Security has been disabled for APIs.").size() >= 3; },
        std::chrono::seconds(30)))
        << Daemon.Output();
    // The public port has to answer again before the limits can be tried on it.
    ASSERT_TRUE(WaitForHttp(PublicPort));

    for (int Port : {PublicPort, InternalPort}) {
        SCOPED_TRACE(Port);
        for (const auto &[Size, Status] : {std::pair{6000, 200}, std::pair{9000, 413}}) {
            RawConnection C(Port);
            // Copied because the length differs from one request to the next.
            auto Headers = Caller;
            Headers["Content-Length"] = std::to_string(Size);
            // The body is sent only when it should be accepted. For 9000 the declared length is
            // enough to draw the 413.
            C.Send(RequestHead("POST", "/api/v1/system", "HTTP/1.1", Headers) +
                   (Status == 200 ? CommandOfSize(static_cast<std::size_t>(Size)) : ""));
            auto Reply = C.Read();
            if (Status == 413) {
                EXPECT_EQ(Reply.Status, 413) << Size;
                EXPECT_EQ(Reply.Header("Connection"), "close");
                EXPECT_TRUE(C.ClosedByServer());
            } else {
                // Within the new limit, the connection kept (the public server refuses the
                // caller, not the body).
                EXPECT_EQ(Reply.Status, Port == InternalPort ? 200 : 403) << Reply.Body;
                EXPECT_FALSE(C.ClosedByServer(KeptOpen));
            }
        }
    }
    // The daemon must still end with exit code 0 after one of its servers has been restarted.
    EXPECT_EQ(Daemon.Terminate(), 0);
}

} // namespace
