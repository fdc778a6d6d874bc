#pragma once

#include "framework/SubSystemServer.h"

namespace Tarvelo {

class ALBHealthCheckServer : public SubSystemServer {
  public:
    static auto instance() {
        static auto instance_ = new ALBHealthCheckServer;
        return instance_;
    }

    int Start() override { return 0; }
    void Stop() override {}

  private:
    ALBHealthCheckServer() noexcept : SubSystemServer("ALBHealthCheckServer", "ALB-SVR", "alb") {}
};

inline auto ALBHealthCheckServer() { return ALBHealthCheckServer::instance(); }

} // namespace Tarvelo
