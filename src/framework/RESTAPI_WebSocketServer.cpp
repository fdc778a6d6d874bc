/*
 * Turns a GET into a WebSocket and registers it with the UI notification server under a fresh id,
 * the user's email and the transaction id. Exceptions end here with a line on standard output.
 */
#include "framework/RESTAPI_WebSocketServer.h"

#include <iostream>

#include "Poco/Net/WebSocket.h"
#include "Poco/String.h"

#include "framework/MicroServiceFuncs.h"
#include "framework/UI_WebSocketClientServer.h"
#include "framework/zu_constants.h"

namespace Tarvelo {

void RESTAPI_webSocketServer::DoGet() {
    try {
        // The has test comes first because get throws when the header is missing; the value is
        // compared without regard to case.
        if (!Request->has("Upgrade") || Poco::icompare(Request->get("Upgrade"), "websocket") != 0)
            return BadRequest(RESTAPI::Errors::OnlyWSSupported);
        try {
            // The constructor performs the handshake and sends the response, so no ordinary HTTP
            // answer can follow.
            Poco::Net::WebSocket WS(*Request, *Response);
            if (!UI_WebSocketClientServer()->IsRunning()) {
                // Nobody would ever serve this client: say goodbye instead of keeping
                // an anonymous socket open.
                WS.shutdown(Poco::Net::WebSocket::WS_NORMAL_CLOSE, "Service unavailable");
                return;
            }
            auto Id = MicroServiceCreateUUID();
            UI_WebSocketClientServer()->NewClient(WS, Id, UserInfo_.userinfo.email, TransactionId_);
        } catch (...) {
            std::cout << "Cannot create websocket client..." << std::endl;
        }
    } catch (...) {
        std::cout << "Cannot upgrade connection..." << std::endl;
    }
}

} // namespace Tarvelo
