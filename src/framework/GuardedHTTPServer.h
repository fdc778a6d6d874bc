#pragma once

// An HTTP server whose connections read requests strictly and within bounded times, where
// the library's own connections are lenient and wait for as long as bytes trickle in:
// request heads and chunked bodies are checked as RFC 9112 frames them (a request a front
// proxy could read differently gets 400, 501 or 505 and a closed connection; so does a head
// that the library reads otherwise than the strict reading, noted on Log at debug level), the TLS
// handshake and the head must arrive within the head time from the accept, a body at a
// minimum rate (RequestTimeouts), and a body that a handler left unread is drained, or the
// connection closed, so that it is never read as the next request. Bodies are limited by
// RequestBody::Limit() as it is at each request. A reply must be taken by the client within
// the send time; a body cut short closes the connection, noted on Log at debug level.
// A connection that ends while its client may still be sending (behind a reply that said
// "close", or a refused request) ends its sending side and reads on for a while before it
// closes, so that no reset throws away replies on their way. A stop ends every connection at
// once, whatever the time settings: in its TLS handshake, in the queue, mid-head or mid-body.

#include <atomic>
#include <memory>

#include "Poco/BasicEvent.h"
#include "Poco/Logger.h"

#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/HTTPServerParams.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/TCPServer.h"
#include "Poco/ThreadPool.h"

#include "framework/HttpFraming.h"

namespace Tarvelo {

class GuardedHTTPServer : public Poco::Net::TCPServer {
  public:
    // Raised by stopAll; every open connection listens to it, and one that starts later
    // finds Raised set.
    struct StopEvent : Poco::BasicEvent<const bool> {
        std::atomic<bool> Raised{false};
    };

    GuardedHTTPServer(Poco::Net::HTTPRequestHandlerFactory::Ptr Factory, Poco::ThreadPool &Pool,
                      const Poco::Net::ServerSocket &Socket, Poco::Net::HTTPServerParams::Ptr Params,
                      Poco::Logger &Log, const HttpFraming::HeadRules &Rules = {},
                      std::shared_ptr<StopEvent> Stop = std::make_shared<StopEvent>());
    ~GuardedHTTPServer() override;

    // Stops accepting; with AbortCurrent the open connections are shut down too.
    void stopAll(bool AbortCurrent = false);

  private:
    std::shared_ptr<StopEvent> Stopped_;
};

} // namespace Tarvelo
