// The load-balancer health check under the real daemon: the answer on "/", the
// library's reply elsewhere, the request log line, and the switch.

#include <dirent.h>

#include <gtest/gtest.h>

#include "Poco/Net/ServerSocket.h"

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
        D.Start({}, {{"ZUGREETER_CONFIG", Dir.Path()}, {"ZUGREETER_ROOT", Dir.Path()}},
                Dir.Path());
        ASSERT_TRUE(D.WaitForOutput("System ID set to")) << D.Output();
    }
    // The thread names of the daemon's process.
    std::vector<std::string> ThreadNames() const {
        std::vector<std::string> Names;
        std::string Tasks = "/proc/" + std::to_string(D.Pid()) + "/task";
        if (DIR *Dp = opendir(Tasks.c_str())) {
            while (auto *E = readdir(Dp)) {
                if (E->d_name[0] != '.')
                    Names.push_back(ReadFile(Tasks + "/" + E->d_name + "/comm"));
            }
            closedir(Dp);
        }
        return Names;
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
    for (const auto &Name : ThreadNames())
        Named = Named || Name == "alb-request\n";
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
    ASSERT_EQ(Lines.size(), 3u) << D.Output();
    EXPECT_NE(Lines[0].find("[Information][thr:0] Starting..."), std::string::npos) << Lines[0];
    EXPECT_NE(Lines[1].find("Stopping..."), std::string::npos) << Lines[1];
    EXPECT_NE(Lines[2].find("Stopped..."), std::string::npos) << Lines[2];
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
        Off.Start({}, {{"ZUGREETER_CONFIG", Run.Path()}, {"ZUGREETER_ROOT", Run.Path()}},
                  Run.Path());
        ASSERT_TRUE(Off.WaitForOutput("System ID set to")) << Off.Output();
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
    auto R = RunDaemon({}, {{"ZUGREETER_CONFIG", Dir.Path()}, {"ZUGREETER_ROOT", Dir.Path()}},
                       Dir.Path());
    EXPECT_NE(R.ExitCode, 0);
    EXPECT_NE((R.Stdout + R.Stderr).find("already in use"), std::string::npos)
        << R.Stdout << R.Stderr;
}

} // namespace
