#pragma once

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

  private:
    AuthClient() noexcept : SubSystemServer("Authentication", "AUTH-CLNT", "authentication") {}
};

inline auto AuthClient() { return AuthClient::instance(); }

} // namespace Tarvelo
