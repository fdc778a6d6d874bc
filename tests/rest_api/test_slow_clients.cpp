// Black-box tests of the time a client has to send its request: stalled TLS handshakes,
// heads and bodies sent a byte at a time, more of them than the public server has workers.
// Each is closed once its deadline ("tarvelo.restapi.headertimeout" and
// "tarvelo.restapi.bodytimeout", 1 s here) has passed, and a probe request is answered.
// Also the time it has to take its replies ("tarvelo.restapi.sendtimeout", 1 s here), and
// what may move a body's deadline on: data, not framing; over TLS, bytes still on their
// way to a whole record.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Poco/Net/Context.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Timestamp.h"

#include "HeldConnections.h"
#include "RawHttpConnection.h"
#include "TestSupport.h"
#include "framework/utils.h"

using namespace zutest;

namespace {

// More than the 128 workers of the public server, so some wait in its queue.
constexpr int Clients = 140;
constexpr double Deadline = 1.0;    // seconds, both keys
constexpr double LatestClose = 6.0; // the deadline, queueing and the watchdog's tick, generously

void ExpectClosedAfterTheDeadline(const std::vector<HeldConnection> &All, const std::string &Status) {
    for (std::size_t I = 0; I < All.size(); ++I) {
        SCOPED_TRACE(fmt::format("client {}", I));
        EXPECT_GE(All[I].ClosedAfter, Deadline * 0.9) << "closed before its deadline, or never";
        EXPECT_LE(All[I].ClosedAfter, LatestClose);
        if (!Status.empty())
            EXPECT_EQ(All[I].Reply.substr(0, 12), "HTTP/1.1 " + Status) << All[I].Reply;
    }
}

class SlowClients : public ::testing::Test {
  protected:
    TempDir Dir{"zu_slow"};
    Properties Props = BaseProperties(Dir.Path());
    DaemonProcess Daemon;
    int Port = std::stoi(Props["tarvelo.restapi.host.0.port"]);

    void Start(bool Tls, const std::string &Timeouts = "1") {
        Props["tarvelo.restapi.headertimeout"] = Timeouts;
        Props["tarvelo.restapi.bodytimeout"] = Timeouts;
        Props["tarvelo.restapi.sendtimeout"] = Timeouts;
        if (Tls) {
            Certs = MakeTestCertificates(Dir.Path());
            UseTls(Props, Certs);
        }
        WriteProperties(Dir / "zu_greeter.properties", Props);
        Daemon.Start({}, ConfigAndRootEnv(Dir.Path()), Dir.Path());
        ASSERT_TRUE(Daemon.WaitForOutput("System ID set to")) << Daemon.Output();
        ASSERT_TRUE(Eventually([&] { return Probe().Status == 200; })) << Daemon.Output();
    }
    void TearDown() override { EXPECT_EQ(Daemon.Terminate(), 0); }

    HttpReply Probe(int To = 0) {
        const int At = To == 0 ? Port : To;
        return Certs.CA.empty() ? HttpRequest("GET", At, "/api/v1/hello")
                                : HttpsRequest(Certs.CA, "GET", At, "/api/v1/hello");
    }

    // Holds connections of every kind on HeldPort, then stops the daemon: it ends within 10 s
    // with its stop lines, and every held connection is closed.
    void ExpectAStopToEndHeldConnections(int HeldPort) {
        // The internal server may start listening a little after the public one.
        ASSERT_TRUE(Eventually([&] { return Probe(HeldPort).Status != 0; })) << Daemon.Output();
        const auto Tls = Certs.CA.empty() ? nullptr : TrustingClientContext(Certs.CA);
        // Past their handshake: a head half sent, a body half sent after the reply to its
        // head, a kept connection waiting for its next request.
        std::vector<std::unique_ptr<RawConnection>> Served;
        for (int I = 0; I < 4; ++I) {
            Served.push_back(std::make_unique<RawConnection>(HeldPort, Tls));
            Served.back()->Send("GET /api/v1/hello HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            Served.push_back(std::make_unique<RawConnection>(HeldPort, Tls));
            Served.back()->Send(
                RequestHead("GET", "/api/v1/hello", "HTTP/1.1", {{"Content-Length", "1000"}}) + "x");
            EXPECT_EQ(Served.back()->Read().Status, 200);
            Served.push_back(std::make_unique<RawConnection>(HeldPort, Tls));
            Served.back()->Send(RequestHead("GET", "/api/v1/hello", "HTTP/1.1", {}));
            EXPECT_EQ(Served.back()->Read().Status, 200);
        }
        // Then more connections that send nothing than the server has workers: over TLS they
        // wait in their handshake, the last of them in the queue.
        auto Idle = OpenHeld(HeldPort, Clients, "", "");
        std::this_thread::sleep_for(std::chrono::seconds(1));

        EXPECT_EQ(Daemon.Terminate(std::chrono::seconds(10)), 0) << "not ended within 10 s";
        const auto Out = Daemon.Output();
        for (const char *Line : {"REST-XSRV: [Information][thr:0] Stopped...",
                                 "REST-ISRV: [Information][thr:0] Stopped...", "Stopped zu_greeter..."})
            EXPECT_EQ(LinesContaining(Out, Line).size(), 1u) << Line << "\n" << Out;
        for (auto &C : Served)
            EXPECT_TRUE(C->ClosedByServer(Poco::Timespan(1, 0)));
        for (auto &C : Idle)
            EXPECT_TRUE(C.Socket->poll(Poco::Timespan(1, 0), Poco::Net::Socket::SELECT_READ));
    }

    TestCertificates Certs;
};

TEST_F(SlowClients, TrickledHeadsAndBodiesGet408AtTheirDeadline) {
    Start(false);
    auto Heads = OpenHeld(Port, Clients / 2, "GET /api/v1/hello HTTP/1.1\r\nHost: 127.0.0.1\r\n",
                          "X-Slow: aaaaaaaaaaaaaaaaaaaa\r\n");
    auto Bodies = OpenHeld(
        Port, Clients / 2,
        "GET /api/v1/hello HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\nx\r\n");
    auto ProbeReply = std::async(std::launch::async, [this] { return Probe(); });
    auto All = Joined({&Heads, &Bodies});
    HoldUntilClosed(All, LatestClose + 1);
    EXPECT_EQ(ProbeReply.get().Status, 200);
    ExpectClosedAfterTheDeadline(All, "408");
}

TEST_F(SlowClients, StalledTlsHandshakesAreClosedAtTheirDeadline) {
    Start(true);
    // A TLS record header that announces a handshake message, then nothing.
    auto Stalled = OpenHeld(Port, Clients, std::string("\x16\x03\x01\x00\xc8", 5), "");
    auto ProbeReply = std::async(std::launch::async, [this] { return Probe(); });
    // Waits for the closes without sending more.
    const Poco::Timestamp Begin;
    for (bool Open = true; Open && Begin.elapsed() < (LatestClose + 1) * 1e6;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Open = false;
        for (auto &C : Stalled) {
            if (C.ClosedAfter >= 0)
                continue;
            char Byte;
            if (C.Socket->poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ)) {
                try {
                    while (C.Socket->receiveBytes(&Byte, 1) > 0) {
                    }
                } catch (const Poco::Exception &) {
                }
                C.ClosedAfter = static_cast<double>(C.Started.elapsed()) / 1e6;
            } else {
                Open = true;
            }
        }
    }
    EXPECT_EQ(ProbeReply.get().Status, 200);
    ExpectClosedAfterTheDeadline(Stalled, "");

    // A head trickled over TLS gets its 408 as well.
    RawConnection C(Port, TrustingClientContext(Certs.CA));
    C.Send("GET /api/v1/hello HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_EQ(C.Read().Status, 408);
    EXPECT_TRUE(C.ClosedByServer());
}

// A stop ends every connection at once, whatever the time settings (150 s here): TLS
// handshakes that never finish, connections waiting in the queue, heads and bodies half
// sent, kept connections between two requests.
TEST_F(SlowClients, AStopEndsTlsConnectionsWhateverTheTimeSettings) {
    Start(true, "150");
    ExpectAStopToEndHeldConnections(Port);
}

TEST_F(SlowClients, AStopEndsConnectionsOfTheInternalTlsServer) {
    Start(true, "150");
    ExpectAStopToEndHeldConnections(std::stoi(Props["tarvelo.internal.restapi.host.0.port"]));
}

TEST_F(SlowClients, AStopEndsPlainConnectionsWhateverTheTimeSettings) {
    Start(false, "150");
    ExpectAStopToEndHeldConnections(Port);
}

// A body that stops coming is answered from the error table, as every JSON error is.
TEST_F(SlowClients, AStalledBodyIsAnsweredWithItsErrorEntry) {
    Start(false);
    RawConnection C(Port);
    C.Send(RequestHead("POST", "/api/v1/hello", "HTTP/1.1", {{"Transfer-Encoding", "chunked"}}) + "1\r\nx\r\n");
    const auto R = C.Read();
    EXPECT_EQ(R.Status, 408);
    EXPECT_NE(R.Body.find(R"("ErrorDescription":"1157: Request body not received in time.")"), std::string::npos)
        << R.Body;
    EXPECT_TRUE(C.ClosedByServer());
}

// Pipelines requests on every target without end and never reads a reply. The server's
// writes block once the socket buffers are full of replies, it stops reading, and so the
// client's writes block too; after the send time the server closes. Where the buffers hold
// every reply a connection serves (the REST servers' 1000), the server reads on after the
// last one for its linger time instead, and then closes. Either way the client's writes end
// with a reset within a few seconds, however fast the server answers.
void ExpectUnreadRepliesEndTheirConnections(const std::vector<std::pair<int, std::string>> &Targets,
                                            const Poco::Net::Context::Ptr &Tls = nullptr) {
    constexpr int Requests = 100000;
    for (const auto &[Port, Path] : Targets) {
        SCOPED_TRACE(Path);
        // A small receive buffer, so that the server's writes block soon.
        RawConnection C(Port, Tls, 4096);
        std::string Pipeline;
        for (int I = 0; I < Requests; ++I)
            Pipeline += RequestHead("GET", Path, "HTTP/1.1", {});
        C.SetSendTimeout(Poco::Timespan(static_cast<long>(LatestClose), 0));
        const Poco::Timestamp Begin;
        try {
            while (Begin.elapsed() < LatestClose * 1e6)
                C.Send(Pipeline);
            ADD_FAILURE() << "the server took requests without end although no reply was read";
        } catch (const Poco::TimeoutException &) {
            ADD_FAILURE() << "the server neither read on nor closed";
        } catch (const Poco::Exception &) {
        }
    }
}

TEST_F(SlowClients, RepliesLeftUnreadEndTheConnectionAtTheSendTimeout) {
    const int HealthPort = FreePort();
    Props["alb.enable"] = "true";
    Props["alb.port"] = std::to_string(HealthPort);
    Start(false);
    ASSERT_TRUE(WaitForHttp(HealthPort)) << Daemon.Output();
    ExpectUnreadRepliesEndTheirConnections({{Port, "/api/v1/hello"}, {HealthPort, "/"}});
    EXPECT_EQ(Probe().Status, 200);
}

TEST_F(SlowClients, RepliesLeftUnreadOverTlsEndTheConnectionAtTheSendTimeout) {
    Start(true);
    ExpectUnreadRepliesEndTheirConnections({{Port, "/api/v1/hello"}}, TrustingClientContext(Certs.CA));
    EXPECT_EQ(Probe().Status, 200);
}

// Chunks of one data byte, each padded with a long extension, one every 100 ms: the
// padding buys no time, and the body is cut at the deadline its data allows.
TEST_F(SlowClients, ChunkExtensionsDoNotStretchTheBodyDeadline) {
    Start(false);
    Poco::Net::StreamSocket S(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(Port)));
    const std::string Head =
        "GET /api/v1/hello HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string Chunk = "1;pad=" + std::string(900, 'p') + "\r\nx\r\n";
    S.sendBytes(Head.data(), static_cast<int>(Head.size()), MSG_NOSIGNAL);
    const Poco::Timestamp Begin;
    std::string Reply;
    try {
        while (Begin.elapsed() < (LatestClose + 2) * 1e6) {
            S.sendBytes(Chunk.data(), static_cast<int>(Chunk.size()), MSG_NOSIGNAL);
            if (S.poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ)) {
                char Buffer[4096];
                const int N = S.receiveBytes(Buffer, sizeof Buffer);
                if (N <= 0)
                    break;
                Reply.append(Buffer, static_cast<std::size_t>(N));
            }
        }
    } catch (const Poco::Exception &) {
    }
    const double ClosedAfter = static_cast<double>(Begin.elapsed()) / 1e6;
    EXPECT_LE(ClosedAfter, LatestClose);
    EXPECT_EQ(Reply.substr(0, 12), "HTTP/1.1 408") << Reply;
}

// Relays one connection to Target: what the client sends goes on at once until Throttle,
// then at the given rate; what the server sends goes on at once.
class ThrottledRelay {
  public:
    explicit ThrottledRelay(int Target) : Target_(Target) {
        Listener_.bind(Poco::Net::SocketAddress("127.0.0.1", 0));
        Listener_.listen();
        Thread_ = std::thread([this] { Run(); });
    }
    ~ThrottledRelay() {
        Stop_ = true;
        Thread_.join();
    }
    [[nodiscard]] int Port() const { return Listener_.address().port(); }
    void Throttle(int BytesPerSecond) { Rate_ = BytesPerSecond; }

  private:
    static constexpr int TicksPerSecond = 100;
    int Target_;
    Poco::Net::ServerSocket Listener_;
    std::atomic<bool> Stop_{false};
    std::atomic<int> Rate_{0};
    std::thread Thread_;

    void Run() {
        if (!Listener_.poll(Poco::Timespan(10, 0), Poco::Net::Socket::SELECT_READ))
            return;
        auto Client = Listener_.acceptConnection();
        Poco::Net::StreamSocket Server(
            Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(Target_)));
        try {
            while (!Stop_) {
                const int Rate = Rate_;
                if (!Pass(Server, Client, 65536) ||
                    !Pass(Client, Server, Rate == 0 ? 65536 : Rate / TicksPerSecond))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1000 / TicksPerSecond));
            }
        } catch (const Poco::Exception &) {
        }
    }
    // False once From has ended.
    static bool Pass(Poco::Net::StreamSocket &From, Poco::Net::StreamSocket &To, int Most) {
        if (!From.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ))
            return true;
        std::string Buffer(static_cast<std::size_t>(Most), '\0');
        const int N = From.receiveBytes(Buffer.data(), Most);
        if (N <= 0)
            return false;
        To.sendBytes(Buffer.data(), N);
        return true;
    }
};

// A TLS record is decrypted only once it is whole: a body sent in one record at twice the
// minimum rate takes three times the body time, and is still read to its end.
TEST_F(SlowClients, TlsBodyInOneSlowRecordCompletesAboveTheMinimumRate) {
    Start(true);
    ThrottledRelay Relay(Port);
    RawConnection C(Relay.Port(), TrustingClientContext(Certs.CA));
    C.Send(RequestHead("GET", "/api/v1/hello", "HTTP/1.1", {{"Content-Length", "3000"}}));
    EXPECT_EQ(C.Read().Status, 200) << "answered before its body is read";
    Relay.Throttle(1000);
    C.Send(std::string(3000, 'x'));
    C.Send(RequestHead("GET", "/api/v1/hello", "HTTP/1.1", {}));
    EXPECT_EQ(C.Read().Status, 200) << "the body was read to its end and the next request served";
}

} // namespace
