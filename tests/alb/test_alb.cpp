// The load-balancer health check under the real daemon: the answer on "/", the
// library's reply elsewhere, the request log line, and the switch.

#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/StreamSocket.h"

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
