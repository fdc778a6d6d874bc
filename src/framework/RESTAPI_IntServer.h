#pragma once

#include <atomic>

#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPRequestHandlerFactory.h"

#include "framework/RESTAPI_ServerBase.h"

namespace Tarvelo {

// Gives every request on the internal server a transaction id and a handler.
// Failures are left to the HTTP server, which ends the connection.
class IntRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
  public:
    Poco::Net::HTTPRequestHandler *createRequestHandler(const Poco::Net::HTTPServerRequest &Request) override;

  private:
    static inline std::atomic_uint64_t NextTransactionId_{1};
};

// The internal REST server: the other services of the family.
class RESTAPI_IntServer : public RESTAPI_ServerBase {
  public:
    static auto instance() {
        static auto instance_ = new RESTAPI_IntServer;
        return instance_;
    }

    Poco::Net::HTTPRequestHandler *CallServer(const std::string &Path, uint64_t Id);

  protected:
    Poco::Net::HTTPRequestHandlerFactory *NewRequestFactory() override {
        return new IntRequestHandlerFactory;
    }

  private:
    RESTAPI_IntServer();
};

inline auto RESTAPI_IntServer() { return RESTAPI_IntServer::instance(); }

} // namespace Tarvelo
