#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "Poco/Net/ServerSocket.h"

#include "framework/SubSystemServer.h"

namespace Tarvelo {

class ALBConnections;

// The plain-HTTP listener a load balancer polls ("alb.enable", "alb.port"). One thread
// serves every connection from an event loop: its answer is a fixed text, so a connection
// that sends nothing, or a byte now and then, holds no thread and keeps no probe waiting.
class ALBHealthCheckServer : public SubSystemServer {
  public:
    // Connections held at once; a new one over the cap closes the held connection that has
    // waited longest for its next bytes.
    static constexpr std::size_t MaxConnections = 512;
    // How long a kept connection waits for its next request.
    static constexpr int KeepAliveSeconds = 15;

    static auto instance() {
        static auto instance_ = new ALBHealthCheckServer;
        return instance_;
    }
    ~ALBHealthCheckServer() override;

    int Start() override;
    void Stop() override;

  private:
    ALBHealthCheckServer() noexcept;

    std::unique_ptr<ALBConnections> Server_;
    std::unique_ptr<Poco::Net::ServerSocket> Socket_;
    std::thread Thread_;
    int Port_ = 0;
    std::atomic_bool Running_ = false;
};

inline auto ALBHealthCheckServer() { return ALBHealthCheckServer::instance(); }

} // namespace Tarvelo
