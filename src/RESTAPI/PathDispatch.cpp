/*
 * Holds the two route tables: each function hands its path, bindings and request context to a
 * router template, whose template arguments are the handler types to choose from.
 */
#include "RESTAPI/PathDispatch.h"

#include "RESTAPI/GreetingEndpoint.h"
#include "framework/RESTAPI_Router.h"
#include "framework/RESTAPI_SystemCommand.h"
#include "framework/RESTAPI_SystemConfiguration.h"
#include "framework/RESTAPI_WebSocketServer.h"

namespace Tarvelo {

Poco::Net::HTTPRequestHandler *RESTAPI_ExtRouter(const std::string &Path,
                                                 RESTAPIHandler::BindingMap &Bindings, Poco::Logger &L,
                                                 RESTAPI_GenericServerAccounting &S, uint64_t TransactionId) {
    return RESTAPI_Router<RESTAPI_system_command, RESTAPI_system_configuration, RESTAPI_webSocketServer,
                          GreetingEndpoint>(Path, Bindings, L, S, TransactionId);
}

// The handler list is written out a second time for the other router template, so a new handler
// has to be added to both functions to be reachable on both servers.
Poco::Net::HTTPRequestHandler *RESTAPI_IntRouter(const std::string &Path,
                                                 RESTAPIHandler::BindingMap &Bindings, Poco::Logger &L,
                                                 RESTAPI_GenericServerAccounting &S, uint64_t TransactionId) {
    return RESTAPI_Router_I<RESTAPI_system_command, RESTAPI_system_configuration, RESTAPI_webSocketServer,
                            GreetingEndpoint>(Path, Bindings, L, S, TransactionId);
}

} // namespace Tarvelo
