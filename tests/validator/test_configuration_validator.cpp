// The configuration validator inside a real application object: the schema sources
// chosen by the properties file (built in, a download from a loopback HTTPS server,
// the local file) and the verdicts of Validate.

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Daemon.h"
#include "InProcessApp.h"
#include "LogCapture.h"
#include "LoopbackHttpsServer.h"
#include "TestSupport.h"
#include "framework/ConfigurationValidator.h"
#include "framework/MicroServiceFuncs.h"

using namespace zutest;
using namespace Tarvelo;

namespace {

// A schema that differs from the built-in one: "uuid" must be a string.
const std::string StringUuidSchema{
    R"({"$schema": "http://json-schema.org/draft-07/schema#", "type": "object",
        "properties": {"uuid": {"type": "string"}}})"};

// One application object for the whole program, configured from a generated
// properties file; the validator's log records are captured.
class ValidatorEnvironment : public ::testing::Environment {
  public:
    // Googletest runs this once, before the first test. The application starts on the built-in
    // schema, so the server and its certificates matter only to tests that later switch the source
    // through Configure.
    void SetUp() override {
        Dir = std::make_unique<TempDir>("zu_validator");
        Certs = std::make_unique<TestCertificates>(MakeTestCertificates(Dir->Path()));
        // The download trusts the system's default CA store; point it at the test CA.
        setenv("SSL_CERT_FILE", Certs->CA.c_str(), 1);
        // Two of the bad replies come with status 200, so the text itself has to be turned down:
        // one is not JSON, the other is JSON whose "type" is a number. The 404 reply carries a
        // schema that would work, so the status alone has to rule it out.
        Server = std::make_unique<LoopbackHttpsServer>(Certs->Cert, Certs->Key,
                                                       std::map<std::string, LoopbackHttpsServer::Reply>{
                                                           {"/schema.json", {200, StringUuidSchema}},
                                                           {"/not-json", {200, "<html>not a schema</html>"}},
                                                           {"/not-a-schema", {200, R"({"type": 12})"}},
                                                           {"/gone", {404, StringUuidSchema}}},
                                                       "localhost");
        InProcessApp(SchemaKeys({}));
        ConfigurationValidator()->initialize(*Daemon::instance());
        // Attached after initialize, so the records of that first load are not captured; the tests
        // look at what Reload causes.
        Log = std::make_unique<LogCapture>(ConfigurationValidator()->Logger().name());
    }
    // The members are static and would otherwise live until static destruction at program exit.
    // They are released in the reverse of the order in which SetUp made them.
    void TearDown() override {
        Log.reset();
        Server.reset();
        Certs.reset();
        Dir.reset();
    }

    // The built-in schema unless Schema says otherwise.
    static Properties SchemaKeys(const Properties &Schema) {
        Properties P{{"nexora.datamodel.internal", "true"}, {"nexora.datamodel.uri", GitNexoraJSONSchemaFile}};
        // Keys passed in win over the defaults: "nexora.datamodel.internal" set to "false"
        // replaces the "true" above, while the default address stays unless it is given too.
        for (const auto &[K, V] : Schema)
            P[K] = V;
        return P;
    }
    // Rewrites the properties file with the schema keys and reloads it.
    static void Configure(const Properties &Schema) {
        // Starts from BaseProperties again on each call, so a key set by an earlier test does not
        // linger in the file.
        auto P = BaseProperties(InProcessAppDir());
        for (const auto &[K, V] : SchemaKeys(Schema))
            P[K] = V;
        WriteProperties(InProcessAppDir() + "/zu_greeter.properties", P);
        MicroServiceLoadConfigurationFile();
    }

    static inline std::unique_ptr<TempDir> Dir;
    static inline std::unique_ptr<TestCertificates> Certs;
    static inline std::unique_ptr<LoopbackHttpsServer> Server;
    static inline std::unique_ptr<LogCapture> Log;
};

// The initializer registers the environment at program start, before the tests run. Googletest
// takes ownership of the object, so it must not be deleted here.
const auto *const Environment = ::testing::AddGlobalTestEnvironment(new ValidatorEnvironment);

std::string SampleConfiguration() {
    return ReadFile(std::string(ZU_VALIDATOR_TEST_DATA) + "/sample_configuration.json");
}

struct Verdict {
    bool Valid = false;
    std::string Error;
    std::string Printed;
};

// Validate reports through its result, its second argument and standard output, so the call sits
// inside googletest's capture. Captures of standard output do not nest: a test must not hold one
// of its own while it calls this.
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
    // Cleared after the properties are reloaded and before the validator is, so the lines returned
    // come from reinitialize and not from earlier tests.
    ValidatorEnvironment::Log->Clear();
    ConfigurationValidator()->reinitialize(*Daemon::instance());
    return ValidatorEnvironment::Log->TakeTexts();
}

bool Contains(const std::vector<std::string> &Lines, const std::string &Line) {
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

// Counts lines that hold Text anywhere, whereas Contains wants a line equal to the whole text.
std::size_t CountContaining(const std::vector<std::string> &Lines, const std::string &Text) {
    return std::count_if(Lines.begin(), Lines.end(),
                         [&](const std::string &L) { return L.find(Text) != std::string::npos; });
}

TEST(ConfigurationValidatorVerdict, SampleConfigurationPasses) {
    // The validator is shared by the whole program and keeps the schema the previous test loaded,
    // so a test has to load the one it needs before it checks anything.
    Reload({});
    auto V = Check(SampleConfiguration());
    EXPECT_TRUE(V.Valid) << V.Error;
    EXPECT_EQ(V.Printed, "");
}

TEST(ConfigurationValidatorVerdict, TwoViolationsGiveTwoErrorLines) {
    Reload({});
    auto Config = nlohmann::json::parse(SampleConfiguration());
    Config["radios"][1]["band"] = "7G";                                     // not in the enumeration
    Config["interfaces"][1]["ipv4"]["dhcp-leases"][0]["macaddr"] = "00-11"; // "nx-mac"
    auto V = Check(Config.dump());
    EXPECT_FALSE(V.Valid);
    auto Lines = LinesContaining(V.Printed, "ERROR: '");
    ASSERT_EQ(Lines.size(), 2u) << V.Printed;
    // LinesContaining finds the text anywhere in a line; rfind with position 0 can match only at
    // the start, so this shows that nothing is printed before "ERROR: '".
    for (const auto &L : Lines)
        EXPECT_EQ(L.rfind("ERROR: '", 0), 0u) << L;
    // The place is a JSON pointer with array indexes from zero, so Config["radios"][1]["band"]
    // shows up as /radios/1/band. The value appears as JSON text, hence the double quotes around
    // 7G.
    EXPECT_NE(V.Printed.find(R"(ERROR: '"/radios/1/band"' - '"7G"': )"), std::string::npos);
    EXPECT_NE(V.Printed.find(R"(ERROR: '"/interfaces/1/ipv4/dhcp-leases/0/macaddr"' - '"00-11"': )"
                             "format-checking failed: 00-11 is not a valid MAC"),
              std::string::npos);
    // For schema violations the caller gets exactly the printed lines. Text that cannot be parsed
    // differs: there the printed line wraps the error in a prefix and a newline.
    EXPECT_EQ(V.Error, V.Printed);
}

TEST(ConfigurationValidatorVerdict, TextThatIsNotJsonFails) {
    Reload({});
    auto V = Check("{\"uuid\": 12,");
    EXPECT_FALSE(V.Valid);
    EXPECT_NE(V.Error.find("parse error"), std::string::npos) << V.Error;
    EXPECT_EQ(V.Printed, "3 Validation failed, here is why: " + V.Error + "\n");
}

TEST(ConfigurationValidatorVerdict, DeeplyNestedTextFailsWithoutCrash) {
    Reload({});
    // The brackets balance, so this is well-formed JSON and the depth of 100,000 arrays is the
    // sole reason to refuse it. The refusal must arrive as an ordinary error message.
    auto V = Check("{\"uuid\": " + std::string(100000, '[') + std::string(100000, ']') + "}");
    EXPECT_FALSE(V.Valid);
    EXPECT_EQ(V.Printed, "3 Validation failed, here is why: " + V.Error + "\n");
    EXPECT_NE(V.Error.find("nested deeper"), std::string::npos) << V.Error;
}

// Values that the regex engine would recurse through character by character.
TEST(ConfigurationValidatorVerdict, MegabyteValuesAreCheckedWithoutCrash) {
    Reload({});
    auto Config = nlohmann::json::parse(SampleConfiguration());
    // A reference into Config, so the assignments below change the document that the next dump()
    // writes out.
    auto &Certificates = Config["interfaces"][0]["ssids"][0]["certificates"];
    Certificates["ca-certificate"] = std::string(1 << 20, 'A');
    EXPECT_TRUE(Check(Config.dump()).Valid);

    // The bad characters stand at the very end, after 1,048,576 good ones, so a check that looked
    // only at the beginning would wrongly pass this.
    Certificates["ca-certificate"] = std::string(1 << 20, 'A') + "=!";
    auto V = Check(Config.dump());
    EXPECT_FALSE(V.Valid);
    EXPECT_EQ(LinesContaining(V.Printed, "ERROR: '").size(), 1u);

    // Puts a short, accepted value back, so that the certificate adds nothing to the error count
    // at the end of the test.
    Certificates["ca-certificate"] = "QUJD";
    Config["interfaces"][1]["ipv4"]["dhcp"]["lease-time"] = std::string(1 << 20, '7') + "h";
    EXPECT_TRUE(Check(Config.dump()).Valid);
    Config["unit"]["hostname"] = std::string(1 << 20, 'a');
    Config["services"]["log"]["host"] = std::string(1 << 20, 'a') + ".example.net";
    V = Check(Config.dump());
    EXPECT_FALSE(V.Valid);
    // One error each for the hostname and the log host. The long lease-time is still in the
    // document and, having passed above, adds none.
    EXPECT_EQ(LinesContaining(V.Printed, "ERROR: '").size(), 2u);
}

// A document with a thousand violations prints a hundred of them and a count of the rest;
// no line repeats the whole document, however large.
TEST(ConfigurationValidatorVerdict, ReportsStayBoundedInNumberAndSize) {
    Reload({});
    auto Config = nlohmann::json::parse(SampleConfiguration());
    Config["ethernet"] = std::vector<int>(1000, 7);            // each item must be an object
    Config["third-party"]["bulk"] = std::string(1 << 20, 'x'); // makes the document large
    auto V = Check(Config.dump());
    EXPECT_FALSE(V.Valid);
    auto Lines = LinesContaining(V.Printed, "ERROR: '");
    ASSERT_EQ(Lines.size(), 101u);
    EXPECT_EQ(Lines[0].rfind(R"(ERROR: '"/ethernet/0"' - '7': )", 0), 0u) << Lines[0];

    EXPECT_EQ(Lines.back().rfind(R"(ERROR: '""' - '{)", 0), 0u) << Lines.back().substr(0, 80);
    EXPECT_NE(Lines.back().find("...': 900 more violations"), std::string::npos) << Lines.back().substr(0, 400);
    for (const auto &L : Lines)
        EXPECT_LT(L.size(), 1000u) << L.substr(0, 80);
    EXPECT_EQ(V.Error, V.Printed);

    // A format check's message holds the value: its start and its end are printed.
    Config = nlohmann::json::parse(SampleConfiguration());
    Config["services"]["log"]["host"] = std::string(1 << 20, 'h');
    V = Check(Config.dump());
    Lines = LinesContaining(V.Printed, R"(ERROR: '"/services/log/host"' - '"hhh)");
    ASSERT_EQ(Lines.size(), 1u) << V.Printed.substr(0, 200);
    EXPECT_LT(Lines[0].size(), 2000u);
    EXPECT_NE(Lines[0].find("...': format-checking failed: hhh"), std::string::npos) << Lines[0];
    EXPECT_EQ(Lines[0].substr(Lines[0].size() - 23), "h is not a proper FQDN.") << Lines[0];
}

// The schema is compiled once and shared: validations running at the same time on several
// threads each get their own verdict.
TEST(ConfigurationValidatorVerdict, ParallelValidationsShareTheCompiledSchema) {
    Reload({});
    const std::string Valid = SampleConfiguration();
    auto Config = nlohmann::json::parse(Valid);
    Config["uuid"] = "not a number";
    const std::string Invalid = Config.dump();
    std::atomic<int> Wrong{0};
    ::testing::internal::CaptureStdout();
    std::vector<std::thread> Threads;
    for (int t = 0; t < 4; ++t)
        Threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                std::string Error;
                if (ConfigurationValidator()->Validate(t % 2 == 0 ? Valid : Invalid, Error) != (t % 2 == 0))
                    ++Wrong;
            }
        });
    for (auto &T : Threads)
        T.join();
    const std::string Printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Wrong, 0);
    EXPECT_EQ(LinesContaining(Printed, "ERROR: '\"/uuid\"'").size(), 50u);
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
    // A rejected integer alone could also mean that everything is rejected; a string that passes
    // shows that the "uuid" type made the difference.
    EXPECT_TRUE(Check(R"({"uuid": "x"})").Valid);
}

TEST(ConfigurationValidatorSources, LocalFileWhenTheDownloadFails) {
    // Has to exist before Reload, because the validator looks for it while it reinitializes.
    WriteFile(MicroServiceDataDirectory() + "/nexora.schema.json", StringUuidSchema);
    // A reply other than 200 (with a usable body), and the placeholder default address.
    for (const auto &Uri : {ValidatorEnvironment::Server->Url("/gone"), GitNexoraJSONSchemaFile}) {
        SCOPED_TRACE(Uri);
        auto Lines = Reload({{"nexora.datamodel.internal", "false"}, {"nexora.datamodel.uri", Uri}});
        // The body of "/gone" is the same schema as the local file, so the verdict below cannot
        // tell the two sources apart. This log line does.
        EXPECT_TRUE(Contains(Lines, "Using Nexora validation schema from local file."));
        EXPECT_TRUE(UsesDownloadedSchema());
    }
    // The data directory outlives the test; a file left here would be picked up by a later one
    // whose download fails.
    std::remove((MicroServiceDataDirectory() + "/nexora.schema.json").c_str());
}

TEST(ConfigurationValidatorSources, UnusableTextFallsBackToBuiltIn) {
    auto Server = [](const std::string &Target) { return ValidatorEnvironment::Server->Url(Target); };
    const std::string LocalFile = MicroServiceDataDirectory() + "/nexora.schema.json";
    struct Case {
        std::string Uri, LocalContent; // empty content: no local file
    };
    // Nested large counts: refused before the translation is built (it took seconds and a
    // gigabyte when it was built first).
    const std::string Multiplying{
        R"({"pattern": "(?:(?:(?:(?:a{0,1000000}){0,1000000}){0,1000000}){0,1000000}){0,1000000}"})"};
    for (const auto &C :
         {Case{Server("/not-json"), ""}, Case{Server("/not-a-schema"), ""}, Case{Server("/gone"), ""},
          Case{Server("/gone"), "{ broken"}, Case{Server("/gone"), Multiplying}}) {
        SCOPED_TRACE(C.Uri + " / " + C.LocalContent);
        std::remove(LocalFile.c_str());
        if (!C.LocalContent.empty())
            WriteFile(LocalFile, C.LocalContent);
        auto Lines = Reload({{"nexora.datamodel.internal", "false"}, {"nexora.datamodel.uri", C.Uri}});
        EXPECT_TRUE(Contains(Lines, "Using Nexora validation from built-in default."));
        EXPECT_EQ(CountContaining(Lines, "is not usable"), 1u);
        if (C.LocalContent == Multiplying)
            EXPECT_EQ(CountContaining(Lines, "too large once spelt out"), 1u);
        EXPECT_FALSE(UsesDownloadedSchema());
        EXPECT_TRUE(Check(SampleConfiguration()).Valid);
    }
    std::remove(LocalFile.c_str());
}

} // namespace
