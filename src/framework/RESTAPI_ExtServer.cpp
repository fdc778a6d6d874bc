/*
 * Turns incoming requests into handlers: the factory extracts the path and draws an id, then the
 * singleton server routes them with its own logger and logging switches.
 */
#include "framework/RESTAPI_ExtServer.h"

#include <fmt/format.h>

#include "RESTAPI/PathDispatch.h"
#include "framework/utils.h"

namespace Tarvelo {

RESTAPI_ExtServer::RESTAPI_ExtServer()
    : RESTAPI_ServerBase("RESTAPI_ExtServer", "REST-XSRV", "tarvelo.restapi",
                         Settings{"x-rest", 8, 128, "ws:xrest", "Starting: {}:{} Keyfile:{} CertFile: {}"}) {}

Poco::Net::HTTPRequestHandler *RESTAPI_ExtServer::CallServer(const std::string &Path, uint64_t Id) {
    RESTAPIHandler::BindingMap Bindings;
    Utils::SetThreadName(fmt::format("x-rest:{}", Id));
    return RESTAPI_ExtRouter(Path, Bindings, Logger(), Accounting(), Id);
}

Poco::Net::HTTPRequestHandler *
ExtRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest &Request) {
    try {
        auto Path = Utils::RequestPath(Request.getURI());
        // Drawn after the path is parsed, so an unparsable URI uses up no id.
        auto Id = NextTransactionId_++;
        Utils::SetThreadName(fmt::format("x-rest:{}", Id));
        return RESTAPI_ExtServer()->CallServer(Path, Id);
    } catch (...) {
    }
    // Any throw above, routing included, ends here; Poco answers a null handler with 501.
    return nullptr;
}

} // namespace Tarvelo
