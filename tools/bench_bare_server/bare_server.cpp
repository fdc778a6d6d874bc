// The least a Poco HTTP server can do to answer the greeting: the baseline against
// which the daemon's "/api/v1/hello" is measured.
//   bench_bare_server PORT [CERT KEY]

#include <csignal>
#include <ctime>
#include <iostream>

#include "Poco/JSON/Object.h"
#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/HTTPServer.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerResponse.h"
#include "Poco/Net/SecureServerSocket.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/ThreadPool.h"

namespace {

// Serves one small JSON greeting on loopback, whatever the path or method, over plain HTTP or,
// given a certificate and key, over TLS. The factory creates a handler for each request, and the
// server's pool threads run it. Meanwhile main waits for SIGTERM or SIGINT, then stops the server.
class Greeting : public Poco::Net::HTTPRequestHandler {
  public:
    void handleRequest(Poco::Net::HTTPServerRequest &, Poco::Net::HTTPServerResponse &Response) override {
        Poco::JSON::Object Answer;
        Answer.set("From", "");
        Answer.set("response", "World!");
        Answer.set("time", static_cast<int64_t>(std::time(nullptr)));
        Response.setChunkedTransferEncoding(true);
        Response.setContentType("application/json");
        Response.setKeepAlive(true);
        // send() writes the header and returns the body stream, so everything set on the response
        // must come before it.
        Answer.stringify(Response.send());
    }
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
  public:
    // The server deletes the handler once the request is done.
    Poco::Net::HTTPRequestHandler *createRequestHandler(const Poco::Net::HTTPServerRequest &) override {
        return new Greeting;
    }
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 4) {
        std::cerr << "usage: bench_bare_server PORT [CERT KEY]" << std::endl;
        return 2;
    }
    sigset_t Signals;
    sigemptyset(&Signals);
    sigaddset(&Signals, SIGTERM);
    sigaddset(&Signals, SIGINT);
    // Blocked before any thread starts, since threads inherit the mask; otherwise a signal could
    // kill the process instead of reaching sigwait.
    pthread_sigmask(SIG_BLOCK, &Signals, nullptr);

    auto Port = static_cast<Poco::UInt16>(std::stoi(argv[1]));
    Poco::Net::SocketAddress Address("127.0.0.1", Port);
    // Declared before Server so that it is destroyed after it.
    Poco::ThreadPool Pool("bare", 8, 128, 60);
    auto Params = new Poco::Net::HTTPServerParams;
    Params->setKeepAlive(true);
    std::unique_ptr<Poco::Net::HTTPServer> Server;
    if (argc == 4) {
        // Poco takes the key file before the certificate, the reverse of the command line.
        Poco::Net::Context::Ptr Ctx = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, argv[3],
                                                             argv[2], "", Poco::Net::Context::VERIFY_NONE);
        Server = std::make_unique<Poco::Net::HTTPServer>(
            new Factory, Pool, Poco::Net::SecureServerSocket(Address, 64, Ctx), Params);
    } else {
        Server = std::make_unique<Poco::Net::HTTPServer>(new Factory, Pool,
                                                         Poco::Net::ServerSocket(Address, 64), Params);
    }
    Server->start();
    int Received = 0;
    sigwait(&Signals, &Received);
    // true aborts open connections, so idle keep-alive clients cannot delay the exit.
    Server->stopAll(true);
    return 0;
}
