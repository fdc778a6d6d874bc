// The configuration validator inside a real application object: the schema sources
// chosen by the properties file (built in, a download from a loopback HTTPS server,
// the local file), the custom string formats, and the verdicts of Validate.

#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "Poco/AutoPtr.h"
#include "Poco/Channel.h"
#include "Poco/Logger.h"
#include "Poco/Message.h"

#include "Daemon.h"
#include "LoopbackHttpsServer.h"
#include "TestSupport.h"
#include "framework/ConfigurationValidator.h"
#include "framework/CountryCodes.h"
#include "framework/MicroServiceFuncs.h"

using namespace zutest;
using namespace Tarvelo;

namespace {

// Keeps the texts of the log records it receives.
class CapturingChannel : public Poco::Channel {
  public:
    void log(const Poco::Message &M) override {
        std::lock_guard G(Mutex_);
        Lines_.push_back(M.getText());
    }
    std::vector<std::string> Take() {
        std::lock_guard G(Mutex_);
        return std::exchange(Lines_, {});
    }

  private:
    std::mutex Mutex_;
    std::vector<std::string> Lines_;
};

// A schema that differs from the built-in one: "uuid" must be a string.
const std::string StringUuidSchema{
    R"({"$schema": "http://json-schema.org/draft-07/schema#", "type": "object",
        "properties": {"uuid": {"type": "string"}}})"};

// One application object for the whole program, configured from a generated
// properties file; the validator's log records are captured.
class ValidatorEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        Dir = std::make_unique<TempDir>("zu_validator");
        Certs = std::make_unique<TestCertificates>(MakeTestCertificates(Dir->Path()));
        // The download trusts the system's default CA store; point it at the test CA.
        setenv("SSL_CERT_FILE", Certs->CA.c_str(), 1);
        Server = std::make_unique<LoopbackHttpsServer>(
            Certs->Cert, Certs->Key,
            std::map<std::string, LoopbackHttpsServer::Reply>{
                {"/schema.json", {200, StringUuidSchema}},
                {"/not-json", {200, "<html>not a schema</html>"}},
                {"/not-a-schema", {200, R"({"type": 12})"}},
                {"/gone", {404, StringUuidSchema}}},
            "localhost");
        Configure({});
        setenv("ZUGREETER_CONFIG", Dir->Path().c_str(), 1);
        static char Name[] = "test_configuration_validator";
        static char *Argv[] = {Name, nullptr};
        Daemon::instance()->init(1, Argv);
        ASSERT_EQ(Daemon::instance()->StartupExitCode(), 0);
        ConfigurationValidator()->initialize(*Daemon::instance());
        Log = new CapturingChannel;
        ConfigurationValidator()->Logger().setChannel(Log);
    }
    void TearDown() override {
        Server.reset();
        Certs.reset();
        Dir.reset();
    }

    // Rewrites the properties file with the schema keys and reloads it.
    static void Configure(const Properties &Schema) {
        auto P = BaseProperties(Dir->Path());
        P["nexora.datamodel.internal"] = "true";
        P["nexora.datamodel.uri"] = GitNexoraJSONSchemaFile;
        for (const auto &[K, V] : Schema)
            P[K] = V;
        WriteProperties(*Dir / "zu_greeter.properties", P);
        if (MicroService::HasInstance())
            MicroServiceLoadConfigurationFile();
    }

    static inline std::unique_ptr<TempDir> Dir;
    static inline std::unique_ptr<TestCertificates> Certs;
    static inline std::unique_ptr<LoopbackHttpsServer> Server;
    static inline Poco::AutoPtr<CapturingChannel> Log;
};

const auto *const Environment = ::testing::AddGlobalTestEnvironment(new ValidatorEnvironment);

std::string SampleConfiguration() {
    return ReadFile(std::string(ZU_VALIDATOR_TEST_DATA) + "/sample_configuration.json");
}

struct Verdict {
    bool Valid = false;
    std::string Error;
    std::string Printed;
};

Verdict Check(const std::string &Config) {
    Verdict V;
    ::testing::internal::CaptureStdout();
    V.Valid = ConfigurationValidator()->Validate(Config, V.Error);
    V.Printed = ::testing::internal::GetCapturedStdout();
    return V;
}

// Loads the schema again under these settings; returns the validator's log lines.
std::vector<std::string> Reload(const Properties &Schema) {
    ValidatorEnvironment::Configure(Schema);
    ValidatorEnvironment::Log->Take();
    ConfigurationValidator()->reinitialize(*Daemon::instance());
    return ValidatorEnvironment::Log->Take();
}

bool Contains(const std::vector<std::string> &Lines, const std::string &Line) {
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

std::size_t CountContaining(const std::vector<std::string> &Lines, const std::string &Text) {
    return std::count_if(Lines.begin(), Lines.end(),
                         [&](const std::string &L) { return L.find(Text) != std::string::npos; });
}

// Runs first in the program (and alone under ctest): nothing has loaded a schema yet.
TEST(ConfigurationValidatorVerdict, WithoutSchemaNothingIsAccepted) {
    auto V = Check(SampleConfiguration());
    EXPECT_FALSE(V.Valid);
    EXPECT_FALSE(V.Error.empty());
}

TEST(ConfigurationValidatorVerdict, SampleConfigurationPasses) {
    Reload({});
    auto V = Check(SampleConfiguration());
    EXPECT_TRUE(V.Valid) << V.Error;
    EXPECT_EQ(V.Printed, "");
}

TEST(ConfigurationValidatorVerdict, TwoViolationsGiveTwoErrorLines) {
    Reload({});
    auto Config = nlohmann::json::parse(SampleConfiguration());
    Config["radios"][1]["band"] = "7G";                                    // not in the enumeration
    Config["interfaces"][1]["ipv4"]["dhcp-leases"][0]["macaddr"] = "00-11"; // "nx-mac"
    auto V = Check(Config.dump());
    EXPECT_FALSE(V.Valid);
    auto Lines = LinesContaining(V.Printed, "ERROR: '");
    ASSERT_EQ(Lines.size(), 2u) << V.Printed;
    for (const auto &L : Lines)
        EXPECT_EQ(L.rfind("ERROR: '", 0), 0u) << L;
    EXPECT_NE(V.Printed.find(R"(ERROR: '"/radios/1/band"' - '"7G"': )"), std::string::npos);
    EXPECT_NE(V.Printed.find(R"(ERROR: '"/interfaces/1/ipv4/dhcp-leases/0/macaddr"' - '"00-11"': )"
                             "format-checking failed: 00-11 is not a valid MAC"),
              std::string::npos);
    EXPECT_EQ(V.Error, V.Printed);
}

TEST(ConfigurationValidatorVerdict, TextThatIsNotJsonFails) {
    Reload({});
    auto V = Check("{\"uuid\": 12,");
    EXPECT_FALSE(V.Valid);
    EXPECT_NE(V.Error.find("parse error"), std::string::npos) << V.Error;
    EXPECT_EQ(V.Printed, "3 Validation failed, here is why: " + V.Error + "\n");
}

// Values that the regex engine would recurse through character by character.
TEST(ConfigurationValidatorVerdict, MegabyteValuesAreCheckedWithoutCrash) {
    Reload({});
    auto Config = nlohmann::json::parse(SampleConfiguration());
    auto &Certificates = Config["interfaces"][0]["ssids"][0]["certificates"];
    Certificates["ca-certificate"] = std::string(1 << 20, 'A');
    EXPECT_TRUE(Check(Config.dump()).Valid);

    Certificates["ca-certificate"] = std::string(1 << 20, 'A') + "=!";
    auto V = Check(Config.dump());
    EXPECT_FALSE(V.Valid);
    EXPECT_EQ(LinesContaining(V.Printed, "ERROR: '").size(), 1u);

    Certificates["ca-certificate"] = "QUJD";
    Config["interfaces"][1]["ipv4"]["dhcp"]["lease-time"] = std::string(1 << 20, '7') + "h";
    EXPECT_TRUE(Check(Config.dump()).Valid);
    Config["unit"]["hostname"] = std::string(1 << 20, 'a');
    Config["services"]["log"]["host"] = std::string(1 << 20, 'a') + ".example.net";
    V = Check(Config.dump());
    EXPECT_FALSE(V.Valid);
    EXPECT_EQ(LinesContaining(V.Printed, "ERROR: '").size(), 2u);
}

// ---- schema sources --------------------------------------------------------------------------

// With the string-"uuid" schema in use, an integer "uuid" fails.
bool UsesDownloadedSchema() { return !Check(R"({"uuid": 5})").Valid; }

TEST(ConfigurationValidatorSources, BuiltInByDefault) {
    auto Lines = Reload({});
    EXPECT_TRUE(Contains(Lines, "Using Nexora validation from built-in default."));
    EXPECT_TRUE(Contains(Lines, "Reinitializing."));
    EXPECT_FALSE(UsesDownloadedSchema());
}

TEST(ConfigurationValidatorSources, DownloadWhenNotInternal) {
    auto Lines = Reload({{"nexora.datamodel.internal", "false"},
                         {"nexora.datamodel.uri", ValidatorEnvironment::Server->Url("/schema.json")}});
    EXPECT_TRUE(Contains(Lines, "Using Nexora validation schema from GIT."));
    EXPECT_TRUE(UsesDownloadedSchema());
    EXPECT_TRUE(Check(R"({"uuid": "x"})").Valid);
}

TEST(ConfigurationValidatorSources, LocalFileWhenTheDownloadFails) {
    WriteFile(MicroServiceDataDirectory() + "/nexora.schema.json", StringUuidSchema);
    // A reply other than 200 (with a usable body), and the placeholder default address.
    for (const auto &Uri : {ValidatorEnvironment::Server->Url("/gone"), GitNexoraJSONSchemaFile}) {
        SCOPED_TRACE(Uri);
        auto Lines = Reload({{"nexora.datamodel.internal", "false"}, {"nexora.datamodel.uri", Uri}});
        EXPECT_TRUE(Contains(Lines, "Using Nexora validation schema from local file."));
        EXPECT_TRUE(UsesDownloadedSchema());
    }
    std::remove((MicroServiceDataDirectory() + "/nexora.schema.json").c_str());
}

TEST(ConfigurationValidatorSources, UnusableTextFallsBackToBuiltIn) {
    auto Server = [](const std::string &Target) { return ValidatorEnvironment::Server->Url(Target); };
    const std::string LocalFile = MicroServiceDataDirectory() + "/nexora.schema.json";
    struct Case {
        std::string Uri, LocalContent; // empty content: no local file
    };
    for (const auto &C : {Case{Server("/not-json"), ""}, Case{Server("/not-a-schema"), ""},
                          Case{Server("/gone"), ""}, Case{Server("/gone"), "{ broken"}}) {
        SCOPED_TRACE(C.Uri + " / " + C.LocalContent);
        std::remove(LocalFile.c_str());
        if (!C.LocalContent.empty())
            WriteFile(LocalFile, C.LocalContent);
        auto Lines = Reload({{"nexora.datamodel.internal", "false"}, {"nexora.datamodel.uri", C.Uri}});
        EXPECT_TRUE(Contains(Lines, "Using Nexora validation from built-in default."));
        EXPECT_EQ(CountContaining(Lines, "is not usable"), 1u);
        EXPECT_FALSE(UsesDownloadedSchema());
        EXPECT_TRUE(Check(SampleConfiguration()).Valid);
    }
    std::remove(LocalFile.c_str());
}

// ---- custom string formats -------------------------------------------------------------------

struct FormatCase {
    std::string Format, Value;
    bool Valid;
    std::string Message; // what follows the value when it is refused
};

std::ostream &operator<<(std::ostream &O, const FormatCase &C) {
    return O << C.Format << " \"" << C.Value << "\"";
}

class CustomFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CustomFormats, AcceptOrRefuseWithTheirMessage) {
    const auto &C = GetParam();
    if (C.Valid) {
        EXPECT_NO_THROW(ConfigurationValidator::my_format_checker(C.Format, C.Value));
        return;
    }
    try {
        ConfigurationValidator::my_format_checker(C.Format, C.Value);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument &E) {
        if (!C.Message.empty())
            EXPECT_EQ(E.what(), C.Value + C.Message);
    }
}

const std::string Cidr4Msg{" is not a valid CIDR IPv4: should be something like 192.168.0.0/16."};
const std::string Cidr6Msg{" is not a valid CIDR IPv6: should be something like 2e60:3500::/64."};
const std::string CidrMsg{" is not a valid CIDR IPv6/IPv4: should be something like 2e60:3500::/64."};
const std::string MacMsg{" is not a valid MAC: should be something like 11:22:33:44:55:66"};
const std::string TimeoutMsg{" is not a proper timeout value: 6d, 300m, 24h, 84000s, infinite"};
const std::string FqdnMsg{" is not a proper FQDN."};
const std::string B64Msg{" is not a base64 encoded value."};
const std::string UriMsg{" is not a valid URI: should be something like https://www.example.com."};
const std::string PortMsg{
    " is not a valid port range: should an integer between 1-65535 or a port range like post-port."};
const std::string IpMsg{" is not a valid IP address."};

INSTANTIATE_TEST_SUITE_P(
    Table, CustomFormats,
    ::testing::Values(
        FormatCase{"nx-cidr4", "192.168.0.0/16", true, ""},
        FormatCase{"nx-cidr4", "10.0.0.1/32", true, ""},
        FormatCase{"nx-cidr4", "0.0.0.0/0", true, ""},
        FormatCase{"nx-cidr4", "10.0.0.0/33", false, Cidr4Msg},
        FormatCase{"nx-cidr4", "10.0.0.0/abc", true, ""}, // reads as 0
        FormatCase{"nx-cidr4", "10.0.0.0/", true, ""},    // empty prefix reads as 0
        FormatCase{"nx-cidr4", "10.0.0.0", false, Cidr4Msg},
        FormatCase{"nx-cidr4", "10.0.0.0/8/8", false, Cidr4Msg},
        FormatCase{"nx-cidr4", "2e60:3500::/64", false, Cidr4Msg},
        FormatCase{"nx-cidr4", "10.0.0.0/99999999999999999999", false, Cidr4Msg},
        FormatCase{"nx-cidr6", "2e60:3500::/64", true, ""},
        FormatCase{"nx-cidr6", "::/48", true, ""},
        FormatCase{"nx-cidr6", "2e60:3500::/32", false, Cidr6Msg},
        FormatCase{"nx-cidr6", "2e60:3500::/129", false, Cidr6Msg},
        FormatCase{"nx-cidr6", "10.0.0.0/64", false, Cidr6Msg},
        FormatCase{"nx-cidr", "10.0.0.0/8", true, ""},
        FormatCase{"nx-cidr", "2e60:3500::/64", true, ""},
        FormatCase{"nx-cidr", "2e60:3500::/40", false, CidrMsg},
        FormatCase{"nx-mac", "11:22:33:44:55:66", true, ""},
        FormatCase{"nx-mac", "aa-BB-cc-DD-ee-FF", true, ""},
        FormatCase{"nx-mac", "11:22-33:44-55:66", true, ""},
        FormatCase{"nx-mac", "1122.3344.5566", false, MacMsg},
        FormatCase{"nx-mac", "11:22:33:44:55", false, MacMsg},
        FormatCase{"nx-mac", "11:22:33:44:55:6g", false, MacMsg},
        FormatCase{"nx-timeout", "6d", true, ""},
        FormatCase{"nx-timeout", "300m", true, ""},
        FormatCase{"nx-timeout", "84000s", true, ""},
        FormatCase{"nx-timeout", "2w", true, ""},
        FormatCase{"nx-timeout", "300", false, TimeoutMsg},
        FormatCase{"nx-timeout", "300 m", false, TimeoutMsg},
        FormatCase{"nx-timeout", "24H", false, TimeoutMsg},
        FormatCase{"nx-timeout", "h", false, TimeoutMsg},
        FormatCase{"nx-timeout", "infinite", false, TimeoutMsg},
        FormatCase{"nx-host", "ap.example.com", true, ""},
        FormatCase{"nx-host", "192.0.2.1", true, ""},
        FormatCase{"nx-host", "2001:db8::1", true, ""},
        FormatCase{"nx-host", "xn--bcher-kva.example", true, ""},
        FormatCase{"nx-host", "AP.Example.com", false, FqdnMsg},
        FormatCase{"nx-host", "localhost", false, FqdnMsg},
        FormatCase{"nx-host", "ap.example.c0m", false, FqdnMsg},
        FormatCase{"nx-fqdn", "portal.example.net", true, ""},
        FormatCase{"nx-fqdn", "192.0.2.1", false, FqdnMsg},
        FormatCase{"nx-fqdn", "-bad.example.net", false, FqdnMsg},
        FormatCase{"fqdn", "a.bc", true, ""},
        FormatCase{"fqdn", "under_score.example.net", false, FqdnMsg},
        FormatCase{"nx-base64", "QUJD", true, ""},
        FormatCase{"nx-base64", "QUI=", true, ""},
        FormatCase{"nx-base64", "  QUJD\n", true, ""}, // surrounding blanks ignored
        FormatCase{"nx-base64", "", true, ""},
        FormatCase{"nx-base64", "QUJDR", false, B64Msg}, // length not a multiple of 4
        FormatCase{"nx-base64", "QU=D", false, B64Msg},
        FormatCase{"nx-base64", "QU D", false, B64Msg},
        FormatCase{"nx-base64", "Q===", true, ""},
        FormatCase{"nx-base64", "====", false, B64Msg},
        FormatCase{"uri", "https://www.example.com/x?y=1", true, ""},
        FormatCase{"uri", "relative/path", true, ""},
        FormatCase{"uri", "http://[::1", false, UriMsg},
        FormatCase{"uri", "http://host:99999999/", false, UriMsg},
        FormatCase{"nx-portrange", "80", true, ""},
        FormatCase{"nx-portrange", "8000-8080", true, ""},
        FormatCase{"nx-portrange", " 8000 - 8080 ", true, ""},
        FormatCase{"nx-portrange", "9000-80", true, ""}, // order not tested
        FormatCase{"nx-portrange", "1-2-3", true, ""},
        FormatCase{"nx-portrange", "0", false, PortMsg},
        FormatCase{"nx-portrange", "65536", false, PortMsg},
        FormatCase{"nx-portrange", "80-", false, PortMsg},
        FormatCase{"nx-portrange", "http", false, PortMsg},
        FormatCase{"nx-portrange", "99999999999999999999999", false, PortMsg},
        FormatCase{"ip", "192.0.2.1", true, ""},
        FormatCase{"ip", "2001:db8::1", true, ""},
        FormatCase{"ip", "ap.example.com", false, IpMsg},
        FormatCase{"nx-ip", "2001:db8::10", true, ""},
        FormatCase{"nx-ip", "192.0.2.300", false, IpMsg},
        // Everything else goes to the standard formats.
        FormatCase{"hostname", "Host-1.example", true, ""},
        FormatCase{"hostname", "host_1", false, ""},
        FormatCase{"ipv4", "192.0.2.1", true, ""},
        FormatCase{"ipv4", "192.0.2", false, ""},
        FormatCase{"ipv6", "::1", true, ""},
        FormatCase{"ipv6", "::g", false, ""},
        FormatCase{"no-such-format", "x", false, ""}));

// ---- country codes ---------------------------------------------------------------------------

TEST(CountryCodeTable, ShapeAndLookups) {
    ASSERT_EQ(CountryCodes.size(), 249u);
    EXPECT_EQ(CountryCodes.front().code, "US");
    EXPECT_EQ(CountryCodes.back().code, "ZW");
    EXPECT_EQ(CountryCodes.back().name, "Zimbabwe");

    auto First = [](const std::string &Code) {
        for (std::size_t i = 0; i < CountryCodes.size(); ++i)
            if (CountryCodes[i].code == Code)
                return i;
        return CountryCodes.size();
    };
    EXPECT_EQ(First("CA"), 2u);
    EXPECT_EQ(CountryCodes[First("CA")].name, "Canada");
    EXPECT_EQ(CountryCodes[First("AM") + 1].code, "AN");
    EXPECT_EQ(CountryCodes[First("NL") + 1].name, "Netherlands Antilles");

    std::map<std::string, int> Seen;
    for (const auto &C : CountryCodes) {
        EXPECT_EQ(C.code.size(), 2u);
        ++Seen[C.code];
    }
    EXPECT_EQ(Seen.size(), 245u);
    for (const char *Twice : {"US", "GB", "CA", "AN"})
        EXPECT_EQ(Seen[Twice], 2) << Twice;

    const std::map<std::string, std::string> Unusual{
        {"CD", "Congo, Democratic Republic"}, {"CI", "Cote D'Ivoire"},
        {"GS", "South Georgia And Sandwich Isl."}, {"HM", "Heard Island & Mcdonald Islands"},
        {"KR", "Korea"}, {"VA", "Holy See (Vatican City State)"}, {"VI", "Virgin Islands, U.S."},
        {"BA", "Bosnia And Herzegovina"}, {"IM", "Isle Of Man"}};
    for (const auto &[Code, Name] : Unusual)
        EXPECT_EQ(CountryCodes[First(Code)].name, Name) << Code;
}

} // namespace
