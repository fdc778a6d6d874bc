#pragma once

#include <atomic>

#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPRequestHandlerFactory.h"

#include "framework/RESTAPI_ServerBase.h"

namespace Tarvelo {

// Gives every request on the public server a transaction id and a handler.
// A request it cannot route (an unparsable URI) gets no handler: the HTTP
// server then answers it itself.
class ExtRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
  public:
    Poco::Net::HTTPRequestHandler *createRequestHandler(const Poco::Net::HTTPServerRequest &Request) override;

  private:
    static inline std::atomic_uint64_t NextTransactionId_{1};
};

// The public REST server: user interfaces and API-key holders.
class RESTAPI_ExtServer : public RESTAPI_ServerBase {
  public:
    static auto instance() {
        static auto instance_ = new RESTAPI_ExtServer;
        return instance_;
    }

    Poco::Net::HTTPRequestHandler *CallServer(const std::string &Path, uint64_t Id);

  protected:
    Poco::Net::HTTPRequestHandlerFactory *NewRequestFactory() override {
        return new ExtRequestHandlerFactory;
    }

  private:
    RESTAPI_ExtServer();
};

inline auto RESTAPI_ExtServer() { return RESTAPI_ExtServer::instance(); }

} // namespace Tarvelo
