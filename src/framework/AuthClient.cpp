/*
 * Checks tokens and API keys against local caches first, then with a GET to the security service.
 * IsAuthorized and IsValidApiKey pass a credential they cannot settle locally to the matching
 * Retrieve method, which asks through AskSecurityService and caches an accepted identity. An
 * exception during a remote check becomes a refusal in RefuseAfterFailure. Callers may use UInfo
 * only after a true result, since a refused check can already have filled it.
 */
#include "framework/AuthClient.h"

#include <initializer_list>

#include <fmt/format.h>

#include "framework/OpenAPIRequests.h"
#include "framework/ServiceClock.h"
#include "framework/utils.h"
#include "framework/zu_constants.h"

namespace Tarvelo {

namespace {

constexpr uint64_t SecurityServiceTimeoutMs = 10000;
constexpr int Accepted = 200;

// One remote check. Sets Contacted to whether the security service answered at all;
// another status than 200 also clears Expired. Returns the answer of a 200 that holds
// every required key, else null.
Poco::JSON::Object::Ptr AskSecurityService(const std::string &Path, const std::string &QueryKey,
                                           const std::string &Credential, const std::string &LoggingStr,
                                           std::initializer_list<const char *> RequiredKeys, bool &Expired,
                                           bool &Contacted) {
    // The query carries the real credential, while LoggingStr holds the masked form the callers
    // prepared.
    OpenAPIRequestGet Request(uSERVICE_SECURITY, Path, {{QueryKey, Credential}}, SecurityServiceTimeoutMs,
                              LoggingStr);
    Poco::JSON::Object::Ptr Answer;
    auto Status = Request.Do(Answer, "");
    // Only PeerUnreachable counts as no contact; Expired then keeps the caller's value.
    Contacted = Status != PeerUnreachable;
    if (!Contacted)
        return nullptr;
    if (Status != Accepted) {
        Expired = false;
        return nullptr;
    }
    // A 200 that lacks a key is refused with Contacted true and Expired unchanged.
    for (const auto *Key : RequiredKeys)
        if (!Answer->has(Key))
            return nullptr;
    return Answer;
}

} // namespace

void AuthClient::Stop() {
    Logger().information("Stopping...");
    {
        Poco::Mutex::ScopedLock G(Mutex_);
        Cache_.clear();
        SubCache_.clear();
    }
    Logger().information("Stopped...");
}

bool AuthClient::IsTokenExpired(const SecurityObjects::WebToken &T) {
    // The last second still counts as valid: created at 1000 with a lifetime of 3600, a token
    // passes at 4600 and is expired at 4601.
    return (T.expires_in_ + T.created_) < ServiceClock::Now();
}

void AuthClient::RemovedCachedToken(const std::string &Token) {
    // The string does not tell which kind of credential it is, so all three caches are tried.
    Cache_.remove(Token);
    SubCache_.remove(Token);
    ApiKeyCache_.remove(Token);
}

bool AuthClient::IsAuthorized(const std::string &SessionToken, SecurityObjects::UserInfoAndPolicy &UInfo,
                              uint64_t TID, bool &Expired, bool &Contacted, bool Sub) {
    auto &Cache = CacheFor(Sub);
    // A hit leaves Contacted as the caller set it, because nobody is asked.
    if (auto Cached = Cache.get(SessionToken); !Cached.isNull()) {
        // The cache's 20 minutes are independent of the token's own lifetime, so a token can run
        // out while it is still cached.
        if (IsTokenExpired(Cached->webtoken)) {
            Expired = true;
            Cache.remove(SessionToken);
            return false;
        }
        Expired = false;
        UInfo = *Cached;
        return true;
    }
    return RetrieveTokenInformation(SessionToken, UInfo, TID, Expired, Contacted, Sub);
}

bool AuthClient::RetrieveTokenInformation(const std::string &SessionToken,
                                          SecurityObjects::UserInfoAndPolicy &UInfo, uint64_t TID,
                                          bool &Expired, bool &Contacted, bool Sub) {
    try {
        const std::string Path = Sub ? "/api/v1/validateSubToken" : "/api/v1/validateToken";
        auto Answer = AskSecurityService(Path, "token", SessionToken,
                                         fmt::format("{}?token={}", Path, Utils::SanitizeToken(SessionToken)),
                                         {"tokenInfo", "userInfo"}, Expired, Contacted);
        if (Answer.isNull())
            return false;
        UInfo.from_json(Answer);
        // Tested even after a 200 and before the cache is updated, so a token already expired by
        // the local clock is never stored.
        if (IsTokenExpired(UInfo.webtoken)) {
            Expired = true;
            return false;
        }
        Expired = false;
        CacheFor(Sub).update(SessionToken, UInfo);
        return true;
    } catch (...) {
        // Contacted keeps what AskSecurityService set, or the caller's value if the exception came
        // before that.
        return RefuseAfterFailure("token", SessionToken, TID, Expired);
    }
}

bool AuthClient::IsValidApiKey(const std::string &SessionToken, SecurityObjects::UserInfoAndPolicy &UInfo,
                               uint64_t TID, bool &Expired, bool &Contacted) {
    if (auto Cached = ApiKeyCache_.get(SessionToken); !Cached.isNull()) {
        // The limit is inclusive: a key with ExpiresOn 5000 is accepted at 5000 and dropped at
        // 5001.
        if (Cached->ExpiresOn >= ServiceClock::Now()) {
            Expired = false;
            UInfo = Cached->UserInfo;
            return true;
        }
        // Unlike an expired token, an expired key is not refused here: the entry is dropped and
        // the service's fresh answer decides.
        ApiKeyCache_.remove(SessionToken);
    }
    return RetrieveApiKeyInformation(SessionToken, UInfo, TID, Expired, Contacted);
}

bool AuthClient::RetrieveApiKeyInformation(const std::string &SessionToken,
                                           SecurityObjects::UserInfoAndPolicy &UInfo, uint64_t TID,
                                           bool &Expired, bool &Contacted) {
    try {
        auto Answer = AskSecurityService(
            "/api/v1/validateApiKey", "apikey", SessionToken,
            fmt::format("/api/v1/validateApiKey?apiKey={}", Utils::SanitizeToken(SessionToken)),
            {"tokenInfo", "userInfo", "expiresOn"}, Expired, Contacted);
        if (Answer.isNull())
            return false;
        UInfo.from_json(Answer);
        Expired = false;
        ApiKeyCacheEntry Entry;
        Entry.UserInfo = UInfo;
        // A value that cannot be converted to an unsigned integer throws here, so the key is
        // refused and nothing is cached.
        Entry.ExpiresOn = Answer->get("expiresOn").convert<uint64_t>();
        ApiKeyCache_.update(SessionToken, Entry);
        return true;
    } catch (...) {
        return RefuseAfterFailure("api key", SessionToken, TID, Expired);
    }
}

bool AuthClient::RefuseAfterFailure(const char *What, const std::string &Credential, uint64_t TID,
                                    bool &Expired) {
    // The level is tested first so that the message is not built when errors are not logged.
    if (Logger().error())
        Logger().error(
            fmt::format("Failed to retrieve {}={} for TID={}", What, Utils::SanitizeToken(Credential), TID));
    // A check that failed says nothing about the credential's lifetime, so it must not be reported
    // as expired.
    Expired = false;
    return false;
}

} // namespace Tarvelo
