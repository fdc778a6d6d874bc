#pragma once

// An HTTP server whose connections also answer what the library's own connections drop
// or misread: a malformed "Content-Length" gets a 400 reply (the library raises while
// reading the request, before any handler runs, and closes without a word), and a body
// that a handler left unread is drained, or the connection closed, so that it is never
// read as the next request.

#include <cstdint>
#include <memory>

#include "Poco/BasicEvent.h"

#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/HTTPServerParams.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/TCPServer.h"
#include "Poco/ThreadPool.h"

namespace Tarvelo {

class GuardedHTTPServer : public Poco::Net::TCPServer {
  public:
    // Raised by stopAll; every open connection listens to it.
    using StopEvent = Poco::BasicEvent<const bool>;

    // Bodies left unread up to MaxBody bytes are drained; longer ones end the connection.
    GuardedHTTPServer(Poco::Net::HTTPRequestHandlerFactory::Ptr Factory, Poco::ThreadPool &Pool,
                      const Poco::Net::ServerSocket &Socket, Poco::Net::HTTPServerParams::Ptr Params,
                      uint64_t MaxBody, std::shared_ptr<StopEvent> Stop = std::make_shared<StopEvent>());
    // Runs its connections on the library's default thread pool.
    GuardedHTTPServer(Poco::Net::HTTPRequestHandlerFactory::Ptr Factory,
                      const Poco::Net::ServerSocket &Socket, Poco::Net::HTTPServerParams::Ptr Params,
                      uint64_t MaxBody, std::shared_ptr<StopEvent> Stop = std::make_shared<StopEvent>());
    ~GuardedHTTPServer() override;

    // Stops accepting; with AbortCurrent the open connections are shut down too.
    void stopAll(bool AbortCurrent = false);

  private:
    std::shared_ptr<StopEvent> Stopped_;
};

} // namespace Tarvelo
