#pragma once

#include "framework/SubSystemServer.h"

namespace Tarvelo {

class RESTAPI_ExtServer : public SubSystemServer {
  public:
    static auto instance() {
        static auto instance_ = new RESTAPI_ExtServer;
        return instance_;
    }

    int Start() override { return 0; }
    void Stop() override {}

  private:
    RESTAPI_ExtServer() noexcept : SubSystemServer("RESTAPI_ExtServer", "REST-XSRV", "tarvelo.restapi") {}
};

inline auto RESTAPI_ExtServer() { return RESTAPI_ExtServer::instance(); }

} // namespace Tarvelo
