// Black-box tests of the daemon's identity files, system id, service key and log set-up.

#include <csignal>
#include <iostream>
#include <optional>
#include <regex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace zutest;

namespace {

struct IdentityDaemon : ::testing::Test {
    TempDir Dir{"zu_ident"};
    Properties Props = BaseProperties(Dir.Path());
    std::map<std::string, std::string> Env() const { return ConfigAndRootEnv(Dir.Path()); }
    void Write() { WriteProperties(Dir / "zu_greeter.properties", Props); }

    struct Run {
        std::string Id; // as logged
        pid_t Pid = 0;
    };
    // One run up to the system id line and a clean stop.
    Run RunOnce() {
        DaemonProcess P;
        P.Start({}, Env(), Dir.Path());
        Run R{"", P.Pid()};
        EXPECT_TRUE(P.WaitForOutput("System ID set to")) << P.Output();
        EXPECT_EQ(P.Terminate(), 0) << P.Output();
        R.Id = LoggedSystemId(P.Output());
        return R;
    }
    // Starts the daemon on the data directory DataDir and waits until its subsystems run.
    void StartOn(DaemonProcess &P, const std::string &DataDir) {
        Props["tarvelo.system.data"] = DataDir;
        Write();
        P.Start({}, Env(), Dir.Path());
        ASSERT_TRUE(P.WaitForOutput("EventBusManager: [Information]")) << P.Output();
    }
    // The asynchronous file channel writes a little later than the line is logged.
    static bool WaitForFileText(const std::string &Path, const std::string &Text) {
        return Eventually([&] { return FileExists(Path) && ReadFile(Path).find(Text) != std::string::npos; });
    }
    static std::string LoggedSystemId(const std::string &Output) {
        std::smatch M;
        if (std::regex_search(Output, M, std::regex("System ID set to ([0-9]+)")))
            return M[1];
        return "";
    }
};

TEST_F(IdentityDaemon, TwoStartsKeepSystemIdReplacePidFileAndAppendActivities) {
    Write();
    auto First = RunOnce();
    ASSERT_FALSE(First.Id.empty());
    EXPECT_EQ(ReadFile(Dir / "data/registry.json"), "{\"systemid\":" + First.Id + "}");
    EXPECT_EQ(ReadFile(Dir / "data/pidfile"), std::to_string(First.Pid));

    auto Second = RunOnce();
    EXPECT_EQ(Second.Id, First.Id);
    EXPECT_EQ(ReadFile(Dir / "data/pidfile"), std::to_string(Second.Pid))
        << "only the second process id, without a line end";

    auto Activity = ReadFile(Dir / "data/activity.log");
    std::regex Line(
        "(Starting|Stopping) at [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n");
    std::vector<std::string> Kinds;
    for (std::sregex_iterator It(Activity.begin(), Activity.end(), Line), End; It != End; ++It)
        Kinds.push_back((*It)[1]);
    EXPECT_EQ(Kinds, (std::vector<std::string>{"Starting", "Stopping", "Starting", "Stopping"})) << Activity;
}

// Without a stored id (no file, or an object without "systemid") a new id is made and
// stored beside what the object held; a stored id is kept and the file not written.
TEST_F(IdentityDaemon, RegistryWithoutAStoredIdGetsANewOneAndAStoredIdIsKept) {
    struct Case {
        std::optional<std::string> Content; // none: no file
        std::string KeptId;                 // empty: a new id is expected
    };
    const Case Cases[] = {
        {std::nullopt, ""}, {"{}", ""}, {"{\"other\":\"x\"}", ""}, {"{\"systemid\":1234}", "1234"}};
    Write();
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Content.value_or("(no file)"));
        RunCommand("mkdir -p '" + Dir / "data" + "'");
        std::remove((Dir / "data/registry.json").c_str());
        if (C.Content)
            WriteFile(Dir / "data/registry.json", *C.Content);
        auto Id = RunOnce().Id;
        ASSERT_FALSE(Id.empty());
        const auto Stored = ReadFile(Dir / "data/registry.json");
        if (!C.KeptId.empty()) {
            EXPECT_EQ(Id, C.KeptId);
            EXPECT_EQ(Stored, *C.Content);
        } else if (C.Content && *C.Content != "{}") {
            EXPECT_EQ(Stored, "{\"other\":\"x\",\"systemid\":" + Id + "}");
        } else {
            EXPECT_EQ(Stored, "{\"systemid\":" + Id + "}");
        }
        EXPECT_EQ(RunCommand("ls -A '" + Dir.Path() + "/data' | grep -c tmp").Output, "0\n")
            << "no temporary file is left behind";
    }
}

// A registry file that exists but holds no usable id is never replaced by a new id (that
// would throw away the id peers know the service by): start-up ends with 70, naming the
// file and the reason, and the file is left exactly as it was. A FIFO does not block.
TEST_F(IdentityDaemon, RegistryThatHoldsNoUsableIdEndsStartUpAndIsLeftAsItIs) {
    struct Case {
        std::string What;
        std::string Content; // a regular file's bytes
        std::string Reason;
        const char *Special = nullptr; // "fifo", "directory", "mode000"
    };
    const std::string Garbage("\x8f\x00\xff\x13{\"systemid\x01\xfe", 15);
    const Case Cases[] = {
        {"closing brace missing", "{\"systemid\":1234567890123", "is not valid JSON (parse error at line 1"},
        {"empty file", "", "is empty"},
        {"random bytes", Garbage, "is not valid JSON"},
        {"array", "[1,2]", "does not hold a JSON object"},
        {"id as text", "{\"systemid\":\"123\"}",
         "holds a \"systemid\" that is not an unsigned integer: \"123\""},
        {"negative id", "{\"systemid\":-5}", "holds a \"systemid\" that is not an unsigned integer: -5"},
        {"fractional id", "{\"systemid\":1.5}", "holds a \"systemid\" that is not an unsigned integer: 1.5"},
        {"id beyond 64 bits", "{\"systemid\":18446744073709551616}",
         "holds a \"systemid\" that is not an unsigned integer"},
        {"FIFO", "", "is not a regular file", "fifo"},
        {"directory", "", "is not a regular file", "directory"},
        {"mode 000, daemon not root", "{\"systemid\":1234}", "cannot be opened (Permission denied)", "mode000"},
    };
    Write();
    const std::string Registry = Dir / "data/registry.json";
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        RunCommand("rm -rf '" + Dir / "data" + "' && mkdir -p '" + Dir / "data" + "'");
        const std::string Special = C.Special ? C.Special : "";
        if (Special == "fifo")
            ASSERT_EQ(::mkfifo(Registry.c_str(), 0644), 0);
        else if (Special == "directory")
            ASSERT_EQ(::mkdir(Registry.c_str(), 0755), 0);
        else
            WriteFile(Registry, C.Content);
        if (Special == "mode000")
            ::chmod(Registry.c_str(), 0);
        struct stat Before {};
        ASSERT_EQ(::lstat(Registry.c_str(), &Before), 0);

        DaemonRun R;
        if (Special == "mode000" && ::geteuid() == 0) {
            // Root reads a file of any mode: the daemon runs as "nobody", which owns the files.
            if (RunCommand("command -v setpriv").ExitCode != 0) {
                std::cout << "[ SKIPPED ] mode 000 row: running as root and setpriv is missing\n";
                continue;
            }
            RunCommand("chmod 755 '" + Dir.Path() + "' && chown -R 65534:65534 '" + Dir.Path() + "'");
            auto Run = RunCommand("cd '" + Dir.Path() + "' && ZUGREETER_CONFIG='" + Dir.Path() +
                                  "' ZUGREETER_ROOT='" + Dir.Path() +
                                  "' timeout 30 setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                  ZU_GREETER_BINARY);
            RunCommand("chown -R 0:0 '" + Dir.Path() + "'");
            R.ExitCode = Run.ExitCode;
            R.Stderr = Run.Output;
        } else {
            R = RunDaemon({}, Env(), Dir.Path());
        }
        const auto Out = R.Stdout + R.Stderr;
        EXPECT_EQ(R.ExitCode, 70) << Out;
        EXPECT_NE(Out.find("The registry file " + Registry + " " + C.Reason), std::string::npos) << Out;
        EXPECT_NE(Out.find("mend it, or remove it to get a new id"), std::string::npos) << Out;
        EXPECT_EQ(Out.find("System ID set to"), std::string::npos) << Out;

        struct stat After {};
        ASSERT_EQ(::lstat(Registry.c_str(), &After), 0);
        EXPECT_EQ(After.st_mode, Before.st_mode) << "type and mode unchanged";
        EXPECT_EQ(After.st_ino, Before.st_ino) << "not replaced";
        EXPECT_EQ(After.st_mtim.tv_nsec, Before.st_mtim.tv_nsec);
        EXPECT_EQ(After.st_mtim.tv_sec, Before.st_mtim.tv_sec);
        if (Special.empty() || Special == "mode000") {
            ::chmod(Registry.c_str(), 0644);
            EXPECT_EQ(ReadFile(Registry), C.Content) << "bytes unchanged";
        }
        EXPECT_EQ(RunCommand("ls -A '" + Dir.Path() + "/data' | grep -c tmp").Output, "0\n");
        EXPECT_FALSE(FileExists(Dir / "data/pidfile"));
    }
}

// One daemon per data directory. Instances here differ in their configuration directory
// and ports only, so nothing but the shared data directory keeps the second one from running.
struct DataDirectoryOwner : IdentityDaemon {
    TempDir Shared{"zu_ident_shared"};
    std::string Data() const { return Shared / "data"; }
    // A configuration directory of its own, with free ports, on the shared data directory.
    std::map<std::string, std::string> Instance(const TempDir &ConfigDir) const {
        auto P = BaseProperties(ConfigDir.Path());
        P["tarvelo.system.data"] = Data();
        WriteProperties(ConfigDir / "zu_greeter.properties", P);
        return ConfigAndRootEnv(ConfigDir.Path());
    }
    static int PublicPort(const TempDir &ConfigDir) {
        auto Text = ReadFile(ConfigDir / "zu_greeter.properties");
        std::smatch M;
        EXPECT_TRUE(
            std::regex_search(Text, M, std::regex("tarvelo\\.restapi\\.host\\.0\\.port\\s*=\\s*([0-9]+)")));
        return std::stoi(M[1]);
    }
    std::string RefusalFor(pid_t Holder) const {
        return "The data directory " + Data() + " is in use by process " + std::to_string(Holder) +
               " (it holds the lock on " + Data() + "/lockfile)";
    }
};

// Started at the same moment on a fresh directory: one runs, the other ends with 70 before
// it writes anything, so the PID file names the one that runs and the stored id is its id.
TEST_F(DataDirectoryOwner, OfTwoStartedAtOnceOneRunsAndOwnsTheFiles) {
    TempDir A{"zu_ident_a"}, B{"zu_ident_b"};
    const auto EnvA = Instance(A), EnvB = Instance(B);
    for (int Round = 0; Round < 5; ++Round) {
        SCOPED_TRACE("round " + std::to_string(Round));
        RunCommand("rm -rf '" + Data() + "'");
        DaemonProcess First, Second;
        First.Start({}, EnvA, A.Path());
        Second.Start({}, EnvB, B.Path());
        ASSERT_TRUE(Eventually([&] { return !First.Running() || !Second.Running(); }));
        DaemonProcess &Loser = First.Running() ? Second : First;
        DaemonProcess &Runner = First.Running() ? First : Second;
        const TempDir &RunnerDir = First.Running() ? A : B;
        ASSERT_EQ(Loser.Wait(), 70) << Loser.Output();
        EXPECT_NE(Loser.Output().find(RefusalFor(Runner.Pid())), std::string::npos) << Loser.Output();
        ASSERT_TRUE(Runner.WaitForOutput("EventBusManager: [Information]")) << Runner.Output();
        EXPECT_EQ(HttpRequest("GET", PublicPort(RunnerDir), "/api/v1/hello").Status, 200);
        EXPECT_EQ(ReadFile(Data() + "/pidfile"), std::to_string(Runner.Pid()));
        EXPECT_EQ(ReadFile(Data() + "/registry.json"),
                  "{\"systemid\":" + LoggedSystemId(Runner.Output()) + "}");
        EXPECT_EQ(LinesContaining(ReadFile(Data() + "/activity.log"), " at ").size(), 1u)
            << "only the runner's Starting line";
        EXPECT_EQ(Runner.Terminate(), 0);
    }
}

// A second daemon on the directory of a running one ends with 70, naming the directory and
// the process that holds it, and leaves the PID file, registry and activity log as they
// were. The lock goes with its holder, even a killed one: the next start runs.
TEST_F(DataDirectoryOwner, SecondDaemonWithOtherPortsIsRefusedUntilTheFirstIsGone) {
    TempDir A{"zu_ident_a"}, B{"zu_ident_b"};
    const auto EnvA = Instance(A), EnvB = Instance(B);
    // A PID file of the option, shared by mistake, is left to the one that runs too.
    const std::string OptionPid = Shared / "option.pid", OptionPidFile = "--pidfile=" + OptionPid;
    DaemonProcess First;
    First.Start({OptionPidFile}, EnvA, A.Path());
    ASSERT_TRUE(First.WaitForOutput("EventBusManager: [Information]")) << First.Output();

    std::map<std::string, std::string> Before;
    struct stat Stat {};
    for (const std::string Path :
         {Data() + "/pidfile", Data() + "/registry.json", Data() + "/activity.log", OptionPid}) {
        ASSERT_EQ(::stat(Path.c_str(), &Stat), 0) << Path;
        Before[Path] = ReadFile(Path) + "|" + std::to_string(Stat.st_mtim.tv_nsec);
    }
    auto R = RunDaemon({OptionPidFile}, EnvB, B.Path());
    EXPECT_EQ(R.ExitCode, 70) << R.Stdout << R.Stderr;
    EXPECT_NE(R.Stderr.find(RefusalFor(First.Pid())), std::string::npos) << R.Stderr;
    EXPECT_EQ((R.Stdout + R.Stderr).find("System ID set to"), std::string::npos);
    for (const auto &[Path, Was] : Before) {
        ASSERT_EQ(::stat(Path.c_str(), &Stat), 0) << Path;
        EXPECT_EQ(ReadFile(Path) + "|" + std::to_string(Stat.st_mtim.tv_nsec), Was) << Path;
    }
    EXPECT_EQ(ReadFile(OptionPid), std::to_string(First.Pid()) + "\n");
    EXPECT_EQ(HttpRequest("GET", PublicPort(A), "/api/v1/hello").Status, 200) << "the first one serves on";

    ::kill(First.Pid(), SIGKILL);
    EXPECT_EQ(First.Wait(), 128 + SIGKILL);
    DaemonProcess Next;
    Next.Start({}, EnvB, B.Path());
    ASSERT_TRUE(Next.WaitForOutput("EventBusManager: [Information]")) << Next.Output();
    EXPECT_EQ(ReadFile(Data() + "/pidfile"), std::to_string(Next.Pid()));
    EXPECT_EQ(LoggedSystemId(Next.Output()), LoggedSystemId(First.Output())) << "the id stays";
    EXPECT_EQ(Next.Terminate(), 0);
}

// A registry that cannot be written is reported with its file and the reason; the service
// still starts (with an id that will not survive a restart).
TEST_F(IdentityDaemon, RegistryThatCannotBeWrittenIsLoggedAndStartGoesOn) {
    WriteFile(Dir / "plain-file", "");
    // (A directory in the file's place is refused at start: see the test above.)
    struct Case {
        std::string DataDir, Reason;
    } Cases[] = {{Dir / "plain-file/data", "Not a directory"}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.DataDir);
        DaemonProcess P;
        StartOn(P, C.DataDir);
        auto Lines = LinesContaining(P.Output(), "Cannot save registry file " + C.DataDir + "/registry.json");
        ASSERT_EQ(Lines.size(), 1u) << P.Output();
        EXPECT_NE(Lines[0].find(C.Reason), std::string::npos) << Lines[0];
        EXPECT_NE(Lines[0].find("will not survive a restart"), std::string::npos) << Lines[0];
        EXPECT_NE(Lines[0].find("[Error]"), std::string::npos) << Lines[0];
        EXPECT_EQ(P.Terminate(), 0) << P.Output();
    }
}

// Temporary files of an interrupted write are removed at start; other files stay.
TEST_F(IdentityDaemon, StaleRegistryTemporariesAreRemovedAtStart) {
    Write();
    RunCommand("mkdir -p '" + Dir / "data" + "'");
    for (const std::string Name : {"registry.json.tmp.1", "registry.json.tmp.99999", "other.tmp.1"})
        WriteFile(Dir / ("data/" + Name), "{\"systemid\":");
    ASSERT_FALSE(RunOnce().Id.empty());
    EXPECT_FALSE(FileExists(Dir / "data/registry.json.tmp.1"));
    EXPECT_FALSE(FileExists(Dir / "data/registry.json.tmp.99999"));
    EXPECT_TRUE(FileExists(Dir / "data/other.tmp.1"));
    EXPECT_TRUE(FileExists(Dir / "data/registry.json"));
}

TEST_F(IdentityDaemon, ServiceKeyThatCannotBeReadEndsStartUpWith70) {
    auto Certs = MakeTestCertificates(Dir.Path());
    WriteFile(Dir / "garbage.key",
              "-----BEGIN RSA PRIVATE KEY-----\nnot a key\n-----END RSA PRIVATE KEY-----\n");
    struct Case {
        std::string Key, Password;
        int ExitCode;
    };
    const Case Cases[] = {
        {Dir / "no-such.key", "", 70},           {Dir / "garbage.key", "", 70},
        {Certs.EncryptedKey, "wrong", 70},       {Certs.EncryptedKey, "", 70},
        {Certs.EncryptedKey, Certs.Password, 0}, {Certs.Key, "", 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Key + " / " + C.Password);
        Props["tarvelo.service.key"] = C.Key;
        Props["tarvelo.service.key.password"] = C.Password;
        Write();
        DaemonProcess P;
        P.Start({}, Env(), Dir.Path());
        if (C.ExitCode == 0) {
            EXPECT_TRUE(P.WaitForOutput("System ID set to")) << P.Output();
            EXPECT_EQ(P.Terminate(), 0);
        } else {
            EXPECT_EQ(P.Wait(), C.ExitCode) << P.Output();
            EXPECT_FALSE(P.Stderr().empty());
            EXPECT_EQ(P.Output().find("System ID set to"), std::string::npos);
        }
    }
}

// Started from a terminal, an encrypted key without its password is refused, naming its
// setting; the TLS library is never left to ask for a pass phrase on the terminal (where the
// daemon would wait with its stop signals blocked).
TEST_F(IdentityDaemon, KeyThatNeedsAPasswordNeverPromptsOnATerminal) {
    auto Certs = MakeTestCertificates(Dir.Path());
    auto With = [](Properties P, const Properties &Changes) {
        for (const auto &[K, V] : Changes)
            P[K] = V;
        return P;
    };
    const Properties Tls{{"tarvelo.security.restapi.disable", "false"},
                         {"tarvelo.restapi.host.0.cert", Certs.Cert},
                         {"tarvelo.restapi.host.0.key", Certs.Key},
                         {"tarvelo.internal.restapi.host.0.cert", Certs.Cert},
                         {"tarvelo.internal.restapi.host.0.key", Certs.Key}};
    // The bus key is read at start-up, before anything connects: no broker is needed.
    const Properties Bus{{"tarvelo.kafka.enable", "true"},
                         {"tarvelo.kafka.group.id", "terminal"},
                         {"tarvelo.kafka.brokerlist", "127.0.0.1:1"},
                         {"tarvelo.kafka.ssl.ca.location", Certs.CA},
                         {"tarvelo.kafka.ssl.certificate.location", Certs.Cert}};
    struct Case {
        std::string What;
        Properties Changes;
        std::string Named; // empty: the daemon starts
    };
    const std::vector<Case> Cases{
        {"service key", {{"tarvelo.service.key", Certs.EncryptedKey}}, "tarvelo.service.key: "},
        {"public REST key", With(Tls, {{"tarvelo.restapi.host.0.key", Certs.EncryptedKey}}),
         "tarvelo.restapi.host.0: "},
        {"internal REST key", With(Tls, {{"tarvelo.internal.restapi.host.0.key", Certs.EncryptedKey}}),
         "tarvelo.internal.restapi.host.0: "},
        {"bus key", With(Bus, {{"tarvelo.kafka.ssl.key.location", Certs.EncryptedKey}}),
         "tarvelo.kafka.ssl.key.location: "},
        {"keys with their passwords",
         With(Tls, {{"tarvelo.service.key", Certs.EncryptedKey},
                    {"tarvelo.service.key.password", Certs.Password},
                    {"tarvelo.restapi.host.0.key", Certs.EncryptedKey},
                    {"tarvelo.restapi.host.0.key.password", Certs.Password}}),
         ""},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        WriteProperties(Dir / "zu_greeter.properties", With(Props, C.Changes));
        DaemonProcess D;
        D.StartOnTerminal({}, Env(), Dir.Path());
        if (C.Named.empty()) {
            EXPECT_TRUE(D.WaitForOutput("REST-XSRV: [Information][thr:0] Starting: "))
                << D.Output() << D.Terminal();
            EXPECT_EQ(D.Terminate(), 0);
        } else {
            EXPECT_EQ(D.Wait(std::chrono::seconds(20)), 70) << D.Output() << D.Terminal();
            auto Lines = LinesContaining(D.Output(), C.Named);
            ASSERT_FALSE(Lines.empty()) << D.Output();
            EXPECT_NE(Lines[0].find(Certs.EncryptedKey), std::string::npos) << Lines[0];
            EXPECT_NE(Lines[0].find("password may be wrong or missing"), std::string::npos) << Lines[0];
        }
        EXPECT_EQ(D.Terminal().find("pass phrase"), std::string::npos) << D.Terminal();
    }
}

TEST_F(IdentityDaemon, PassphraseSettingExpandsEnvironmentVariables) {
    auto Certs = MakeTestCertificates(Dir.Path(), "from-env");
    Props["tarvelo.service.key"] = Certs.EncryptedKey;
    Props["tarvelo.service.key.password"] = "$ZU_TEST_KEY_PASSPHRASE";
    Write();
    auto Environment = Env();
    Environment["ZU_TEST_KEY_PASSPHRASE"] = "from-env";
    DaemonProcess P;
    P.Start({}, Environment, Dir.Path());
    EXPECT_TRUE(P.WaitForOutput("System ID set to")) << P.Output();
    EXPECT_EQ(P.Terminate(), 0);
}

// A PID file or activity log that cannot be written is reported with its file and the
// reason; the service still starts.
TEST_F(IdentityDaemon, PidFileAndActivityLogThatCannotBeWrittenAreLoggedAndStartGoesOn) {
    WriteFile(Dir / "plain-file", "");
    struct Case {
        std::string DataDir, Reason;
    } Cases[] = {{Dir / "plain-file/data", "Not a directory"},
                 // both files lead to /dev/full, which is always full
                 {Dir / "data", "No space left on device"}};
    RunCommand("mkdir -p '" + Dir / "data" + "' && ln -s /dev/full '" + Dir / "data/pidfile" +
               "' && ln -s /dev/full '" + Dir / "data/activity.log" + "'");
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.DataDir);
        DaemonProcess P;
        StartOn(P, C.DataDir);
        for (const auto &What : {"Cannot write the PID file " + C.DataDir + "/pidfile: ",
                                 "Cannot write the activity log " + C.DataDir + "/activity.log: "}) {
            auto Lines = LinesContaining(P.Output(), What);
            ASSERT_EQ(Lines.size(), 1u) << What << "\n" << P.Output();
            EXPECT_NE(Lines[0].find("[Warning]"), std::string::npos) << Lines[0];
            EXPECT_NE(Lines[0].find(C.Reason), std::string::npos) << Lines[0];
        }
        EXPECT_EQ(P.Terminate(), 0) << P.Output();
    }
}

// File logs: under "logging.path", or under $ZUGREETER_ROOT/logs without it; every line
// in the default pattern's layout.
TEST_F(IdentityDaemon, FileLogsGoToLogUnderTheLogDirectoryInThePatternsLayout) {
    struct Case {
        std::string LoggingPath; // empty: the key is left out
        std::string Expected;
    };
    const Case Cases[] = {
        {Dir / "mylogs", Dir / "mylogs/log"},
        {"", Dir / "logs/log"},
    };
    Props.erase("logging.type");
    Props.erase("logging.asynch");
    const std::regex Layout("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} [A-Za-z0-9_-]*: "
                            "\\[(Fatal|Critical|Error|Warning|Notice|Information|Debug|Trace)\\]"
                            "\\[thr:\\d+\\] .*");
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Expected);
        if (C.LoggingPath.empty())
            Props.erase("logging.path");
        else
            Props["logging.path"] = C.LoggingPath;
        Write();
        DaemonProcess P;
        P.Start({}, Env(), Dir.Path());
        ASSERT_TRUE(WaitForFileText(C.Expected, "System ID set to")) << P.Output();
        EXPECT_EQ(P.Terminate(), 0);
        EXPECT_EQ(P.Output().find("System ID set to"), std::string::npos) << "nothing on the console";

        auto Log = ReadFile(C.Expected);
        auto Lines = LinesContaining(Log, "");
        ASSERT_FALSE(Lines.empty());
        for (const auto &L : Lines)
            EXPECT_TRUE(std::regex_match(L, Layout)) << L;
        EXPECT_EQ(LinesContaining(Log, "Enabled file logs: asynch=true websocket=false").size(), 1u) << Log;
        EXPECT_EQ(LinesContaining(Log, "zu_greeter: [Information][thr:0] System ID set to ").size(), 1u) << Log;
        EXPECT_EQ(LinesContaining(Log, "zu_greeter: [Notice][thr:0] Stopped zu_greeter...").size(), 1u) << Log;
    }
}

// The log type is compared exactly; anything unknown means file logs.
TEST_F(IdentityDaemon, LogTypeChoosesTheOutput) {
    struct Case {
        std::string Type, Websocket;
        std::string ConsoleLine; // empty: nothing on the console
        bool LogFile;
    };
    const Case Cases[] = {
        {"console", "false", "Enabled console logs: asynch=false websocket=false", false},
        {"colorconsole", "true", "Enabled color console logs: asynch=false websocket=true", false},
        {"null", "false", "", false},
        {"Console", "false", "", true},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Type);
        TempDir Root("zu_ident_type");
        auto P = BaseProperties(Root.Path());
        P["logging.type"] = C.Type;
        P["logging.websocket"] = C.Websocket;
        WriteProperties(Root / "zu_greeter.properties", P);
        DaemonProcess D;
        D.Start({}, ConfigAndRootEnv(Root.Path()), Root.Path());
        ASSERT_TRUE(WaitForFileText(Root / "data/activity.log", "Starting at")) << D.Output();
        EXPECT_EQ(D.Terminate(), 0);
        if (C.ConsoleLine.empty())
            EXPECT_EQ(D.Output(), "");
        else
            EXPECT_EQ(LinesContaining(D.Output(), C.ConsoleLine).size(), 1u) << D.Output();
        EXPECT_EQ(FileExists(Root / "logs/log"), C.LogFile);
        if (C.LogFile)
            EXPECT_TRUE(WaitForFileText(Root / "logs/log", "Stopped zu_greeter..."));
    }
}

TEST_F(IdentityDaemon, UncreatableLogDirectoryIsReportedAndLogsGoToTheConsole) {
    std::string LogDir = Dir / "missing/parent/logs";
    Props.erase("logging.type");
    Props["logging.path"] = LogDir;
    Write();
    DaemonProcess P;
    P.Start({}, Env(), Dir.Path());
    ASSERT_TRUE(P.WaitForOutput("System ID set to")) << P.Output();
    EXPECT_EQ(P.Terminate(), 0);
    auto Err = P.Stderr();
    auto Reported = LinesContaining(Err, "Cannot create " + LogDir + "  Error: ");
    ASSERT_EQ(Reported.size(), 1u) << Err;
    EXPECT_NE(Reported[0].find("not found"), std::string::npos) << "the reason is given: " << Reported[0];
    EXPECT_EQ(LinesContaining(P.Output(), "Enabled console logs: asynch=false websocket=false").size(), 1u);
    EXPECT_EQ(LinesContaining(P.Output(), "Stopped zu_greeter...").size(), 1u);
    EXPECT_FALSE(FileExists(Dir / "missing"));
}

} // namespace
