/*
 * Supplies the internal REST server's settings and leads each request to its handler. The factory
 * draws a transaction id, reduces the URI to its path and passes both to CallServer, which looks
 * the path up in the internal route table.
 */
#include "framework/RESTAPI_IntServer.h"

#include <fmt/format.h>

#include "RESTAPI/PathDispatch.h"
#include "framework/utils.h"

namespace Tarvelo {

RESTAPI_IntServer::RESTAPI_IntServer()
    : RESTAPI_ServerBase("RESTAPI_IntServer", "REST-ISRV", "tarvelo.internal.restapi",
                         Settings{"i-rest", 4, 64, "ws:irest", "Starting: {}:{}. Keyfile:{} CertFile: {}"}) {}

Poco::Net::HTTPRequestHandler *RESTAPI_IntServer::CallServer(const std::string &Path, uint64_t Id) {
    RESTAPIHandler::BindingMap Bindings;
    Utils::SetThreadName(fmt::format("i-rest:{}", Id));
    return RESTAPI_IntRouter(Path, Bindings, Logger(), Accounting(), Id);
}

Poco::Net::HTTPRequestHandler *
IntRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest &Request) {
    // The counter is atomic, so concurrent requests draw distinct ids, from 1 upwards.
    auto Id = NextTransactionId_++;
    Utils::SetThreadName(fmt::format("i-rest:{}", Id));
    return RESTAPI_IntServer()->CallServer(Utils::RequestPath(Request.getURI()), Id);
}

} // namespace Tarvelo
