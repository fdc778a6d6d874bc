#pragma once

// A stand-in for the family's security service ("zusec") over real HTTP(S) on a
// loopback address. It answers "/api/v1/validateToken", "/api/v1/validateSubToken"
// and "/api/v1/validateApiKey" from a fixed table of credentials, refuses callers
// whose "X-API-KEY" or "X-INTERNAL-NAME" is wrong, and records every call.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"

namespace zutest {

// A service event as the family's services send it on "service_events"; the
// public endpoint is the private one.
std::string ServiceEventMessage(const std::string &Event, const std::string &Type,
                                const std::string &PrivateEndPoint, const std::string &Key, uint64_t Id);

class FakeSecurityService {
  public:
    // Bearer tokens (ordinary check). Unknown tokens are refused with 403.
    static inline const std::string RootToken{"root-token-7f3a9c21d4e8b605a1c9"};
    static inline const std::string AdminToken{"admin-token-5b1e0c7a93d2f486e2d7"};
    static inline const std::string ExpiredToken{"expired-token-c4d9a2e7f1b08356"};   // 200, expired
    static inline const std::string NoUserInfoToken{"nouser-token-2d8f6a0b4c9e1735"}; // 200, no "userInfo"
    // Known only to the subscriber check "/api/v1/validateSubToken".
    static inline const std::string SubscriberToken{"subscriber-token-9e2b7d4c1a6f0835"};
    // API keys.
    static inline const std::string RootApiKey{"root-apikey-3c7e1f9a5d2b8046"};
    static inline const std::string AdminApiKey{"admin-apikey-8a4d2c6e0f1b9375"};
    static inline const std::string StaleApiKey{"stale-apikey-6f0b3d9e2a7c4158"}; // 200, "expiresOn" past
    static inline const std::string NoExpiryApiKey{"noexpiry-apikey-1e5a9c3f7b2d6084"}; // 200, no "expiresOn"
    static inline const std::string BadExpiryApiKey{"badexpiry-apikey-4b8d0f2a6c1e9357"}; // "expiresOn" not a number

    static inline const std::string RootEmail{"root@security.fake"};
    static inline const std::string AdminEmail{"admin@security.fake"};
    static inline const std::string SubscriberEmail{"subscriber@security.fake"};

    // The access key this fake announces; callers must present it in "X-API-KEY".
    static inline const std::string AccessKey{"fake-security-access-key-0b9c8d7e6f5a"};

    static inline const std::string ValidateToken{"/api/v1/validateToken"};
    static inline const std::string ValidateSubToken{"/api/v1/validateSubToken"};
    static inline const std::string ValidateApiKey{"/api/v1/validateApiKey"};

    struct Options {
        std::string CallerName;        // the "X-INTERNAL-NAME" callers must send
        std::string CertFile, KeyFile; // HTTPS when set
        std::string Address = "127.0.0.1";
        // Called for every request before it is answered (for example to print it).
        std::function<void(const LoopbackHttpServer::Request &)> OnCall;
    };
    explicit FakeSecurityService(Options O);

    [[nodiscard]] std::string EndPoint() const { return Server_.EndPoint(); }
    [[nodiscard]] int Port() const { return Server_.Port(); }

    // The service event ("join", "keep-alive", "leave") announcing this fake as a
    // "zusec" peer.
    [[nodiscard]] std::string EventMessage(const std::string &Event, uint64_t Id = 7001) const;

    // Calls received on Path (every path when empty), refused ones included.
    [[nodiscard]] size_t Calls(const std::string &Path = "") const;
    [[nodiscard]] std::vector<LoopbackHttpServer::Request> Requests() const { return Server_.Requests(); }
    void ClearCalls() { Server_.ClearRequests(); }

  private:
    LoopbackHttpServer::Reply Answer(const LoopbackHttpServer::Request &R) const;

    Options Options_;
    LoopbackHttpServer Server_;
};

} // namespace zutest
