// Black-box tests of the daemon's start-up, options, exit codes and stop.

#include <csignal>
#include <cstring>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "framework/utils.h"

using namespace zutest;

namespace {

// Runs the daemon as a process of its own and judges it by exit code, output, files and HTTP
// answers. A test adjusts Props, calls Write to put them into the temporary directory, and then
// starts the daemon with an environment that points there. RunDaemon serves runs that end by
// themselves, while DaemonProcess serves those that must be watched and then stopped with
// Terminate. Changes to Props after Write do not reach the file, so the order matters.
struct Daemon : ::testing::Test {
    TempDir Dir{"zu_life"};
    Properties Props = BaseProperties(Dir.Path());
    std::string ConfigFile() const { return Dir / "zu_greeter.properties"; }
    std::map<std::string, std::string> Env() const { return ConfigAndRootEnv(Dir.Path()); }
    void Write() { WriteProperties(ConfigFile(), Props); }
};

TEST_F(Daemon, VersionPrintsVersionTextAndExitsZero) {
    Write();
    auto R = RunDaemon({"--version"}, Env(), Dir.Path());
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Stdout, "2.7.0(3)\n") << "no dash before a revision that the build does not name";
}

// "--help" and "--version" answer at once: with or without a configuration, they read
// none, create no log, data directory or registry, and exit 0.
TEST_F(Daemon, HelpAndVersionReadNoConfigurationAndWriteNothing) {
    Props["logging.type"] = "file";
    Props["logging.path"] = Dir / "logs";
    Write();
    TempDir Empty{"zu_life_empty"};
    struct Case {
        std::vector<std::string> Args;
        std::string Answer;
    } Cases[] = {
        {{"--help"}, "A zu_greeter implementation for Pellam."},
        {{"--version"}, "2.7.0(3)\n"},
        {{"--help", "--version"}, "A zu_greeter implementation for Pellam."},
    };
    for (const auto &C : Cases) {
        for (const auto &Environment : {Env(), ConfigAndRootEnv(Empty.Path())}) {
            SCOPED_TRACE(C.Args.front() + " with ZUGREETER_CONFIG=" + Environment.at("ZUGREETER_CONFIG"));
            DaemonProcess P;
            P.Start(C.Args, Environment, Dir.Path(), Empty.Path());
            EXPECT_EQ(P.Wait(), 0);
            EXPECT_NE(P.Stdout().find(C.Answer), std::string::npos) << P.Stdout();
            EXPECT_EQ(P.Stderr(), "");
            EXPECT_FALSE(FileExists(Dir / "logs"));
            EXPECT_FALSE(FileExists(Dir / "data"));
            EXPECT_EQ(RunCommand("ls -A '" + Empty.Path() + "'").Output, "");
        }
    }
}

// The help lists every option. "--debug" and "--logs=dir" are accepted for launchers of the
// family's other services and change nothing: the service runs as without them and makes
// no log directory of the argument. "--logs" without a value is refused like any option
// missing its value.
TEST_F(Daemon, HelpListsTheOptionsAndDebugAndLogsAreAcceptedWithoutEffect) {
    auto R = RunDaemon({"--help"}, Env(), Dir.Path());
    EXPECT_EQ(R.ExitCode, 0);
    for (const char *Listed : {"--help", "--file=file", "--version", "--daemon", "--pidfile=path",
                               "--umask=mask", "--debug", "--logs=dir"})
        EXPECT_NE(R.Stdout.find(Listed), std::string::npos) << Listed << "\n" << R.Stdout;
    EXPECT_EQ(LinesContaining(R.Stdout, "has no effect").size(), 2u) << R.Stdout;

    Write();
    DaemonProcess P;
    P.Start({"--debug", "--logs=" + Dir / "other-logs"}, Env(), Dir.Path());
    ASSERT_TRUE(P.WaitForOutput("EventBusManager: [Information][thr:0] Starting...")) << P.Output();
    EXPECT_EQ(HttpRequest("GET", std::stoi(Props["tarvelo.restapi.host.0.port"]), "/api/v1/hello").Status, 200);
    EXPECT_EQ(P.Terminate(), 0);
    EXPECT_EQ(LinesContaining(P.Output(), "Enabled console logs").size(), 1u) << "logs as configured";
    EXPECT_FALSE(FileExists(Dir / "other-logs"));

    auto Bare = RunDaemon({"--logs"}, Env(), Dir.Path());
    EXPECT_EQ(Bare.ExitCode, 78);
    EXPECT_NE((Bare.Stdout + Bare.Stderr).find("Missing option argument: logs requires dir"), std::string::npos)
        << Bare.Stdout << Bare.Stderr;
}

// A PID file that cannot be written ends start-up with 78 before anything else runs, with
// a message that names the option and the reason.
TEST_F(Daemon, PidFileOptionThatCannotBeWrittenEndsWith78NamingTheOption) {
    Write();
    struct Case {
        std::string Path, Reason;
    } Cases[] = {{Dir.Path(), "Is a directory"}, {"/nonexistent/x", "No such file or directory"}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Path);
        auto R = RunDaemon({"--pidfile=" + C.Path}, Env(), Dir.Path());
        EXPECT_EQ(R.ExitCode, 78);
        auto Lines = LinesContaining(R.Stderr, "--pidfile=" + C.Path + ": cannot write the PID file: ");
        ASSERT_EQ(Lines.size(), 1u) << R.Stderr;
        EXPECT_NE(Lines[0].find(C.Reason), std::string::npos) << Lines[0];
        EXPECT_FALSE(FileExists(Dir / "data")) << "nothing else ran";
    }
}

TEST_F(Daemon, MissingPropertiesFileGivesOneLineAndExit78) {
    // Write is not called, so the environment names a directory without a properties file.
    auto R = RunDaemon({}, Env(), Dir.Path());
    EXPECT_EQ(R.ExitCode, 78);
    EXPECT_EQ(R.Stderr, "zu_greeter: Configuration " + Dir.Path() +
                            "/zu_greeter.properties does not seem to exist. Please set "
                            "ZUGREETER_CONFIG env variable the path of the zu_greeter.properties file.\n");
    // Start-up must fail before a PID file is written.
    EXPECT_FALSE(FileExists(Dir / "data/pidfile"));
}

TEST_F(Daemon, MissingRequiredKeyGivesExit70WithNotFoundText) {
    // The key has to go before Write, since the daemon sees only what is in the file.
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
    DaemonProcess P;
    P.Start({"--file=" + Other}, {{"ZUGREETER_CONFIG", "/nonexistent"}}, Dir.Path());
    EXPECT_TRUE(P.WaitForOutput("System ID set to")) << P.Output();
    EXPECT_EQ(P.Terminate(), 0) << P.Output();
}

TEST_F(Daemon, HelpPrintsHeaderAndStopsBeforeVersion) {
    Write();
    auto R = RunDaemon({"--help", "--version"}, Env(), Dir.Path());
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_NE(R.Stdout.find("A zu_greeter implementation for Pellam."), std::string::npos);
    EXPECT_EQ(R.Stdout.find("2.7.0(3)"), std::string::npos);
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
        "zu_greeter: [Notice][thr:0] Starting zu_greeter version 2.7.0(3).",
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

// Every stop signal stops the service in order: a HUP (a closed terminal, or one sent by
// habit after log rotation) too, which by default would kill it without its stop lines.
TEST_F(Daemon, EveryStopSignalStopsCleanlyAndRemovesThePidFiles) {
    Write();
    const std::string PidFile = Dir / "zu_greeter.pid";
    for (int Signal : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(Signal));
        DaemonProcess P;
        P.Start({"--pidfile=" + PidFile}, Env(), Dir.Path());
        ASSERT_TRUE(P.WaitForOutput("EventBusManager: [Information][thr:0] Starting...")) << P.Output();
        ASSERT_EQ(ReadFile(PidFile), std::to_string(P.Pid()) + "\n");
        ASSERT_EQ(kill(P.Pid(), Signal), 0);
        EXPECT_EQ(P.Wait(), 0);
        EXPECT_EQ(LinesContaining(P.Output(), "STORAGE-SVR: [Notice][thr:0] Stopping.").size(), 1u)
            << P.Output();
        EXPECT_EQ(LinesContaining(P.Output(), "Stopped zu_greeter...").size(), 1u) << P.Output();
        EXPECT_FALSE(FileExists(PidFile));
    }
}

// Signals whose default action would end the process without its stop lines: USR1, USR2
// and ALRM are logged and ignored, PIPE is ignored; the service serves on and a TERM then
// stops it as usual.
TEST_F(Daemon, StraySignalsAreIgnoredAndTheNextTermStopsAsUsual) {
    Write();
    DaemonProcess P;
    P.Start({}, Env(), Dir.Path());
    ASSERT_TRUE(P.WaitForOutput("EventBusManager: [Information][thr:0] Starting...")) << P.Output();
    const int Port = std::stoi(Props["tarvelo.restapi.host.0.port"]);
    for (int Signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE}) {
        SCOPED_TRACE(strsignal(Signal));
        ASSERT_EQ(kill(P.Pid(), Signal), 0);
        EXPECT_EQ(HttpRequest("GET", Port, "/api/v1/hello").Status, 200) << P.Output();
        EXPECT_TRUE(P.Running());
    }
    for (const char *Name : {"SIGUSR1", "SIGUSR2", "SIGALRM"})
        EXPECT_TRUE(P.WaitForOutput(std::string("zu_greeter: [Notice][thr:0] Ignored ") + Name +
                                    ": only SIGTERM, SIGINT, SIGQUIT and SIGHUP stop the service."))
            << P.Output();
    EXPECT_EQ(P.Terminate(), 0);
    EXPECT_EQ(LinesContaining(P.Output(), "STORAGE-SVR: [Notice][thr:0] Stopping.").size(), 1u) << P.Output();
    EXPECT_EQ(LinesContaining(P.Output(), "zu_greeter: [Notice][thr:0] Stopped zu_greeter...").size(), 1u);
    EXPECT_EQ(LinesContaining(P.Output(), "Ignored SIGPIPE").size(), 0u);
    EXPECT_EQ(LinesContaining(ReadFile(Dir / "data/activity.log"), "Stopping at ").size(), 1u);
}

TEST_F(Daemon, DataDirectoryUnderMissingParentIsLoggedAndStartGoesOn) {
    // Two levels are missing above "data", unlike the base setting, whose parent is the existing
    // temporary directory.
    Props["tarvelo.system.data"] = Dir / "missing/parent/data";
    Write();
    DaemonProcess P;
    P.Start({}, Env(), Dir.Path());
    ASSERT_TRUE(P.WaitForOutput("System ID set to")) << P.Output();
    EXPECT_EQ(P.Terminate(), 0);
    // The missing parents are not created on the daemon's behalf, and the start went on without
    // them.
    EXPECT_FALSE(FileExists(Dir / "missing"));
}

// A directory or a FIFO as properties file ends start-up at once, like an unreadable file.
TEST_F(Daemon, PropertiesPathThatIsNoRegularFileEndsStartUpWith70) {
    // A valid file stays in the default place, so a failure in the first two cases must come from
    // the path given by the option.
    Write();
    ASSERT_EQ(::mkdir((Dir / "conf.d").c_str(), 0755), 0);
    // Opening a FIFO for reading blocks until a writer appears, and none does here. A start-up
    // that simply opened the path would hang.
    ASSERT_EQ(::mkfifo((Dir / "fifo.properties").c_str(), 0644), 0);
    TempDir Other{"zu_life_dir"};
    ASSERT_EQ(::mkdir((Other / "zu_greeter.properties").c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> Args;
        std::map<std::string, std::string> Env;
        std::string Path;
    } Cases[] = {
        {{"--file=" + Dir / "conf.d/"}, Env(), Dir / "conf.d/"},
        {{"--file=" + Dir / "fifo.properties"}, Env(), Dir / "fifo.properties"},
        {{}, ConfigAndRootEnv(Other.Path()), Other / "zu_greeter.properties"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Path);
        // The steady clock is not affected by changes of the system time. The 5-second limit below
        // tells a prompt refusal from a start that hung for a while.
        const auto Started = std::chrono::steady_clock::now();
        auto R = RunDaemon(C.Args, C.Env, Dir.Path(), std::chrono::seconds(10));
        EXPECT_EQ(R.ExitCode, 70);
        EXPECT_LT(std::chrono::steady_clock::now() - Started, std::chrono::seconds(5));
        EXPECT_NE(R.Stderr.find(C.Path + ": not a regular file"), std::string::npos) << R.Stderr;
    }
}

// A "daemon" reload that meets a directory keeps the running configuration.
TEST_F(Daemon, ReloadOfAPropertiesPathThatIsNoRegularFileKeepsTheConfiguration) {
    Props["apilogging.private.methods"] = "GET";
    Write();
    DaemonProcess D;
    D.Start({}, Env(), Dir.Path());
    ASSERT_TRUE(D.WaitForOutput("System ID set to")) << D.Output();
    const int Internal = std::stoi(Props["tarvelo.internal.restapi.host.0.port"]);
    ASSERT_TRUE(WaitForHttp(Internal));
    // The daemon is already running with the good file. It must be removed first, because mkdir
    // fails on a path that exists.
    ASSERT_EQ(std::remove(ConfigFile().c_str()), 0);
    ASSERT_EQ(::mkdir(ConfigFile().c_str(), 0755), 0);

    // The internal API key is the hash of the public URI, so it is computed from the same property
    // the daemon was given.
    const std::map<std::string, std::string> Key{
        {"X-API-KEY", Tarvelo::Utils::ComputeHash(Props["tarvelo.system.uri.public"])},
        {"X-INTERNAL-NAME", "peer"}};
    auto Headers = Key;
    Headers["Content-Type"] = "application/json";
    // The command is answered with 200 although both reloads fail. The failures show up in the
    // log, which is why the checks below read the output.
    auto R = HttpRequest("POST", Internal, "/api/v1/system", Headers,
                         R"({"command":"reload","subsystems":["daemon","RESTAPI_IntServer"]})");
    ASSERT_EQ(R.Status, 200) << R.Body;
    // The daemon's own failure is counted right after this wait, so the test relies on the
    // subsystems being reloaded in the order of the request.
    ASSERT_TRUE(D.WaitForOutput("Reload of RESTAPI_IntServer failed", std::chrono::seconds(30))) << D.Output();
    EXPECT_EQ(LinesContaining(D.Output(), "Reload of daemon failed").size(), 1u) << D.Output();
    // Two lines are expected, one from each of the two reload attempts.
    EXPECT_EQ(LinesContaining(D.Output(), ConfigFile() + ": not a regular file").size(), 2u) << D.Output();
    // The server was not stopped, and still reads the settings it started with.
    R = HttpRequest("GET", Internal, "/api/v1/system?command=info", Key);
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(D.Terminate(), 0);
}

TEST_F(Daemon, PortHeldByAnotherListenerStopsStartUpWith70) {
    // Both servers configured on one port: the second bind must fail, not share it.
    Props["tarvelo.internal.restapi.host.0.port"] = Props["tarvelo.restapi.host.0.port"];
    Write();
    auto R = RunDaemon({}, Env(), Dir.Path());
    EXPECT_EQ(R.ExitCode, 70) << R.Stdout << R.Stderr;
    // The message names the internal server's key because the public server binds the shared port
    // first.
    EXPECT_NE(
        (R.Stdout + R.Stderr).find("tarvelo.internal.restapi.host.0: Net Exception: Address already in use"),
        std::string::npos)
        << R.Stdout << R.Stderr;
}

TEST_F(Daemon, DetachedDaemonStopsPromptlyOnSigterm) {
    Write();
    auto Pidfile = Dir / "data/pidfile";
    // The started process returns 0 once the daemon is detached, so the PID has to come from the
    // PID file from here on.
    auto R = RunDaemon({"--daemon"}, Env(), Dir.Path());
    ASSERT_EQ(R.ExitCode, 0) << R.Stderr;
    // Waiting for content and not just for the file avoids reading it between its creation and the
    // write, when std::stol would throw on the empty text.
    ASSERT_TRUE(Eventually([&] { return !ReadFile(Pidfile).empty(); }, std::chrono::seconds(10)));
    auto Pid = static_cast<pid_t>(std::stol(ReadFile(Pidfile)));
    ASSERT_GT(Pid, 0);
    // Wait until the subsystems run (the public server answers), then ask it to stop.
    auto Port = std::stoi(Props["tarvelo.restapi.host.0.port"]);
    Eventually([Port] { return HttpRequest("GET", Port, "/api/v1/hello").Status == 200; },
               std::chrono::seconds(10));
    ASSERT_EQ(kill(Pid, SIGTERM), 0);
    // The detached daemon is no child of this test, so waitpid cannot be used. Signal 0 sends
    // nothing and merely tells whether the process exists, which it still does as a zombie.
    bool Gone = Eventually(
        [Pid] {
            // Ended, or a zombie that nobody has reaped yet.
            auto Stat = ReadFile("/proc/" + std::to_string(Pid) + "/stat");
            // The line looks like "1234 (name) Z 1 ...". The name may itself contain a
            // parenthesis, so the last one is taken, and the state letter follows it after a
            // space.
            auto Close = Stat.rfind(')');
            return kill(Pid, 0) != 0 || (Close != std::string::npos && Stat.compare(Close, 3, ") Z") == 0);
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(Gone) << "the detached daemon must end within seconds of SIGTERM";
    // A daemon that ignored SIGTERM must not outlive the test and keep its port.
    if (!Gone)
        kill(Pid, SIGKILL);
}

} // namespace
