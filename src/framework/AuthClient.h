#pragma once

#include <string>

#include "Poco/ExpireLRUCache.h"

#include "RESTObjects/RESTAPI_SecurityObjects.h"
#include "framework/SubSystemServer.h"

namespace Tarvelo {

// Decides whether a bearer token or an API key is valid by asking the security
// service, and keeps the identities it accepted for a while so that repeated
// requests are answered locally. A refused credential is never cached.
class AuthClient : public SubSystemServer {
  public:
    struct ApiKeyCacheEntry {
        SecurityObjects::UserInfoAndPolicy UserInfo;
        uint64_t ExpiresOn = 0;
    };

    static auto instance() {
        static auto instance_ = new AuthClient;
        return instance_;
    }

    int Start() override { return 0; }
    void Stop() override;

    // Expired: the credential was recognised but its time is over. Contacted: the
    // security service answered. Both are left as the caller set them unless a step
    // decides them.
    bool IsAuthorized(const std::string &SessionToken, SecurityObjects::UserInfoAndPolicy &UInfo,
                      uint64_t TID, bool &Expired, bool &Contacted, bool Sub = false);
    bool IsValidApiKey(const std::string &SessionToken, SecurityObjects::UserInfoAndPolicy &UInfo,
                       uint64_t TID, bool &Expired, bool &Contacted);
    bool RetrieveTokenInformation(const std::string &SessionToken, SecurityObjects::UserInfoAndPolicy &UInfo,
                                  uint64_t TID, bool &Expired, bool &Contacted, bool Sub = false);
    bool RetrieveApiKeyInformation(const std::string &SessionToken, SecurityObjects::UserInfoAndPolicy &UInfo,
                                   uint64_t TID, bool &Expired, bool &Contacted);
    [[nodiscard]] static bool IsTokenExpired(const SecurityObjects::WebToken &T);
    // Drops the string from every cache (absent entries are ignored).
    void RemovedCachedToken(const std::string &Token);

  private:
    using TokenCache = Poco::ExpireLRUCache<std::string, SecurityObjects::UserInfoAndPolicy>;

    AuthClient() noexcept : SubSystemServer("Authentication", "AUTH-CLNT", "authentication") {}

    // The cache of one token variant: subscriber tokens and ordinary tokens are
    // validated by different checks and never answer for each other.
    TokenCache &CacheFor(bool Sub) { return Sub ? SubCache_ : Cache_; }
    // Logs a check that threw (credential masked) and refuses the credential.
    bool RefuseAfterFailure(const char *What, const std::string &Credential, uint64_t TID, bool &Expired);

    static constexpr std::size_t CacheSize = 512;
    static constexpr Poco::Timestamp::TimeDiff CacheExpiryMs = 1200000; // 20 minutes

    TokenCache Cache_{CacheSize, CacheExpiryMs};
    Poco::ExpireLRUCache<std::string, ApiKeyCacheEntry> ApiKeyCache_{CacheSize, CacheExpiryMs};
    TokenCache SubCache_{CacheSize, CacheExpiryMs};
};

inline auto AuthClient() { return AuthClient::instance(); }

} // namespace Tarvelo
