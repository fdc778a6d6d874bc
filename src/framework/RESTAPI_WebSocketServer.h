/*
 * Declares the handler that a route table creates for the WebSocket path; the work is done in
 * DoGet, and the other verbs have empty bodies.
 */
#pragma once

#include "framework/RESTAPI_Handler.h"

namespace Tarvelo {

// "/api/v1/ws": upgrades the connection and hands it to the UI notification server.
class RESTAPI_webSocketServer : public RESTAPIHandler {
  public:
    // GET is the working method because this WebSocket handshake is an HTTP GET; POST, PUT and
    // DELETE are left out of the list.
    RESTAPI_webSocketServer(const RESTAPIHandler::BindingMap &bindings, Poco::Logger &L,
                            RESTAPI_GenericServerAccounting &Server, uint64_t TransactionId, bool Internal)
        : RESTAPIHandler(bindings, L,
                         std::vector<std::string>{Poco::Net::HTTPRequest::HTTP_GET,
                                                  Poco::Net::HTTPRequest::HTTP_OPTIONS},
                         Server, TransactionId, Internal, false, false, RateLimit{1000, 100}, false) {}
    static const std::list<std::string> &PathName() {
        static const std::list<std::string> Paths{"/api/v1/ws"};
        return Paths;
    }

    void DoGet() override;
    void DoPost() override {}
    void DoPut() override {}
    void DoDelete() override {}
};

} // namespace Tarvelo
