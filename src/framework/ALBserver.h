#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Poco/Logger.h"
#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/ServerSocket.h"

#include "framework/GuardedHTTPServer.h"
#include "framework/SubSystemServer.h"

namespace Tarvelo {

// Answers one health-check request with a fixed text.
class ALBRequestHandler : public Poco::Net::HTTPRequestHandler {
  public:
    ALBRequestHandler(Poco::Logger &L, uint64_t Id) : Logger_(L), Id_(Id) {}
    void handleRequest(Poco::Net::HTTPServerRequest &Request, Poco::Net::HTTPServerResponse &Response) override;

  private:
    Poco::Logger &Logger_;
    uint64_t Id_;
};

// Hands out a handler for exactly "/" (no query string); anything else gets the
// HTTP server library's own error reply.
class ALBRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
  public:
    explicit ALBRequestHandlerFactory(Poco::Logger &L) : Logger_(L) {}
    Poco::Net::HTTPRequestHandler *createRequestHandler(const Poco::Net::HTTPServerRequest &Request) override;

  private:
    Poco::Logger &Logger_;
    inline static std::atomic_uint64_t req_id_{1};
};

// The plain-HTTP listener a load balancer polls ("alb.enable", "alb.port").
class ALBHealthCheckServer : public SubSystemServer {
  public:
    static auto instance() {
        static auto instance_ = new ALBHealthCheckServer;
        return instance_;
    }
    ~ALBHealthCheckServer() override;

    int Start() override;
    void Stop() override;

  private:
    ALBHealthCheckServer() noexcept;

    std::unique_ptr<GuardedHTTPServer> Server_;
    std::unique_ptr<Poco::Net::ServerSocket> Socket_;
    int Port_ = 0;
    std::atomic_bool Running_ = false;
};

inline auto ALBHealthCheckServer() { return ALBHealthCheckServer::instance(); }

} // namespace Tarvelo
