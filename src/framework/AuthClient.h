#pragma once

#include "RESTObjects/RESTAPI_SecurityObjects.h"
#include "framework/SubSystemServer.h"

namespace Tarvelo {

class AuthClient : public SubSystemServer {
  public:
    static auto instance() {
        static auto instance_ = new AuthClient;
        return instance_;
    }

    int Start() override { return 0; }
    void Stop() override {}
    void RemovedCachedToken(const std::string &) {}

    // Placeholders until the client of the security service lands: nothing is authorised.
    bool IsAuthorized(const std::string &, SecurityObjects::UserInfoAndPolicy &, uint64_t, bool &,
                      bool &, bool) {
        return false;
    }
    bool IsValidApiKey(const std::string &, SecurityObjects::UserInfoAndPolicy &, uint64_t, bool &,
                       bool &) {
        return false;
    }

  private:
    AuthClient() noexcept : SubSystemServer("Authentication", "AUTH-CLNT", "authentication") {}
};

inline auto AuthClient() { return AuthClient::instance(); }

} // namespace Tarvelo
