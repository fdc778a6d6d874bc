// The load-balancer health check under the real daemon: the answer on "/", the
// library's reply elsewhere, the request log line, and the switch; probes answered while
// hundreds of connections are held, each held one closed at its deadline, the connection
// cap; bytes that other readers take for the end of a head, and "=?", read as sent.

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Poco/Net/NetException.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Timestamp.h"

#include "HeldConnections.h"
#include "RawHttpConnection.h"
#include "TestSupport.h"

using namespace zutest;

namespace {

const std::string Alive{"process Alive and kicking!"};

struct HealthCheck : ::testing::Test {
    TempDir Dir{"zu_alb"};
    Properties Props = BaseProperties(Dir.Path());
    int Port = FreePort();
    DaemonProcess D;

    HealthCheck() {
        Props["alb.enable"] = "true";
        Props["alb.port"] = std::to_string(Port);
    }
    void StartDaemon() {
        WriteProperties(Dir / "zu_greeter.properties", Props);
        D.Start({}, ConfigAndRootEnv(Dir.Path()), Dir.Path());
        ASSERT_TRUE(D.WaitForOutput("System ID set to")) << D.Output();
        // The subsystems start after that line: wait until both REST servers answer
        // (the health check starts before them).
        ASSERT_TRUE(WaitForHttp(std::stoi(Props["tarvelo.restapi.host.0.port"]))) << D.Output();
        ASSERT_TRUE(WaitForHttp(std::stoi(Props["tarvelo.internal.restapi.host.0.port"]))) << D.Output();
    }
};

TEST_F(HealthCheck, AnswersSlashOnEveryMethod) {
    StartDaemon();
    for (const std::string Method : {"GET", "POST", "PUT", "DELETE"}) {
        auto R = HttpRequest(Method, Port, "/", {}, Method == "POST" ? "ignored" : "");
        EXPECT_EQ(R.Status, 200) << Method;
        EXPECT_EQ(R.Body, Alive) << Method;
        EXPECT_EQ(R.Headers["Content-Type"], "text/html") << Method;
        EXPECT_EQ(R.Headers["Connection"], "keep-alive") << Method;
        EXPECT_EQ(R.Headers["Transfer-Encoding"], "chunked") << Method;
        EXPECT_FALSE(R.Headers["Date"].empty()) << Method;
    }
    bool Named = false;
    for (const auto &Name : ThreadNames(D.Pid()))
        Named = Named || Name == "alb-request";
    EXPECT_TRUE(Named);
    EXPECT_EQ(D.Terminate(), 0);
}

// Only the exact target "/" has a handler: the HTTP library answers the rest itself.
TEST_F(HealthCheck, OtherTargetsGetTheLibraryReply) {
    StartDaemon();
    for (const std::string Path : {"/x", "/?a=1", "//", "/index.html", "/?"}) {
        auto R = HttpRequest("GET", Port, Path);
        EXPECT_EQ(R.Status, 501) << Path;
        EXPECT_EQ(R.Body.find(Alive), std::string::npos) << Path;
    }
    EXPECT_EQ(D.Terminate(), 0);
}

// Requests to "/" are numbered from 1; every hundredth is logged at debug level.
// Refused targets take no number.
TEST_F(HealthCheck, LogsEveryHundredthRequest) {
    StartDaemon();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(HttpRequest("GET", Port, "/x").Status, 501);
    for (int i = 1; i <= 99; ++i)
        ASSERT_EQ(HttpRequest("GET", Port, "/").Status, 200) << i;
    EXPECT_TRUE(LinesContaining(D.Output(), "ALB Request").empty()) << D.Output();
    ASSERT_EQ(HttpRequest("GET", Port, "/").Status, 200);
    ASSERT_TRUE(D.WaitForOutput("ALB Request 100.")) << D.Output();
    auto Lines = LinesContaining(D.Output(), "ALB Request");
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_NE(Lines[0].find("ALB-SVR: [Debug]"), std::string::npos) << Lines[0];
    EXPECT_NE(Lines[0].find("ALB-REQUEST(127.0.0.1:"), std::string::npos) << Lines[0];
    EXPECT_EQ(D.Terminate(), 0);
}

TEST_F(HealthCheck, StartAndStopLines) {
    StartDaemon();
    EXPECT_EQ(D.Terminate(), 0);
    auto Lines = LinesContaining(D.Output(), "ALB-SVR");
    ASSERT_EQ(Lines.size(), 4u) << D.Output();
    EXPECT_NE(Lines[0].find("[Information][thr:0] Starting..."), std::string::npos) << Lines[0];
    EXPECT_NE(Lines[1].find("[Information][thr:0] Listening on port " + std::to_string(Port) + "."),
              std::string::npos)
        << Lines[1];
    EXPECT_NE(Lines[2].find("Stopping..."), std::string::npos) << Lines[2];
    EXPECT_NE(Lines[3].find("Stopped..."), std::string::npos) << Lines[3];
}

TEST_F(HealthCheck, OffUnlessEnabled) {
    for (const std::string Enable : {"", "false"}) {
        TempDir Run{"zu_alb_off"};
        auto P = BaseProperties(Run.Path());
        P["alb.port"] = std::to_string(Port);
        if (!Enable.empty())
            P["alb.enable"] = Enable;
        WriteProperties(Run / "zu_greeter.properties", P);
        DaemonProcess Off;
        Off.Start({}, ConfigAndRootEnv(Run.Path()), Run.Path());
        ASSERT_TRUE(Off.WaitForOutput("System ID set to")) << Off.Output();
        // Every subsystem has started once the public server answers.
        ASSERT_TRUE(WaitForHttp(std::stoi(P["tarvelo.restapi.host.0.port"]))) << Off.Output();
        EXPECT_EQ(HttpRequest("GET", Port, "/").Status, 0) << "'" << Enable << "'";
        EXPECT_EQ(Off.Terminate(), 0);
        // Start logs nothing; Stop still logs its two lines.
        auto Lines = LinesContaining(Off.Output(), "ALB-SVR");
        ASSERT_EQ(Lines.size(), 2u) << Off.Output();
        EXPECT_NE(Lines[0].find("Stopping..."), std::string::npos) << Lines[0];
    }
}

TEST_F(HealthCheck, TakenPortEndsStartUp) {
    // Without SO_REUSEPORT, which would let the daemon share the port.
    Poco::Net::ServerSocket Taken;
    Taken.bind(Poco::Net::SocketAddress("0.0.0.0", static_cast<Poco::UInt16>(Port)), false, false);
    Taken.listen();
    WriteProperties(Dir / "zu_greeter.properties", Props);
    auto R = RunDaemon({}, ConfigAndRootEnv(Dir.Path()), Dir.Path());
    EXPECT_NE(R.ExitCode, 0);
    EXPECT_NE((R.Stdout + R.Stderr).find("already in use"), std::string::npos) << R.Stdout << R.Stderr;
}

} // namespace

namespace {

// Connections that send an unfinished request and then wait: each one holds a
// thread of the server it talks to until it is closed.
std::vector<std::unique_ptr<Poco::Net::StreamSocket>> SlowClients(int Port, int Count) {
    std::vector<std::unique_ptr<Poco::Net::StreamSocket>> Clients;
    const std::string Partial = "GET /api/v1/hello HTTP/1.1\r\nHost: localhost\r\nX-Slow: ";
    for (int i = 0; i < Count; ++i) {
        auto S = std::make_unique<Poco::Net::StreamSocket>(
            Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(Port)));
        S->sendBytes(Partial.data(), static_cast<int>(Partial.size()));
        Clients.push_back(std::move(S));
    }
    return Clients;
}

// The health check has its own server and threads: clients that hold every thread of
// both REST pools do not keep the load balancer from hearing that the process lives.
TEST_F(HealthCheck, AnswersWhileBothRestPoolsAreHeldBySlowClients) {
    StartDaemon();
    const int PublicPort = std::stoi(Props["tarvelo.restapi.host.0.port"]);
    const int InternalPort = std::stoi(Props["tarvelo.internal.restapi.host.0.port"]);
    ASSERT_EQ(HttpRequest("GET", PublicPort, "/api/v1/hello").Status, 200);

    // More than the largest pool of each server (128 public, 64 internal).
    auto Public = SlowClients(PublicPort, 140);
    auto Internal = SlowClients(InternalPort, 70);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    for (int i = 0; i < 5; ++i) {
        auto R = HttpRequest("GET", Port, "/");
        EXPECT_EQ(R.Status, 200);
        EXPECT_EQ(R.Body, Alive);
    }
    Public.clear();
    Internal.clear();
    EXPECT_EQ(D.Terminate(), 0);
}

} // namespace

namespace {

// Probes the health check Count times, one every 300 ms: the longest wait for a reply in
// seconds, and whether every reply was the greeting.
std::pair<double, bool> Probe(int Port, int Count) {
    double Longest = 0;
    bool Greeted = true;
    for (int I = 0; I < Count; ++I) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Poco::Timestamp Sent;
        const auto R = HttpRequest("GET", Port, "/");
        Longest = std::max(Longest, static_cast<double>(Sent.elapsed()) / 1e6);
        Greeted = Greeted && R.Status == 200 && R.Body == Alive;
    }
    return {Longest, Greeted};
}

// True when the server ends the connection within Wait without sending anything.
bool ClosedSilently(Poco::Net::StreamSocket &Socket, const Poco::Timespan &Wait) {
    try {
        if (!Socket.poll(Wait, Poco::Net::Socket::SELECT_READ))
            return false;
        char Byte;
        return Socket.receiveBytes(&Byte, 1) <= 0;
    } catch (const Poco::Exception &) {
        return true;
    }
}

constexpr double HeadTime = 3;  // "tarvelo.restapi.headertimeout" and "bodytimeout" here
constexpr double KeptTime = 15; // the wait of a kept connection for its next request
constexpr double Slack = 3;     // how much later than its deadline a connection may close
constexpr double ProbeWait = 1; // the longest a probe may wait while connections are held

struct HeldConnections : HealthCheck {
    HeldConnections() {
        Props["tarvelo.restapi.headertimeout"] = "3";
        Props["tarvelo.restapi.bodytimeout"] = "3";
    }
};

// Connections that send nothing, or trickle a head or a body a byte at a time, hold no
// thread: probes are answered at once meanwhile. Each held connection ends at its deadline
// with 408; a kept connection that sends no further request ends after its wait, silently.
TEST_F(HeldConnections, ProbesAreAnsweredWhileHundredsOfConnectionsWait) {
    StartDaemon();
    auto Idle = OpenHeld(Port, 200, "", "");
    auto Heads = OpenHeld(Port, 200, "GET / HTTP/1.1\r\nX-Slow: ", "a");
    auto Bodies = OpenHeld(Port, 50, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\nx\r\n");
    auto Kept = OpenHeld(Port, 1, "GET / HTTP/1.1\r\n\r\n", "");
    auto Probes = std::async(std::launch::async, [this] { return Probe(Port, 8); });
    auto All = Joined({&Idle, &Heads, &Bodies, &Kept});
    HoldUntilClosed(All, KeptTime + Slack + 1);
    const auto [Longest, Greeted] = Probes.get();
    EXPECT_TRUE(Greeted);
    EXPECT_LT(Longest, ProbeWait) << "a probe waited for held connections";

    for (std::size_t I = 0; I < All.size(); ++I) {
        const bool IsKept = I + 1 == All.size();
        const double Deadline = IsKept ? KeptTime : HeadTime;
        SCOPED_TRACE(fmt::format("connection {}", I));
        EXPECT_GE(All[I].ClosedAfter, Deadline * 0.9) << "closed before its deadline, or never";
        EXPECT_LE(All[I].ClosedAfter, Deadline + Slack);
        if (IsKept) {
            EXPECT_EQ(All[I].Reply.substr(0, 15), "HTTP/1.1 200 OK") << All[I].Reply;
            EXPECT_EQ(All[I].Reply.find("HTTP/1.1 408"), std::string::npos) << All[I].Reply;
        } else {
            EXPECT_EQ(All[I].Reply.substr(0, 12), "HTTP/1.1 408") << All[I].Reply;
        }
    }
    EXPECT_EQ(D.Terminate(), 0);
}

// Past its cap of 512 connections the health check closes the one held longest for each
// new one, so that a new probe is still answered; a stop ends the rest at once.
TEST_F(HeldConnections, NewConnectionsOverTheCapCloseTheLongestHeld) {
    constexpr int Cap = 512, Over = 10;
    StartDaemon();
    auto All = OpenHeld(Port, Cap + Over, "", "");
    const Poco::Timestamp Sent;
    const auto R = HttpRequest("GET", Port, "/");
    EXPECT_EQ(R.Status, 200);
    EXPECT_LT(static_cast<double>(Sent.elapsed()) / 1e6, ProbeWait);
    // The earliest ones were closed to make room, without a reply; the latest are held.
    for (int I = 0; I < Over; ++I)
        EXPECT_TRUE(ClosedSilently(*All[static_cast<std::size_t>(I)].Socket, Poco::Timespan(1, 0))) << I;
    for (int I = Cap + Over - 5; I < Cap + Over; ++I)
        EXPECT_FALSE(ClosedSilently(*All[static_cast<std::size_t>(I)].Socket, Poco::Timespan(0, 200000))) << I;
    EXPECT_EQ(D.Terminate(std::chrono::seconds(10)), 0);
}

} // namespace

namespace {

// Bytes that another reader takes for the end of a head (0xFF, which a reader of signed
// characters sees as the end of input), or decodes ("=?"), followed by a second request
// on the same connection. The health check reads each as it was sent: the first request is
// answered and kept, and the second is answered as itself, with the "close" it asked for;
// nothing of the first request's lines is ever answered as a request.
TEST_F(HealthCheck, BytesOtherReadersMisreadAreReadAsSent) {
    const std::string Inner = "GET /?inner HTTP/1.1\r\nHost: b\r\n\r\n";
    const std::string Chunked =
        "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n";
    struct Case {
        const char *Name;
        std::string First;
    } Cases[] = {
        {"0xFF before CR LF, a request line behind it",
         "GET / HTTP/1.1\r\nHost: a\r\nX: \xff\r\nOPTIONS: /?smuggled HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n"},
        {"0xFF inside a value", "GET / HTTP/1.1\r\nHost: a\r\nUser-Agent: probe\xff/1.0\r\n\r\n"},
        {"0xFF in a trailer", Chunked + "X-Trailer: \xff\r\n\r\n"},
        {"0xFF before the length of a body that looks like a request",
         "POST / HTTP/1.1\r\nHost: a\r\nX: \xff\r\nContent-Length: " + std::to_string(Inner.size()) +
             "\r\n\r\n" + Inner},
        {"=? in a User-Agent", "GET / HTTP/1.1\r\nUser-Agent: probe=?v1\r\n\r\n"},
        {"Referer with =?", "GET / HTTP/1.1\r\nReferer: https://ui.example/search?q=?&next=/a\r\n\r\n"},
        {"encoded word that decodes to CR LF", "GET / HTTP/1.1\r\nX-Value: =?UTF-8?B?eA0KDQo=?=\r\n\r\n"},
        {"encoded word that decodes to close", "GET / HTTP/1.1\r\nConnection: =?UTF-8?Q?close?=\r\n\r\n"},
        {"=? in a trailer", Chunked + "X-Trailer: a=?b\r\n\r\n"},
    };
    StartDaemon();
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        RawConnection Conn(Port);
        Conn.Send(C.First + "GET / HTTP/1.1\r\nHost: victim\r\nConnection: close\r\n\r\n");
        const auto First = Conn.Read();
        EXPECT_EQ(First.Status, 200);
        EXPECT_EQ(First.Body, Alive);
        EXPECT_EQ(First.Header("Connection"), "keep-alive");
        const auto Second = Conn.Read();
        EXPECT_EQ(Second.Status, 200);
        EXPECT_EQ(Second.Body, Alive);
        EXPECT_EQ(Second.Header("Connection"), "close") << "the second request's own reply";
        EXPECT_TRUE(Conn.ClosedByServer()) << "no third reply";
    }
    EXPECT_EQ(D.Terminate(), 0);
}

} // namespace

namespace {

// A "close" reply in the middle of a pipeline that a slow client reads: the requests behind
// it, many still unread in the socket when the reply is written, are read and dropped before
// the connection ends, so that no reset destroys the replies still on their way. Every reply
// up to the "close" arrives, then the end of the stream.
TEST_F(HealthCheck, RepliesBeforeACloseReachASlowReader) {
    constexpr int Close = 1000, Sent = 1600;
    StartDaemon();
    RawConnection C(Port, nullptr, 4096);
    const std::string Pad = "X-Pad: " + std::string(100, 'p') + "\r\n";
    std::string Pipeline;
    for (int I = 1; I <= Sent; ++I)
        Pipeline += "GET / HTTP/1.1\r\n" + Pad + (I == Close ? "Connection: close\r\n\r\n" : "\r\n");
    std::thread Sender([&C, &Pipeline] {
        try {
            C.Send(Pipeline);
        } catch (const Poco::Exception &) {
            // The server may end the connection before the last requests are sent.
        }
    });
    for (int I = 1; I <= Close; ++I) {
        const auto R = C.Read();
        EXPECT_EQ(R.Status, 200) << "reply " << I;
        if (R.Status != 200)
            break;
        EXPECT_EQ(R.Header("Connection"), I == Close ? "close" : "keep-alive") << I;
        if (I % 8 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(C.ClosedByServer()) << "nothing after the close reply";
    Sender.join();
    EXPECT_EQ(D.Terminate(), 0);
}

} // namespace
