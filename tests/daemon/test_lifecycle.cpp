// Black-box tests of the daemon's start-up, options, exit codes and stop.

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace zutest;

namespace {

struct Daemon : ::testing::Test {
    TempDir Dir{"zu_life"};
    Properties Props = BaseProperties(Dir.Path());
    std::string ConfigFile() const { return Dir / "zu_greeter.properties"; }
    std::map<std::string, std::string> Env() const {
        return ConfigAndRootEnv(Dir.Path());
    }
    void Write() { WriteProperties(ConfigFile(), Props); }
};

TEST_F(Daemon, VersionPrintsVersionTextAndExitsZero) {
    Write();
    auto R = RunDaemon({"--version"}, Env(), Dir.Path());
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Stdout.substr(0, 13), "2.7.0(3) - \n");
}

TEST_F(Daemon, MissingPropertiesFileGivesOneLineAndExit78) {
    auto R = RunDaemon({}, Env(), Dir.Path());
    EXPECT_EQ(R.ExitCode, 78);
    EXPECT_EQ(R.Stderr, "zu_greeter: Configuration " + Dir.Path() +
                            "/zu_greeter.properties does not seem to exist. Please set "
                            "ZUGREETER_CONFIG env variable the path of the zu_greeter.properties file.\n");
    EXPECT_FALSE(FileExists(Dir / "data/pidfile"));
}

TEST_F(Daemon, MissingRequiredKeyGivesExit70WithNotFoundText) {
    Props.erase("tarvelo.system.uri.ui");
    Write();
    auto R = RunDaemon({}, Env(), Dir.Path());
    EXPECT_EQ(R.ExitCode, 70);
    EXPECT_NE(R.Stderr.find("Not found: tarvelo.system.uri.ui"), std::string::npos) << R.Stderr;
    EXPECT_FALSE(FileExists(Dir / "data/pidfile"));
}

TEST_F(Daemon, UnknownOptionGivesExit78) {
    Write();
    auto R = RunDaemon({"--no-such-option"}, Env(), Dir.Path());
    EXPECT_EQ(R.ExitCode, 78);
}

TEST_F(Daemon, FileOptionWinsOverConfigVariable) {
    std::string Other = Dir / "other.properties";
    WriteProperties(Other, Props);
    auto R = RunDaemon({"--file=" + Other, "--version"}, {{"ZUGREETER_CONFIG", "/nonexistent"}},
                       Dir.Path());
    EXPECT_EQ(R.ExitCode, 0) << R.Stderr;
}

TEST_F(Daemon, HelpPrintsHeaderAndStopsBeforeVersion) {
    Write();
    auto R = RunDaemon({"--help", "--version"}, Env(), Dir.Path());
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_NE(R.Stdout.find("A zu_greeter implementation for Pellam."), std::string::npos);
    EXPECT_EQ(R.Stdout.find("2.7.0(3) - "), std::string::npos);
}

TEST_F(Daemon, RunLogsStartLinesInOrderAndStopsCleanlyOnSigterm) {
    Write();
    DaemonProcess P;
    P.Start({}, Env(), Dir.Path());
    ASSERT_TRUE(P.WaitForOutput("EventBusManager: [Information][thr:0] Starting...")) << P.Output();
    EXPECT_EQ(P.Terminate(), 0);
    const auto Out = P.Output();
    const std::string IPv6 = Out.find("System supports IPv6.") != std::string::npos
                                 ? "System supports IPv6."
                                 : "System does NOT support IPv6.";
    // Start in list order, then the announcer; stop in reverse list order (the
    // announcer and the bus are silent while the bus is off), then the last line.
    const std::vector<std::string> InOrder{
        "Enabled console logs: asynch=false websocket=false",
        "zu_greeter: [Notice][thr:0] Starting zu_greeter version 2.7.0(3) - .",
        IPv6,
        "System ID set to",
        "STORAGE-SVR: [Notice][thr:0] Starting.",
        "REST-XSRV: [Information][thr:0] Starting.",
        "REST-ISRV: [Information][thr:0] Starting.",
        "EventBusManager: [Information][thr:0] Starting...",
        "AUTH-CLNT: [Information][thr:0] Stopping...",
        "REST-ISRV: [Information][thr:0] Stopping...",
        "REST-XSRV: [Information][thr:0] Stopping...",
        "ALB-SVR: [Information][thr:0] Stopping...",
        "STORAGE-SVR: [Notice][thr:0] Stopping.",
        "zu_greeter: [Notice][thr:0] Stopped zu_greeter...",
    };
    size_t At = 0;
    for (const auto &Line : InOrder) {
        auto Found = Out.find(Line, At);
        ASSERT_NE(Found, std::string::npos) << "missing or out of order: " << Line << "\n" << Out;
        At = Found + Line.size();
    }
    EXPECT_EQ(Out.find("EventBusManager: [Information][thr:0] Stopping..."), std::string::npos);
    EXPECT_TRUE(FileExists(Dir / "data")) << "data directory under an existing parent is created";
}

TEST_F(Daemon, DataDirectoryUnderMissingParentIsLoggedAndStartGoesOn) {
    Props["tarvelo.system.data"] = Dir / "missing/parent/data";
    Write();
    DaemonProcess P;
    P.Start({}, Env(), Dir.Path());
    ASSERT_TRUE(P.WaitForOutput("System ID set to")) << P.Output();
    EXPECT_EQ(P.Terminate(), 0);
    EXPECT_FALSE(FileExists(Dir / "missing"));
}

TEST_F(Daemon, PortHeldByAnotherListenerStopsStartUpWith70) {
    // Both servers configured on one port: the second bind must fail, not share it.
    Props["tarvelo.internal.restapi.host.0.port"] = Props["tarvelo.restapi.host.0.port"];
    Write();
    auto R = RunDaemon({}, Env(), Dir.Path());
    EXPECT_EQ(R.ExitCode, 70) << R.Stdout << R.Stderr;
}

TEST_F(Daemon, DetachedDaemonStopsPromptlyOnSigterm) {
    Write();
    auto Pidfile = Dir / "data/pidfile";
    auto R = RunDaemon({"--daemon"}, Env(), Dir.Path());
    ASSERT_EQ(R.ExitCode, 0) << R.Stderr;
    ASSERT_TRUE(Eventually([&] { return !ReadFile(Pidfile).empty(); }, std::chrono::seconds(10)));
    auto Pid = static_cast<pid_t>(std::stol(ReadFile(Pidfile)));
    ASSERT_GT(Pid, 0);
    // Wait until the subsystems run (the public server answers), then ask it to stop.
    auto Port = std::stoi(Props["tarvelo.restapi.host.0.port"]);
    Eventually([Port] { return HttpRequest("GET", Port, "/api/v1/hello").Status == 200; },
               std::chrono::seconds(10));
    ASSERT_EQ(kill(Pid, SIGTERM), 0);
    bool Gone = Eventually(
        [Pid] {
            // Ended, or a zombie that nobody has reaped yet.
            auto Stat = ReadFile("/proc/" + std::to_string(Pid) + "/stat");
            auto Close = Stat.rfind(')');
            return kill(Pid, 0) != 0 || (Close != std::string::npos && Stat.compare(Close, 3, ") Z") == 0);
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(Gone) << "the detached daemon must end within seconds of SIGTERM";
    if (!Gone)
        kill(Pid, SIGKILL);
}

} // namespace
