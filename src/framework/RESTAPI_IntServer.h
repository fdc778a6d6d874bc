#pragma once

#include "framework/SubSystemServer.h"

namespace Tarvelo {

class RESTAPI_IntServer : public SubSystemServer {
  public:
    static auto instance() {
        static auto instance_ = new RESTAPI_IntServer;
        return instance_;
    }

    int Start() override { return 0; }
    void Stop() override {}

  private:
    RESTAPI_IntServer() noexcept : SubSystemServer("RESTAPI_IntServer", "REST-ISRV", "tarvelo.internal.restapi") {}
};

inline auto RESTAPI_IntServer() { return RESTAPI_IntServer::instance(); }

} // namespace Tarvelo
