// Authorisation of REST requests end to end: the application's REST servers run in
// this process and ask the fake security service over loopback.

#include <thread>

#include <gtest/gtest.h>

#include "Poco/JSON/Parser.h"

#include "FakeSecurityService.h"
#include "PeerTestSetup.h"
#include "framework/AuthClient.h"
#include "framework/RESTAPI_ExtServer.h"
#include "framework/RESTAPI_IntServer.h"

using namespace zutest;
using authtest::App;
using authtest::RegisteredPeer;
using Fake = zutest::FakeSecurityService;

namespace {

// The body must be a JSON object with an ErrorCode field. Anything else makes the parser, extract
// or getValue throw, which fails the calling test, so callers check the HTTP status first and
// print the body when it is wrong.
int ErrorCode(const HttpReply &R) {
    Poco::JSON::Parser P;
    return P.parse(R.Body).extract<Poco::JSON::Object::Ptr>()->getValue<int>("ErrorCode");
}

std::map<std::string, std::string> Bearer(const std::string &Token) {
    return {{"Authorization", "Bearer " + Token}};
}

// The REST servers start once for the whole suite, while the fake service and its registry entry
// are made anew for each test. That is why every test can compare Calls() with an absolute number
// instead of a difference.
class RestAuth : public ::testing::Test {
  protected:
    static inline int PublicPort = 0;

    static void SetUpTestSuite() {
        App();
        PublicPort = static_cast<int>(App().ConfigGetInt("tarvelo.restapi.host.0.port"));
        Tarvelo::RESTAPI_ExtServer()->Start();
        Tarvelo::RESTAPI_IntServer()->Start();
        // The tests send requests at once, so the suite waits here until the public port answers.
        WaitForHttp(PublicPort);
    }
    static void TearDownTestSuite() {
        Tarvelo::RESTAPI_IntServer()->Stop();
        Tarvelo::RESTAPI_ExtServer()->Stop();
    }

    void SetUp() override {
        // The fake has to exist before the peer, because the peer is registered under the fake's
        // endpoint.
        Security = std::make_unique<Fake>(Fake::Options{App().PublicEndPoint()});
        Peer = std::make_unique<RegisteredPeer>("zusec", Security->EndPoint(), Fake::AccessKey);
    }
    // Undoes the shared state that outlives the fixture. The application and its AuthClient live
    // on into the next test, and a cached answer left behind would let a request succeed without a
    // call to the new fake.
    void TearDown() override {
        Peer.reset();
        Tarvelo::AuthClient()->Stop();
        // ApiKeyOnThePublicServer expects exactly one validation call. An entry left over for the
        // same key would turn that one into zero.
        for (const auto &K : {Fake::RootApiKey, Fake::AdminApiKey})
            Tarvelo::AuthClient()->RemovedCachedToken(K);
    }

    static HttpReply Info(const std::map<std::string, std::string> &Headers) {
        return HttpRequest("GET", PublicPort, "/api/v1/system?command=info", Headers);
    }

    std::unique_ptr<Fake> Security;
    std::unique_ptr<RegisteredPeer> Peer;
};

TEST_F(RestAuth, BearerTokenAcceptedThenAnsweredFromTheCache) {
    ProcessLogCapture Logs;
    ASSERT_EQ(Info(Bearer(Fake::RootToken)).Status, 200);
    ASSERT_EQ(Info(Bearer(Fake::RootToken)).Status, 200);
    // Two accepted requests but a single call: the second was answered without asking the service.
    EXPECT_EQ(Security->Calls(), 1u);

    auto Seen = Security->Requests();
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Path, Fake::ValidateToken);
    // The application identifies itself to the service with the peer's access key and its own
    // public endpoint, not with the credentials of the user it is asking about.
    EXPECT_EQ(Seen[0].Headers.at("X-API-KEY"), Fake::AccessKey);
    EXPECT_EQ(Seen[0].Headers.at("X-INTERNAL-NAME"), App().PublicEndPoint());
    // A token is a credential, so its text must not turn up anywhere in the captured log.
    EXPECT_EQ(Logs.All().find(Fake::RootToken), std::string::npos) << Logs.All();
}

TEST_F(RestAuth, RefusedCredentialsGiveTheirErrorCodes) {
    struct Case {
        std::string Name;
        std::map<std::string, std::string> Headers;
        // The HTTP status is 403 in every case, so only this code in the body tells an unknown
        // credential (8) from an expired one (9).
        int Code;
    } Cases[] = {
        {"unknown token", Bearer("unknown-token-0000000000000000"), 8},
        {"expired token", Bearer(Fake::ExpiredToken), 9},
        {"unknown api key", {{"X-API-KEY", "unknown-apikey-000000000000000"}}, 8},
    };
    ProcessLogCapture Logs;
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The second attempt is what shows that refusals are not cached: three cases with two
        // attempts each make the six calls expected below.
        for (int Attempt = 0; Attempt < 2; ++Attempt) {
            auto R = Info(C.Headers);
            ASSERT_EQ(R.Status, 403) << R.Body;
            EXPECT_EQ(ErrorCode(R), C.Code) << R.Body;
        }
    }
    // Refusals are not cached: every request asked.
    EXPECT_EQ(Security->Calls(), 6u);
    for (const auto &Secret : {Fake::ExpiredToken, std::string("unknown-token-0000000000000000")})
        EXPECT_EQ(Logs.All().find(Secret), std::string::npos) << Logs.All();
}

TEST_F(RestAuth, ApiKeyOnThePublicServer) {
    ASSERT_EQ(Info({{"X-API-KEY", Fake::RootApiKey}}).Status, 200);
    ASSERT_EQ(Info({{"X-API-KEY", Fake::RootApiKey}}).Status, 200);
    // Counts only calls to the API key path, so this also shows that the key was not sent to token
    // validation instead.
    EXPECT_EQ(Security->Calls(Fake::ValidateApiKey), 1u);
}

TEST_F(RestAuth, SecurityServiceUnreachable) {
    // The first "zusec" peer in the registry is down: the second is never asked.
    RegisteredPeer Down("zusec", "http://127.0.0.1:1", Fake::AccessKey, 5100);
    auto R = Info(Bearer(Fake::RootToken));
    ASSERT_EQ(R.Status, 403) << R.Body;
    // A service that cannot be reached has its own code, distinct from the 8 and 9 of a refused
    // credential. The request is still refused, so an outage never lets a caller in.
    EXPECT_EQ(ErrorCode(R), 13);
    EXPECT_EQ(Security->Calls(), 0u);
}

TEST_F(RestAuth, RemoveTokenEventMakesTheNextRequestAskAgain) {
    ASSERT_EQ(Info(Bearer(Fake::AdminToken)).Status, 200);
    ASSERT_EQ(Info(Bearer(Fake::AdminToken)).Status, 200);
    EXPECT_EQ(Security->Calls(), 1u);
    // The event is handed straight to the application's bus handler, so no broker is needed. The
    // raw string stops at the opening quote of the token value and the last literal closes both
    // the value and the object.
    App().BusMessageReceived("", R"({"event":"remove-token","id":9,"token":")" + Fake::AdminToken + "\"}");
    ASSERT_EQ(Info(Bearer(Fake::AdminToken)).Status, 200);
    // One call filled the cache and the second followed the event. A count of 1 would mean that
    // the removed token was still being accepted from the cache.
    EXPECT_EQ(Security->Calls(), 2u);
}

TEST_F(RestAuth, SystemConfigurationNeedsRoot) {
    const std::string Override = App().DataDir() + "/configuration_override.json";
    // The file is created up front so that its survival after the refused DELETE proves that the
    // refusal came before any effect.
    WriteFile(Override, "{}");

    for (const auto &Method : {"PUT", "DELETE"}) {
        SCOPED_TRACE(Method);
        auto Admin =
            HttpRequest(Method, PublicPort, "/api/v1/systemConfiguration", Bearer(Fake::AdminToken), "{}");
        ASSERT_EQ(Admin.Status, 403) << Admin.Body;
        // The admin token is valid, as the test before this one shows, so the code is 7 for a
        // missing right rather than 8 or 9 for a bad token.
        EXPECT_EQ(ErrorCode(Admin), 7);
    }
    EXPECT_TRUE(FileExists(Override));

    auto Put = HttpRequest("PUT", PublicPort, "/api/v1/systemConfiguration", Bearer(Fake::RootToken), "{}");
    EXPECT_EQ(Put.Status, 200) << Put.Body;
    // The override must still be there after the PUT, otherwise its absence after the DELETE would
    // prove nothing.
    EXPECT_TRUE(FileExists(Override));
    auto Delete = HttpRequest("DELETE", PublicPort, "/api/v1/systemConfiguration", Bearer(Fake::RootToken));
    EXPECT_EQ(Delete.Status, 200) << Delete.Body;
    EXPECT_FALSE(FileExists(Override));
}

} // namespace
