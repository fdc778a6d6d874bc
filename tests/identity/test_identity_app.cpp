// In-process tests of the application object's identity and log-level operations:
// a Daemon initialised from a generated properties file.

#include <atomic>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/SocketAddress.h"

#include "InProcessApp.h"
#include "TestSupport.h"
#include "framework/MicroService.h"

using namespace zutest;

namespace {

const std::string PublicEndPoint = "https://localhost:16001";

// A request that carries headers only; nothing else of it is used by the key check.
class HeaderOnlyRequest : public Poco::Net::HTTPServerRequest {
  public:
    std::istream &stream() override { return Body_; }
    const Poco::Net::SocketAddress &clientAddress() const override { return Address_; }
    const Poco::Net::SocketAddress &serverAddress() const override { return Address_; }
    const Poco::Net::HTTPServerParams &serverParams() const override {
        throw Poco::NotImplementedException("serverParams");
    }
    Poco::Net::HTTPServerResponse &response() const override {
        throw Poco::NotImplementedException("response");
    }
    bool secure() const override { return false; }

  private:
    std::istringstream Body_;
    Poco::Net::SocketAddress Address_;
};

std::string OpensslSha384(const std::string &Text) {
    auto R = RunCommand("printf '%s' '" + Text + "' | openssl dgst -sha384");
    auto Space = R.Output.rfind(' ');
    return R.Output.substr(Space + 1, R.Output.size() - Space - 2);
}

struct IdentityApp : ::testing::Test {
    static inline std::unique_ptr<TempDir> CertDir;
    static inline TestCertificates Certs;
    static inline Tarvelo::MicroService *Service = nullptr;

    // The keys this suite adds to the base properties.
    static Properties IdentityKeys() {
        return {{"tarvelo.system.uri.public", PublicEndPoint},
                {"tarvelo.service.key", Certs.EncryptedKey},
                {"tarvelo.service.key.password", Certs.Password},
                {"logging.level.StorageClass", "trace"}};
    }
    // The whole properties file the application started with.
    static Properties AppProperties() {
        auto P = BaseProperties(InProcessAppDir());
        for (const auto &[K, V] : IdentityKeys())
            P[K] = V;
        return P;
    }
    static void WriteAppProperties(const Properties &P) {
        WriteProperties(InProcessAppDir() + "/zu_greeter.properties", P);
    }

    static void SetUpTestSuite() {
        CertDir = std::make_unique<TempDir>("zu_ident_app");
        Certs = MakeTestCertificates(CertDir->Path());
        Service = &InProcessApp(IdentityKeys());
    }

    // Every case starts from the application as it started: its properties file, its
    // identity and its log levels, whatever an earlier case changed.
    void SetUp() override { StartLevels = Service->GetLogLevels(); }
    void TearDown() override {
        for (const auto &[SubSystem, Level] : StartLevels)
            Service->SetSubsystemLogLevel(SubSystem, Level);
        WriteAppProperties(AppProperties());
        Service->Reload();
    }
    Tarvelo::Types::StringPairVec StartLevels;
};

std::map<std::string, std::string> LevelMap(const Tarvelo::Types::StringPairVec &Levels) {
    return {Levels.begin(), Levels.end()};
}

const std::map<std::string, std::string> AllAt(const std::string &Level) {
    return {{"StorageClass", Level},      {"KafkaManager", Level},      {"ALBHealthCheckServer", Level},
            {"RESTAPI_ExtServer", Level}, {"RESTAPI_IntServer", Level}, {"Authentication", Level}};
}

TEST_F(IdentityApp, PerSubsystemLevelKeyChangesOnlyThatSubsystem) {
    auto Expected = AllAt("debug");
    Expected["StorageClass"] = "trace";
    EXPECT_EQ(LevelMap(Service->GetLogLevels()), Expected);
    EXPECT_EQ(Service->GetLogLevels().front().first, "StorageClass") << "list order, own case";
    EXPECT_EQ(Service->GetSubSystems(),
              (Tarvelo::Types::StringVec{"storageclass", "kafkamanager", "albhealthcheckserver",
                                         "restapi_extserver", "restapi_intserver", "authentication"}));
    EXPECT_EQ(Service->GetLogLevelNames(),
              (Tarvelo::Types::StringVec{"none", "fatal", "critical", "error", "warning", "notice",
                                         "information", "debug", "trace"}));
}

TEST_F(IdentityApp, SetSubsystemLogLevelMatchesNamesWithoutCaseAndRefusesBadInput) {
    auto Expected = AllAt("debug");
    Expected["StorageClass"] = "trace";

    EXPECT_TRUE(Service->SetSubsystemLogLevel("restapi_extserver", "warning"));
    Expected["RESTAPI_ExtServer"] = "warning";
    EXPECT_EQ(LevelMap(Service->GetLogLevels()), Expected);

    EXPECT_FALSE(Service->SetSubsystemLogLevel("nosuchsubsystem", "trace"));
    EXPECT_EQ(LevelMap(Service->GetLogLevels()), Expected);

    testing::internal::CaptureStderr();
    bool Set = Service->SetSubsystemLogLevel("StorageClass", "loud");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exception\n");
    EXPECT_FALSE(Set);
    EXPECT_EQ(LevelMap(Service->GetLogLevels()), Expected);

    EXPECT_TRUE(Service->SetSubsystemLogLevel("ALL", "error"));
    EXPECT_EQ(LevelMap(Service->GetLogLevels()), AllAt("error"));
}

TEST_F(IdentityApp, ReloadOfOneSubsystemReinitialisesOnlyThatOne) {
    testing::internal::CaptureStderr();
    Service->Reload("STORAGECLASS");
    Service->Reload("nosuchsubsystem");
    auto Logged = testing::internal::GetCapturedStderr();
    auto Lines = LinesContaining(Logged, "Reloading of this subsystem is not supported.");
    ASSERT_EQ(Lines.size(), 1u) << Logged;
    EXPECT_NE(Lines[0].find("STORAGE-SVR"), std::string::npos) << Lines[0];
}

TEST_F(IdentityApp, AccessKeyIsLowerCaseSha384OfThePublicEndPointAndIsComparedExactly) {
    auto Expected = OpensslSha384(PublicEndPoint);
    ASSERT_EQ(Expected.size(), 96u);
    EXPECT_EQ(Service->Hash(), Expected);
    EXPECT_EQ(Service->GetPublicAPIEndPoint(), PublicEndPoint + "/api/v1");

    auto Upper = Poco::toUpper(Expected);
    struct Case {
        const char *What;
        std::string Key;
        bool Valid;
    };
    const Case Cases[] = {
        {"exact", Expected, true},
        {"upper case", Upper, false},
        {"one endpoint character changed", OpensslSha384("https://localhost:16002"), false},
        {"truncated", Expected.substr(0, 95), false},
        {"empty", "", false},
    };
    for (const auto &C : Cases) {
        HeaderOnlyRequest R;
        R.set("X-API-KEY", C.Key);
        EXPECT_EQ(Service->IsValidAPIKEY(R), C.Valid) << C.What;
    }

    HeaderOnlyRequest NoHeader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Service->IsValidAPIKEY(NoHeader));
    auto Logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(LinesContaining(Logged, "Not found: X-API-KEY").size(), 1u) << Logged;
}

TEST_F(IdentityApp, ReloadSwapsIdentityAndServiceKeyWhileReadersRun) {
    const std::string Text = "a secret to keep";
    auto Encrypted = Service->Encrypt(Text);
    EXPECT_NE(Encrypted, Text);
    EXPECT_EQ(Service->Decrypt(Encrypted), Text);

    const std::string OtherEndPoint = "https://elsewhere:16001";
    const std::set<std::string> EndPoints{PublicEndPoint, OtherEndPoint};
    const std::set<std::string> Hashes{OpensslSha384(PublicEndPoint), OpensslSha384(OtherEndPoint)};
    auto Id = Service->ID();

    std::atomic_bool Stop{false};
    std::atomic_int Bad{0};
    std::vector<std::thread> Readers;
    for (int i = 0; i < 4; ++i)
        Readers.emplace_back([&] {
            while (!Stop) {
                if (EndPoints.count(Service->PublicEndPoint()) == 0 || Hashes.count(Service->Hash()) == 0)
                    ++Bad;
            }
        });

    // Alternate between the two endpoints; the last reload ends on the other one and
    // blanks the key setting (earlier layers keep keys that a file leaves out).
    auto Props = AppProperties();
    for (int i = 0; i < 20; ++i) {
        bool Last = i == 19;
        Props["tarvelo.system.uri.public"] = (i % 2 == 0 || Last) ? OtherEndPoint : PublicEndPoint;
        if (Last)
            Props["tarvelo.service.key"] = "";
        WriteAppProperties(Props);
        Service->Reload();
    }
    Stop = true;
    for (auto &T : Readers)
        T.join();

    EXPECT_EQ(Bad, 0);
    EXPECT_EQ(Service->PublicEndPoint(), OtherEndPoint);
    EXPECT_EQ(Service->Hash(), OpensslSha384(OtherEndPoint));
    EXPECT_EQ(Service->ID(), Id) << "the system id stays";
    EXPECT_EQ(Service->Encrypt(Text), Text) << "no key any more: no encryption";
    EXPECT_EQ(Service->Decrypt(Encrypted), Encrypted);
}

TEST_F(IdentityApp, FailedReloadKeepsTheRunningIdentity) {
    auto Props = AppProperties();
    Props["tarvelo.system.uri.public"] = "https://elsewhere:16001";
    Props["tarvelo.service.key.password"] = "wrong";
    WriteAppProperties(Props);
    EXPECT_ANY_THROW(Service->Reload());
    EXPECT_EQ(Service->PublicEndPoint(), PublicEndPoint);
    EXPECT_NE(Service->Encrypt("x"), "x");
}

TEST_F(IdentityApp, CreateUUIDGivesDistinctVersion4UUIDsFromManyThreads) {
    const std::regex Shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::vector<std::vector<std::string>> PerThread(4);
    std::vector<std::thread> Threads;
    for (auto &List : PerThread)
        Threads.emplace_back([&List] {
            for (int i = 0; i < 5000; ++i)
                List.push_back(Tarvelo::MicroService::CreateUUID());
        });
    for (auto &T : Threads)
        T.join();
    std::set<std::string> All;
    std::set<char> Variants;
    for (const auto &List : PerThread)
        for (const auto &U : List) {
            ASSERT_TRUE(std::regex_match(U, Shape)) << U;
            Variants.insert(U[19]);
            All.insert(U);
        }
    EXPECT_EQ(All.size(), 20000u);
    EXPECT_EQ(Variants, (std::set<char>{'8', '9', 'a', 'b'}));
}

TEST_F(IdentityApp, RandomStaysInItsRange) {
    std::set<uint64_t> Seen;
    for (int i = 0; i < 2000; ++i) {
        auto V = Service->Random(5, 10);
        ASSERT_GE(V, 5u);
        ASSERT_LT(V, 10u);
        Seen.insert(V);
        ASSERT_LT(Service->Random(3), 3u);
    }
    EXPECT_EQ(Seen.size(), 5u);
    EXPECT_EQ(Service->Random(7, 7), 7u) << "an empty range gives its start";
    EXPECT_EQ(Service->Random(0), 0u);
}

TEST_F(IdentityApp, DeleteOverrideConfigurationRemovesOnlyThatFile) {
    auto Override = InProcessAppDir() + "/data/configuration_override.json";
    WriteFile(Override, "{}");
    Service->DeleteOverrideConfiguration();
    EXPECT_FALSE(FileExists(Override));
    EXPECT_NO_THROW(Service->DeleteOverrideConfiguration());
    EXPECT_TRUE(FileExists(InProcessAppDir() + "/data/registry.json"));
}

} // namespace
