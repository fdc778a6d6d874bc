// The authentication client against the fake security service over real sockets.

#include <gtest/gtest.h>

#include "FakeSecurityService.h"
#include "PeerTestSetup.h"
#include "framework/AuthClient.h"
#include "framework/ServiceClock.h"
#include "framework/utils.h"

using namespace zutest;
using authtest::App;
using authtest::RegisteredPeer;
using Fake = zutest::FakeSecurityService;

namespace {

// The result of one check, with both flags starting from the values given.
struct Check {
    bool Ok = false;
    bool Expired = false;
    bool Contacted = false;
    Tarvelo::SecurityObjects::UserInfoAndPolicy Who;
};

// Copies the wanted start values into the result before the call, because the client updates both
// flags in place and leaves one alone on some paths. Starting a flag at true lets a test tell
// "cleared" from "not written". Sub selects the subscriber check, which has its own request path
// and its own cache.
Check Token(const std::string &T, bool Sub = false, bool Expired = false, bool Contacted = false) {
    Check C;
    C.Expired = Expired;
    C.Contacted = Contacted;
    C.Ok = Tarvelo::AuthClient()->IsAuthorized(T, C.Who, 42, C.Expired, C.Contacted, Sub);
    return C;
}

// Same pattern as Token() for API keys. The number 77 comes back as "TID=77" in the log line for a
// failed key, which LogsShowOnlyMaskedCredentials looks for.
Check ApiKey(const std::string &K, bool Expired = false, bool Contacted = false) {
    Check C;
    C.Expired = Expired;
    C.Contacted = Contacted;
    C.Ok = Tarvelo::AuthClient()->IsValidApiKey(K, C.Who, 77, C.Expired, C.Contacted);
    return C;
}

class Auth : public ::testing::Test {
  protected:
    // The order matters: the running application supplies the public end point that the fake
    // expects as the caller's name, and the fake supplies the end point under which the peer is
    // registered. Each test gets a new fake, so its call count starts at zero.
    void SetUp() override {
        App();
        Security = std::make_unique<Fake>(Fake::Options{App().PublicEndPoint()});
        Peer = std::make_unique<RegisteredPeer>("zusec", Security->EndPoint(), Fake::AccessKey);
    }
    // The token caches belong to the application and outlive the fixture, so they have to be
    // emptied one credential at a time. A test that gets a further credential accepted must add it
    // to this list, or the next test may see fewer calls than it expects.
    void TearDown() override {
        Tarvelo::ServiceClock::SetForTests({});
        Peer.reset();
        // Nothing cached by one test may answer in the next.
        for (const auto &C : {Fake::RootToken, Fake::AdminToken, Fake::SubscriberToken, Fake::RootApiKey,
                              Fake::AdminApiKey, Fake::StaleApiKey})
            Tarvelo::AuthClient()->RemovedCachedToken(C);
    }

    std::unique_ptr<Fake> Security;
    // Tests that need another service, or none, reset this early; the reset in TearDown then finds
    // an empty pointer and does nothing.
    std::unique_ptr<RegisteredPeer> Peer;
};

// Expects one call for two checks of the same token. The second check starts with Expired set to
// true, so that the expected false can only come from the client clearing it.
TEST_F(Auth, AcceptedTokenIsAnsweredFromTheCache) {
    auto First = Token(Fake::RootToken);
    ASSERT_TRUE(First.Ok);
    EXPECT_TRUE(First.Contacted);
    EXPECT_FALSE(First.Expired);
    EXPECT_EQ(First.Who.userinfo.email, Fake::RootEmail);
    EXPECT_EQ(First.Who.userinfo.userRole, Tarvelo::SecurityObjects::USER_ROLE::ROOT);
    EXPECT_EQ(First.Who.webtoken.access_token_, Fake::RootToken);

    // From the cache: no call, Contacted as the caller left it, Expired cleared.
    auto Second = Token(Fake::RootToken, false, true, false);
    ASSERT_TRUE(Second.Ok);
    EXPECT_FALSE(Second.Contacted);
    EXPECT_FALSE(Second.Expired);
    EXPECT_EQ(Second.Who.userinfo.email, Fake::RootEmail);
    EXPECT_EQ(Security->Calls(), 1u);

    auto Admin = Token(Fake::AdminToken);
    ASSERT_TRUE(Admin.Ok);
    EXPECT_EQ(Admin.Who.userinfo.userRole, Tarvelo::SecurityObjects::USER_ROLE::ADMIN);
}

TEST_F(Auth, TheFakeGetsTheInternalCredentialsAndTheToken) {
    ASSERT_TRUE(Token(Fake::RootToken).Ok);
    auto Seen = Security->Requests();
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Path, Fake::ValidateToken);
    EXPECT_EQ(Seen[0].Query.at("token"), Fake::RootToken);
    EXPECT_EQ(Seen[0].Headers.at("X-API-KEY"), Fake::AccessKey);
    EXPECT_EQ(Seen[0].Headers.at("X-INTERNAL-NAME"), App().PublicEndPoint());
    // The checked token travels in the query only; the request itself is authenticated by the two
    // internal headers.
    EXPECT_EQ(Seen[0].Headers.count("Authorization"), 0u);
}

// Refusals: what the flags say, and that the next check asks again.
struct RefusalCase {
    std::string Name;
    std::string Credential;
    bool IsApiKey;
    bool Sub;
    bool Expired;   // expected
    bool Contacted; // expected
};
// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const RefusalCase &C, std::ostream *Out) { *Out << C.Name; }

class Refusals : public Auth, public ::testing::WithParamInterface<RefusalCase> {};

// Checks each credential twice and compares the number of calls with the attempt: 1 after the
// first, 2 after the second. If a refusal were cached, the count would still be 1 on the second
// pass.
TEST_P(Refusals, AreNeverCached) {
    const auto &C = GetParam();
    for (int Attempt = 1; Attempt <= 2; ++Attempt) {
        auto R = C.IsApiKey ? ApiKey(C.Credential) : Token(C.Credential, C.Sub);
        EXPECT_FALSE(R.Ok);
        EXPECT_EQ(R.Expired, C.Expired);
        EXPECT_EQ(R.Contacted, C.Contacted);
        EXPECT_EQ(Security->Calls(), static_cast<size_t>(Attempt));
    }
}

// The two cases that mix token and check use tokens which the other kind of check accepts, so the
// refusal comes from the kind of check and not from the token being unknown. Only the expired
// token is expected to raise the Expired flag; all cases expect Contacted, since the service did
// answer.
INSTANTIATE_TEST_SUITE_P(
    Credentials, Refusals,
    ::testing::Values(RefusalCase{"UnknownToken", "unknown-token-0000000000000000", false, false, false, true},
                      RefusalCase{"ExpiredToken", Fake::ExpiredToken, false, false, true, true},
                      RefusalCase{"AnswerWithoutUserInfo", Fake::NoUserInfoToken, false, false, false, true},
                      RefusalCase{"OrdinaryTokenOnSubscriberCheck", Fake::RootToken, false, true, false, true},
                      RefusalCase{"SubscriberTokenOnOrdinaryCheck", Fake::SubscriberToken, false, false,
                                  false, true},
                      RefusalCase{"UnknownApiKey", "unknown-apikey-000000000000000", true, false, false, true},
                      RefusalCase{"ApiKeyWithoutExpiresOn", Fake::NoExpiryApiKey, true, false, false, true},
                      RefusalCase{"ApiKeyWithBadExpiresOn", Fake::BadExpiryApiKey, true, false, false, true}),
    [](const auto &Info) { return Info.param.Name; });

// The table above runs these two credentials with Expired starting at false and expects false.
// Starting at true and expecting true completes the proof that this path does not write the flag.
TEST_F(Auth, AnswerWithoutRequiredKeyLeavesExpiredAsTheCallerSetIt) {
    EXPECT_TRUE(Token(Fake::NoUserInfoToken, false, true).Expired);
    EXPECT_TRUE(ApiKey(Fake::NoExpiryApiKey, true).Expired);
}

TEST_F(Auth, SubscriberAndOrdinaryChecksKeepSeparateCaches) {
    auto Sub = Token(Fake::SubscriberToken, true);
    ASSERT_TRUE(Sub.Ok);
    EXPECT_EQ(Sub.Who.userinfo.userRole, Tarvelo::SecurityObjects::USER_ROLE::SUBSCRIBER);
    EXPECT_TRUE(Token(Fake::SubscriberToken, true).Ok);
    EXPECT_EQ(Security->Calls(Fake::ValidateSubToken), 1u);

    ASSERT_TRUE(Token(Fake::RootToken).Ok);
    // Accepted by one check, the token still goes to the security service for the other.
    EXPECT_FALSE(Token(Fake::SubscriberToken, false).Ok);
    EXPECT_FALSE(Token(Fake::RootToken, true).Ok);
    // Each path has been asked twice: the ordinary one for the root token and then the subscriber
    // token, the subscriber one for the same two in the opposite order. The repeated subscriber
    // check near the top came from the cache and adds nothing.
    EXPECT_EQ(Security->Calls(Fake::ValidateToken), 2u);
    EXPECT_EQ(Security->Calls(Fake::ValidateSubToken), 2u);
}

TEST_F(Auth, CachedTokenExpiresOneSecondAfterItsLifetime) {
    auto First = Token(Fake::RootToken);
    ASSERT_TRUE(First.Ok);
    // The last second in which the cached token still counts, taken from the token itself. With
    // created_ 1000 and expires_in_ 3600 it would be 4600: accepted at 4600, expired at 4601.
    const uint64_t End = First.Who.webtoken.created_ + First.Who.webtoken.expires_in_;

    // End is captured by value, because the clock keeps calling the function after this statement.
    Tarvelo::ServiceClock::SetForTests([End] { return End; });
    EXPECT_TRUE(Token(Fake::RootToken).Ok);
    EXPECT_EQ(Security->Calls(), 1u);

    Tarvelo::ServiceClock::SetForTests([End] { return End + 1; });
    auto Late = Token(Fake::RootToken, false, false, true);
    EXPECT_FALSE(Late.Ok);
    EXPECT_TRUE(Late.Expired);
    EXPECT_TRUE(Late.Contacted) << "answered from the cache: Contacted stays as set";
    // An expired entry is refused on the spot, without asking the service whether the token is
    // still good.
    EXPECT_EQ(Security->Calls(), 1u);

    // Removed from the cache: the next check asks again.
    Tarvelo::ServiceClock::SetForTests({});
    // With the override gone the token lies within its lifetime again. Had the expired entry
    // stayed in the cache, it would answer here and the count would remain 1.
    EXPECT_TRUE(Token(Fake::RootToken).Ok);
    EXPECT_EQ(Security->Calls(), 2u);
}

TEST_F(Auth, RemoveTokenEventAndStopMakeTheNextCheckAskAgain) {
    ASSERT_TRUE(Token(Fake::RootToken).Ok);
    ASSERT_TRUE(Token(Fake::SubscriberToken, true).Ok);
    ASSERT_TRUE(ApiKey(Fake::RootApiKey).Ok);

    // A string in no cache changes nothing.
    App().BusMessageReceived("", R"({"event":"remove-token","id":9,"token":"not-cached-anywhere"})");
    ASSERT_TRUE(Token(Fake::RootToken).Ok);
    // Three credentials accepted once each make three calls; the repeated root check is still
    // answered from the cache.
    EXPECT_EQ(Security->Calls(), 3u);

    // The event does not say which cache is meant. The same payload has to work for an ordinary
    // token, a subscriber token and an API key.
    for (const auto &C : {Fake::RootToken, Fake::SubscriberToken, Fake::RootApiKey})
        App().BusMessageReceived("", R"({"event":"remove-token","id":9,"token":")" + C + "\"}");
    ASSERT_TRUE(Token(Fake::RootToken).Ok);
    ASSERT_TRUE(Token(Fake::SubscriberToken, true).Ok);
    ASSERT_TRUE(ApiKey(Fake::RootApiKey).Ok);
    // All three had to be asked for again: 3 + 3 = 6.
    EXPECT_EQ(Security->Calls(), 6u);

    // Stop empties both token caches; API keys stay.
    Tarvelo::AuthClient()->Stop();
    ASSERT_TRUE(Token(Fake::RootToken).Ok);
    ASSERT_TRUE(Token(Fake::SubscriberToken, true).Ok);
    ASSERT_TRUE(ApiKey(Fake::RootApiKey).Ok);
    // Only the two tokens cause new calls, 6 + 2 = 8; the API key is still answered from its
    // cache.
    EXPECT_EQ(Security->Calls(), 8u);
}

TEST_F(Auth, ApiKeysAreCachedUntilTheirExpiry) {
    auto Root = ApiKey(Fake::RootApiKey);
    ASSERT_TRUE(Root.Ok);
    EXPECT_TRUE(Root.Contacted);
    EXPECT_EQ(Root.Who.userinfo.email, Fake::RootEmail);
    // Expired starts at true and Contacted at false, so the result shows that a cache hit clears
    // the first and does not touch the second.
    auto Cached = ApiKey(Fake::RootApiKey, true, false);
    ASSERT_TRUE(Cached.Ok);
    EXPECT_FALSE(Cached.Expired);
    EXPECT_FALSE(Cached.Contacted);
    EXPECT_EQ(Security->Calls(Fake::ValidateApiKey), 1u);
    auto Seen = Security->Requests();
    EXPECT_EQ(Seen[0].Query.at("apikey"), Fake::RootApiKey);

    // Accepted although its "expiresOn" has passed; the cached entry is then out of date.
    ASSERT_TRUE(ApiKey(Fake::StaleApiKey).Ok);
    ASSERT_TRUE(ApiKey(Fake::StaleApiKey).Ok);
    // One call for the root key and two for the stale one. The service's acceptance decides the
    // first answer, while the passed expiry keeps the cached entry from answering the second.
    EXPECT_EQ(Security->Calls(Fake::ValidateApiKey), 3u);
}

TEST_F(Auth, NoSecurityServiceRegistered) {
    Peer.reset();
    auto R = Token(Fake::RootToken, false, true, false);
    EXPECT_FALSE(R.Ok);
    EXPECT_FALSE(R.Contacted);
    EXPECT_TRUE(R.Expired) << "left as the caller set it";
    // Contacted starts at true here, so the expected false shows that the client clears it when
    // there is no service to ask.
    auto K = ApiKey(Fake::RootApiKey, true, true);
    EXPECT_FALSE(K.Ok);
    EXPECT_FALSE(K.Contacted);
    EXPECT_EQ(Security->Calls(), 0u);
}

// The registry keeps peers in end point order, so the unreachable one is chosen before the
// fixture's fake. The working service must get no call, for tokens and API keys alike: a failed
// connection does not lead on to the next peer.
TEST_F(Auth, FirstSecurityServiceDownTheSecondIsNeverCalled) {
    RegisteredPeer Down("zusec", "http://127.0.0.1:1", Fake::AccessKey, 5100);
    auto R = Token(Fake::RootToken);
    EXPECT_FALSE(R.Ok);
    EXPECT_FALSE(R.Contacted);
    EXPECT_FALSE(ApiKey(Fake::RootApiKey).Contacted);
    EXPECT_EQ(Security->Calls(), 0u);
}

TEST_F(Auth, WrongInternalCredentialsAreRefusedByTheSecurityService) {
    Peer.reset();
    {
        // The inner block withdraws this peer before the next one is registered; otherwise two
        // services would be listed and the first in order would be asked. Contacted is true
        // although the check fails, because the service was reached and gave an answer.
        RegisteredPeer WrongKey("zusec", Security->EndPoint(), "some-other-key", 5200);
        auto R = Token(Fake::RootToken);
        EXPECT_FALSE(R.Ok);
        EXPECT_TRUE(R.Contacted);
        EXPECT_EQ(Security->Calls(), 1u);
    }
    // Here the key is right, but this fake expects a different caller name than the application's
    // public end point.
    Fake ExpectsAnotherCaller(Fake::Options{"https://another.service:16001"});
    RegisteredPeer P("zusec", ExpectsAnotherCaller.EndPoint(), Fake::AccessKey, 5201);
    auto R = Token(Fake::RootToken);
    EXPECT_FALSE(R.Ok);
    EXPECT_TRUE(R.Contacted);
    EXPECT_EQ(ExpectsAnotherCaller.Calls(), 1u);
}

TEST_F(Auth, SecurityServiceOverVerifiedHttps) {
    Peer.reset();
    // This call also writes the CA file that the application is configured to trust, so it has to
    // come before the first HTTPS request.
    const auto &Certs = authtest::TrustedCerts();
    Fake Secure(Fake::Options{App().PublicEndPoint(), Certs.Cert, Certs.Key});
    RegisteredPeer P("zusec", Secure.EndPoint(), Fake::AccessKey, 5300);
    EXPECT_TRUE(Token(Fake::AdminToken).Ok);
    EXPECT_EQ(Secure.Calls(), 1u);
}

TEST_F(Auth, LogsShowOnlyMaskedCredentials) {
    ProcessLogCapture Logs;
    Token(Fake::RootToken);
    Token(Fake::SubscriberToken, true);
    Token("unknown-token-0000000000000000");
    ApiKey(Fake::RootApiKey);
    ApiKey(Fake::BadExpiryApiKey);
    {
        RegisteredPeer Down("zusec", "http://127.0.0.1:1", Fake::AccessKey, 5100);
        // An unreachable service takes the error path, whose log lines must mask the token as
        // well.
        Token(Fake::AdminToken);
    }

    using Tarvelo::Utils::SanitizeToken;
    EXPECT_EQ(Logs.Containing(" /api/v1/validateToken?token=" + SanitizeToken(Fake::RootToken)).size(), 1u)
        << Logs.All();
    EXPECT_EQ(
        Logs.Containing(" /api/v1/validateSubToken?token=" + SanitizeToken(Fake::SubscriberToken)).size(), 1u);
    EXPECT_EQ(Logs.Containing(" /api/v1/validateApiKey?apiKey=" + SanitizeToken(Fake::RootApiKey)).size(), 1u);
    EXPECT_EQ(
        Logs.Containing("Failed to retrieve api key=" + SanitizeToken(Fake::BadExpiryApiKey) + " for TID=77")
            .size(),
        1u)
        << Logs.All();
    // The checks above have shown that the requests were logged, so the absence of the full
    // strings here means they were masked and not merely that nothing was written.
    const auto All = Logs.All();
    for (const auto &Secret : {Fake::RootToken, Fake::SubscriberToken, Fake::AdminToken, Fake::RootApiKey,
                               Fake::BadExpiryApiKey, std::string("unknown-token-0000000000000000")})
        EXPECT_EQ(All.find(Secret), std::string::npos) << Secret << " in\n" << All;
}

TEST(TokenExpiry, ExpiredOnlyStrictlyAfterCreatedPlusLifetime) {
    Tarvelo::ServiceClock::SetForTests([] { return uint64_t{1000}; });
    Tarvelo::SecurityObjects::WebToken T;
    T.created_ = 900;
    // The clock stands at 1000 and the token was created at 900. A lifetime of 101 ends at 1001
    // and one of 100 ends at 1000, both still valid; 99 ends at 999 and is expired.
    for (const auto &[Lifetime, Expired] :
         std::vector<std::pair<uint64_t, bool>>{{101, false}, {100, false}, {99, true}}) {
        T.expires_in_ = Lifetime;
        EXPECT_EQ(Tarvelo::AuthClient::IsTokenExpired(T), Expired) << Lifetime;
    }
    // This test has no fixture to clear the clock, and an override left in place would carry over
    // into later tests.
    Tarvelo::ServiceClock::SetForTests({});
}

} // namespace
