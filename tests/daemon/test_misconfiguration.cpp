// Settings an operator gets wrong, tried on the real daemon: start-up ends with exit code 70
// and a message that names the key to fix, and a failed start leaves the data directory
// (PID file, activity log) as it found it.

#include <algorithm>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/SocketAddress.h"

#include "TestSupport.h"

using namespace zutest;

namespace {

// Starts the daemon with settings that are wrong, already in use or left to the system, and checks
// its exit code, messages and traces in the data directory. A test writes a full set of
// properties, runs the daemon and then compares the output, PID file and activity log. The log and
// PID file sit in the fixture's directory and carry over between runs within one test, so a test
// must clear them or count on what earlier runs left.
struct Misconfiguration : ::testing::Test {
    TempDir Dir{"zu_misconf"};
    Properties Props = BaseProperties(Dir.Path());
    std::string PidFile() const { return Dir / "data/pidfile"; }
    std::string ActivityLog() const { return Dir / "data/activity.log"; }
    std::map<std::string, std::string> Env() const { return ConfigAndRootEnv(Dir.Path()); }
    void Write(const Properties &P) const { WriteProperties(Dir / "zu_greeter.properties", P); }
};

// Properties plus changes (a change wins).
Properties With(Properties P, const Properties &Changes) {
    for (const auto &[K, V] : Changes)
        P[K] = V;
    return P;
}

// The modification time of a file, or -1 when there is none: tells whether a run wrote it.
long long ModifiedAt(const std::string &Path) {
    struct stat S {};
    return ::stat(Path.c_str(), &S) == 0
               ? static_cast<long long>(S.st_mtim.tv_sec) * 1000000000LL + S.st_mtim.tv_nsec
               : -1;
}

// The last line of the activity log, without its time.
std::string LastActivity(const std::string &Log) {
    // The text is cut at the first " at ", so "Start failed at 10:00" gives "Start failed". A log
    // without such a line gives an empty string.
    auto Lines = LinesContaining(Log, " at ");
    return Lines.empty() ? "" : Lines.back().substr(0, Lines.back().find(" at "));
}

TEST_F(Misconfiguration, WrongSettingEndsStartUpWith70NamingTheKey) {
    auto Certs = MakeTestCertificates(Dir.Path());
    const std::string Public = "tarvelo.restapi.host.0.";
    const std::string Internal = "tarvelo.internal.restapi.host.0.";
    const Properties Tls{{"tarvelo.security.restapi.disable", "false"},
                         {Public + "cert", Certs.Cert},
                         {Public + "key", Certs.Key},
                         {Internal + "cert", Certs.Cert},
                         {Internal + "key", Certs.Key}};
    // The bus settings are checked before anything connects: no broker is needed.
    const Properties Bus{{"tarvelo.kafka.enable", "true"},
                         {"tarvelo.kafka.group.id", "misconfiguration"},
                         {"tarvelo.kafka.brokerlist", "127.0.0.1:1"}};
    const Properties BusTls = With(Bus, {{"tarvelo.kafka.ssl.ca.location", Certs.CA},
                                         {"tarvelo.kafka.ssl.certificate.location", Certs.Cert},
                                         {"tarvelo.kafka.ssl.key.location", Certs.Key}});
    // A port the health check cannot bind: held here on every address for the whole table.
    Poco::Net::ServerSocket Busy(Poco::Net::SocketAddress("0.0.0.0", 0));
    const auto BusyPort = std::to_string(Busy.address().port());
    struct Case {
        std::string What;
        Properties Changes; // a value of "" removes the key
        bool WithTls;
        std::vector<std::string> Message; // every piece must appear in the output
    };
    const std::vector<Case> Cases{
        {"missing endpoint",
         {{"tarvelo.system.uri.private", ""}},
         false,
         {"Not found: tarvelo.system.uri.private"}},
        {"unreadable service key",
         {{"tarvelo.service.key", Dir / "no-such-key.pem"}},
         false,
         {Dir / "no-such-key.pem"}},
        {"backlog that is no number", {{Public + "backlog", "many"}}, false, {Public + "backlog: ", "many"}},
        {"port above 65535", {{Public + "port", "70000"}}, false, {"tarvelo.restapi.host.0.port: 70000"}},
        {"negative port", {{Internal + "port", "-1"}}, false, {"tarvelo.internal.restapi.host.0.port: -1"}},
        {"health-check port above 65535",
         {{"alb.enable", "true"}, {"alb.port", "99999"}},
         false,
         {"alb.port: 99999", "0 to 65535"}},
        {"port that is no number", {{Public + "port", "abc"}}, false, {"tarvelo.restapi.host.0.port: ", "abc"}},
        {"unknown subsystem log level",
         {{"logging.level.KafkaManager", "verbose"}},
         false,
         {"logging.level.KafkaManager: ", "verbose"}},
        {"unknown log level", {{"logging.level", "verbose"}}, false, {"logging.level: ", "verbose"}},
        {"boolean that is no boolean", {{"alb.enable", "maybe"}}, false, {"alb.enable: ", "maybe"}},
        {"TLS endpoint without certificate and key",
         {{"tarvelo.security.restapi.disable", "false"}},
         false,
         {"tarvelo.restapi.host.0: ", "needs a certificate"}},
        {"wrong key password",
         {{Internal + "key", Certs.EncryptedKey}, {Internal + "key.password", "not-it"}},
         true,
         {"tarvelo.internal.restapi.host.0: ", Certs.EncryptedKey, "password may be wrong or missing"}},
        {"missing key password",
         {{Public + "key", Certs.EncryptedKey}},
         true,
         {"tarvelo.restapi.host.0: ", Certs.EncryptedKey, "password may be wrong or missing"}},
        {"strict mode with a client CA file that is not there",
         {{Public + "security", "strict"},
          {Public + "issuer", Certs.CA},
          {Public + "clientcas", Dir / "no-cas.pem"}},
         true,
         {"tarvelo.restapi.host.0: ", "clientcas " + Dir / "no-cas.pem" + ": does not exist"}},
        {"health-check port in use",
         {{"alb.enable", "true"}, {"alb.port", BusyPort}},
         false,
         {"alb.port: ", "Address already in use"}},
        // Control characters would cut a value or start a new line in the file reader.
        {"NUL in a port", {{Public + "port", std::string("2\0 6051", 7)}}, false, {Public + "port: ", "0x00"}},
        {"control character in a text",
         {{"tarvelo.system.uri.ui", "https://ui\x01.example"}},
         false,
         {"tarvelo.system.uri.ui: ", "control character 0x01", "only tab"}},
        {"escape character in a password, which is not shown",
         {{"storage.type.postgresql.password", "not-it\x1b"}},
         false,
         {"storage.type.postgresql.password: ", "0x1b"}},
        {"CR inside a value, which would end it and start a key",
         {{"tarvelo.system.uri.ui", "https://a\rb"}},
         false,
         {"tarvelo.system.uri.ui: ", "0x0d", "CR LF"}},
        {"value that is not UTF-8",
         {{"tarvelo.system.uri.ui", "https://\xff\xfe\xc3("}},
         false,
         {"tarvelo.system.uri.ui: ", "not valid UTF-8"}},
        {"circular reference",
         {{"tarvelo.system.uri.ui", "${tarvelo.system.uri.ui}/x"}},
         false,
         {"tarvelo.system.uri.ui: ", "lead back"}},
        // A port is decimal digits only.
        {"hexadecimal port", {{Public + "port", "0x658e"}}, false, {Public + "port: ", "0x658e", "not a decimal"}},
        {"port with a thousands separator",
         {{"alb.enable", "true"}, {"alb.port", "26,052"}},
         false,
         {"alb.port: ", "26,052"}},
        {"storage port that is no number",
         {{"storage.type", "postgresql"}, {"storage.type.postgresql.port", "54,32"}},
         false,
         {"storage.type.postgresql.port: ", "54,32"}},
        {"storage port out of range",
         {{"storage.type", "mysql"}, {"storage.type.mysql.port", "0"}},
         false,
         {"storage.type.mysql.port: 0", "1 to 65535"}},
        // Ranges.
        {"negative backlog", {{Public + "backlog", "-1"}}, false, {Public + "backlog: -1", "1 to 65535"}},
        {"huge backlog",
         {{Internal + "backlog", "99999999999"}},
         false,
         {Internal + "backlog: 99999999999", "1 to 65535"}},
        {"no sessions",
         {{"storage.type.sqlite.maxsessions", "0"}},
         false,
         {"storage.type.sqlite.maxsessions: 0", "1 to 1024"}},
        {"negative sessions",
         {{"storage.type", "mysql"}, {"storage.type.mysql.maxsessions", "-5"}},
         false,
         {"storage.type.mysql.maxsessions: -5", "1 to 1024"}},
        {"huge sessions",
         {{"storage.type", "postgresql"}, {"storage.type.postgresql.maxsessions", "99999999999"}},
         false,
         {"storage.type.postgresql.maxsessions: 99999999999", "1 to 1024"}},
        {"negative idle time",
         {{"storage.type.sqlite.idletime", "-1"}},
         false,
         {"storage.type.sqlite.idletime: -1", "1 to 86400"}},
        {"idle time beyond the pool's timer",
         {{"storage.type.sqlite.idletime", "3000000"}},
         false,
         {"storage.type.sqlite.idletime: 3000000", "1 to 86400"}},
        {"head time-out beyond a day",
         {{"tarvelo.restapi.headertimeout", "99999999999999"}},
         false,
         {"tarvelo.restapi.headertimeout: 99999999999999", "1 to 86400"}},
        // The data directory.
        {"blank data directory", {{"tarvelo.system.data", "   "}}, false, {"tarvelo.system.data: ", "empty"}},
        {"data directory of an unset variable",
         {{"tarvelo.system.data", "$ZU_MISCONF_NOT_SET"}},
         false,
         {"tarvelo.system.data: ", "empty"}},
        // The bus, read at start-up and not by its threads later.
        {"bus batch size that is no number",
         With(Bus, {{"tarvelo.kafka.consumer.batchsize", "abc"}}),
         false,
         {"tarvelo.kafka.consumer.batchsize: ", "abc"}},
        {"bus without brokers",
         With(Bus, {{"tarvelo.kafka.brokerlist", ""}}),
         false,
         {"tarvelo.kafka.brokerlist: must be set"}},
        {"bus TLS file missing",
         With(BusTls, {{"tarvelo.kafka.ssl.key.location", Dir / "no-such-key.pem"}}),
         false,
         {"tarvelo.kafka.ssl.key.location: ", Dir / "no-such-key.pem", "does not exist"}},
        {"bus TLS file that is a directory",
         With(BusTls, {{"tarvelo.kafka.ssl.ca.location", Dir.Path()}}),
         false,
         {"tarvelo.kafka.ssl.ca.location: ", "is not a regular file"}},
    };
    // An empty data directory once put the registry file at the root of the file system.
    const auto RootRegistry = ModifiedAt("/registry.json");
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        auto P = Props;
        if (C.WithTls)
            for (const auto &[K, V] : Tls)
                P[K] = V;
        for (const auto &[K, V] : C.Changes)
            if (V.empty())
                P.erase(K);
            else
                P[K] = V;
        Write(P);
        // The data directory of an earlier start: a failed one, even one that fails before it
        // reads the data directory's setting, is recorded there.
        RunCommand("mkdir -p '" + Dir / "data" + "'");
        std::remove(ActivityLog().c_str());
        auto R = RunDaemon({}, Env(), Dir.Path(), std::chrono::seconds(20));
        const auto Out = R.Stdout + R.Stderr;
        EXPECT_EQ(R.ExitCode, 70) << Out;
        for (const auto &Piece : C.Message)
            EXPECT_NE(Out.find(Piece), std::string::npos) << Piece << "\n" << Out;
        EXPECT_EQ(Out.find("not-it"), std::string::npos) << "a password is never shown";
        EXPECT_FALSE(FileExists(PidFile())) << "no PID file of a dead process";
        // Every failed start is recorded in the data directory, except where none is
        // configured or the file is refused whole for a control character, bytes that are not
        // UTF-8 or a broken reference (nothing in it is trusted, the data directory's line included).
        const bool FileRefusedWhole = std::any_of(C.Changes.begin(), C.Changes.end(), [](const auto &KV) {
            return KV.second.find("${") != std::string::npos ||
                   std::any_of(KV.second.begin(), KV.second.end(), [](char Ch) {
                       const auto U = static_cast<unsigned char>(Ch);
                       return (Ch != '\t' && U < 0x20) || U >= 0x80;
                   });
        });
        if (C.Changes.count("tarvelo.system.data") == 0 && !FileRefusedWhole)
            EXPECT_EQ(LastActivity(ReadFile(ActivityLog())), "Start failed");
        EXPECT_EQ(ModifiedAt("/registry.json"), RootRegistry) << "nothing written outside the data directory";
    }
}

// A second start on the ports of a running instance (with its own data directory: one
// directory serves one instance) fails after it wrote its PID file, and puts that file back
// as it found it, here holding the id of an earlier run.
TEST_F(Misconfiguration, SecondInstanceOnTheSamePortsPutsItsPidFileBack) {
    Write(Props);
    DaemonProcess First;
    First.Start({}, Env(), Dir.Path());
    const int Port = std::stoi(Props["tarvelo.restapi.host.0.port"]);
    ASSERT_TRUE(WaitForHttp(Port)) << First.Output();
    ASSERT_EQ(ReadFile(PidFile()), std::to_string(First.Pid()));

    TempDir Other{"zu_misconf_other"};
    WriteProperties(Other / "zu_greeter.properties", With(Props, {{"tarvelo.system.data", Other / "data"}}));
    RunCommand("mkdir -p '" + Other / "data" + "'");
    WriteFile(Other / "data/pidfile", "4242");
    auto R = RunDaemon({}, ConfigAndRootEnv(Other.Path()), Other.Path());
    const auto Out = R.Stdout + R.Stderr;
    EXPECT_EQ(R.ExitCode, 70) << Out;
    EXPECT_NE(Out.find("tarvelo.restapi.host.0: Net Exception: Address already in use"), std::string::npos)
        << Out;
    // The storage subsystem started before the failure and is stopped again.
    EXPECT_EQ(LinesContaining(Out, "STORAGE-SVR: [Notice][thr:0] Stopping.").size(), 1u) << Out;
    EXPECT_EQ(ReadFile(Other / "data/pidfile"), "4242");
    EXPECT_EQ(ReadFile(PidFile()), std::to_string(First.Pid()));
    auto Activity = ReadFile(Other / "data/activity.log");
    EXPECT_EQ(LinesContaining(Activity, "Starting at ").size(), 1u) << Activity;
    EXPECT_EQ(LastActivity(Activity), "Start failed") << Activity;

    EXPECT_EQ(HttpRequest("GET", Port, "/api/v1/hello").Status, 200);
    EXPECT_EQ(First.Terminate(), 0);
}

// A file that an editor started with a UTF-8 byte order mark: the mark is no part of the
// first key, which keeps its value.
TEST_F(Misconfiguration, ByteOrderMarkAtTheStartOfTheFileIsSkipped) {
    const auto Port = std::to_string(FreePort());
    Props["alb.enable"] = "true";
    Props.erase("alb.port");
    Write(Props);
    WriteFile(Dir / "zu_greeter.properties", "\xef\xbb\xbf"
                                             "alb.port = " +
                                                 Port + "\n" + ReadFile(Dir / "zu_greeter.properties"));
    DaemonProcess D;
    D.Start({}, Env(), Dir.Path());
    EXPECT_TRUE(D.WaitForOutput("ALB-SVR: [Information][thr:0] Listening on port " + Port)) << D.Output();
    EXPECT_EQ(D.Terminate(), 0);
}

// A server certificate out of its validity dates is warned of at start, naming the setting
// and the dates, and the daemon still serves: clocks and renewals vary.
TEST_F(Misconfiguration, CertificateOutOfDateIsWarnedOfAndStartGoesOn) {
    auto Certs = MakeTestCertificates(Dir.Path());
    UseTls(Props, Certs);
    Props["tarvelo.restapi.host.0.cert"] =
        MakeCertificateValidBetween(Certs, "expired.pem", "20200101000000Z", "20200102000000Z");
    Write(Props);
    DaemonProcess D;
    D.Start({}, Env(), Dir.Path());
    ASSERT_TRUE(D.WaitForOutput("System ID set to")) << D.Output();
    EXPECT_TRUE(Eventually([&] {
        return !LinesContaining(D.Output(), "[Warning][thr:0] tarvelo.restapi.host.0.cert: ").empty();
    })) << D.Output();
    auto Lines = LinesContaining(D.Output(), "tarvelo.restapi.host.0.cert: ");
    ASSERT_EQ(Lines.size(), 1u) << D.Output();
    for (const auto *Piece : {"has expired", "Wed, 01 Jan 2020 00:00:00 GMT", "Thu, 02 Jan 2020 00:00:00 GMT"})
        EXPECT_NE(Lines[0].find(Piece), std::string::npos) << Piece << "\n" << Lines[0];
    EXPECT_TRUE(LinesContaining(D.Output(), "tarvelo.internal.restapi.host.0.cert: ").empty());
    const int Port = std::stoi(Props["tarvelo.internal.restapi.host.0.port"]);
    EXPECT_TRUE(Eventually([&] { return HttpsRequest(Certs.CA, "GET", Port, "/api/v1/hello").Status == 200; }))
        << D.Output();
    EXPECT_EQ(D.Terminate(), 0);
}

// Port 0 asks for any free port; the start lines show the port that was bound.
TEST_F(Misconfiguration, PortZeroListensOnAFreePortThatTheStartLineShows) {
    Props["tarvelo.restapi.host.0.port"] = "0";
    Props["alb.enable"] = "true";
    Props["alb.port"] = "0";
    Props["tarvelo.restapi.host.0.name"] = "public\tendpoint"; // a tab is the one control character allowed
    Write(Props);
    DaemonProcess D;
    D.Start({}, Env(), Dir.Path());
    ASSERT_TRUE(D.WaitForOutput("System ID set to")) << D.Output();
    ASSERT_TRUE(D.WaitForOutput("REST-XSRV: [Information][thr:0] Starting: 127.0.0.1:")) << D.Output();
    ASSERT_TRUE(D.WaitForOutput("ALB-SVR: [Information][thr:0] Listening on port ")) << D.Output();
    auto PortIn = [&](const std::string &Prefix) {
        auto Line = LinesContaining(D.Output(), Prefix).at(0);
        return std::stoi(Line.substr(Line.find(Prefix) + Prefix.size()));
    };
    const int Rest = PortIn("REST-XSRV: [Information][thr:0] Starting: 127.0.0.1:");
    const int Alb = PortIn("Listening on port ");
    EXPECT_NE(Rest, 0);
    EXPECT_NE(Alb, 0);
    EXPECT_EQ(HttpRequest("GET", Rest, "/api/v1/hello").Status, 200) << D.Output();
    EXPECT_EQ(HttpRequest("GET", Alb, "/").Status, 200) << D.Output();
    EXPECT_EQ(D.Terminate(), 0);
}

} // namespace
