// Black-box tests of the daemon's identity files, system id, service key and log set-up.

#include <regex>
#include <thread>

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

// A registry whose id is not an unsigned integer, or that is no JSON at all, gets a fresh id
// and is rewritten with that id only; a valid id is kept as it is.
TEST_F(IdentityDaemon, RegistryFileContentDecidesWhetherTheIdIsKept) {
    struct Case {
        std::string Content;
        std::string KeptId; // empty: a fresh id is expected
    };
    const Case Cases[] = {
        {"{\"systemid\":\"12\"}", ""},   {"{\"systemid\":", ""},     {"not json at all", ""},
        {"{\"systemid\":-5}", ""},       {"{\"systemid\":1.5}", ""}, {"[12]", ""},
        {"{\"systemid\":1234}", "1234"},
    };
    Write();
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Content);
        WriteFile(Dir / "data/registry.json", C.Content);
        auto Id = RunOnce().Id;
        ASSERT_FALSE(Id.empty());
        if (C.KeptId.empty()) {
            EXPECT_NE(Id, "12");
            EXPECT_EQ(ReadFile(Dir / "data/registry.json"), "{\"systemid\":" + Id + "}");
        } else {
            EXPECT_EQ(Id, C.KeptId);
            EXPECT_EQ(ReadFile(Dir / "data/registry.json"), C.Content);
        }
        EXPECT_EQ(RunCommand("ls -A '" + Dir.Path() + "/data' | grep -c tmp").Output, "0\n")
            << "no temporary file is left behind";
    }
}

// A registry that cannot be written is reported with its file and the reason; the service
// still starts (with an id that will not survive a restart).
TEST_F(IdentityDaemon, RegistryThatCannotBeWrittenIsLoggedAndStartGoesOn) {
    WriteFile(Dir / "plain-file", "");
    struct Case {
        std::string DataDir, Reason;
    } Cases[] = {{Dir / "plain-file/data", "Not a directory"}, {Dir / "data", "Is a directory"}};
    RunCommand("mkdir -p '" + Dir / "data/registry.json" + "'");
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
