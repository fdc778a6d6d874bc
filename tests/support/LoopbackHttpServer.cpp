/*
 * Serves HTTP or HTTPS on a port chosen by the system and keeps a record of each request. Poco
 * asks Factory for a handler per request; the handler turns the request into a plain Request,
 * stores it, and sends back what the test's Handler_ returns. Handlers run on pool threads, so the
 * record is shared under Mutex_, while Handler_ is called without that lock and must cope with
 * parallel calls.
 */
#include "LoopbackHttpServer.h"

#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/HTTPServer.h"
#include "Poco/Net/HTTPServerParams.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerResponse.h"
#include "Poco/Net/NetSSL.h"
#include "Poco/Net/SecureServerSocket.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/StreamCopier.h"
#include "Poco/ThreadPool.h"
#include "Poco/URI.h"

namespace zutest {

class LoopbackHttpServer::Factory : public Poco::Net::HTTPRequestHandlerFactory {
  public:
    explicit Factory(LoopbackHttpServer &Owner) : Owner_(Owner) {}

    Poco::Net::HTTPRequestHandler *createRequestHandler(const Poco::Net::HTTPServerRequest &) override {
        // The Poco server deletes the handler once the request is done.
        return new RecordingHandler(Owner_);
    }

  private:
    class RecordingHandler : public Poco::Net::HTTPRequestHandler {
      public:
        explicit RecordingHandler(LoopbackHttpServer &Owner) : Owner_(Owner) {}

        void handleRequest(Poco::Net::HTTPServerRequest &In, Poco::Net::HTTPServerResponse &Out) override {
            Request R;
            R.Method = In.getMethod();
            R.PathAndQuery = In.getURI();
            Poco::URI URI(In.getURI());
            R.Path = URI.getPath();
            // When a parameter is repeated, the last value wins.
            for (const auto &[Name, Value] : URI.getQueryParameters())
                R.Query[Name] = Value;
            for (const auto &[Name, Value] : In)
                R.Headers[Name] = Value;
            Poco::StreamCopier::copyToString(In.stream(), R.Body);
            {
                // The request is stored before it is answered, so a client that has its reply can
                // rely on finding the call in Requests(). The lock ends before Handler_ runs,
                // which lets the handler call Requests() itself without a deadlock.
                std::lock_guard G(Owner_.Mutex_);
                Owner_.Requests_.push_back(R);
            }

            auto Answer = Owner_.Handler_(R);
            Out.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(Answer.Status));
            if (!Answer.Body.empty())
                Out.setContentType(Answer.ContentType);
            // Set for an empty body too, so the client knows that nothing follows.
            Out.setContentLength(static_cast<std::streamsize>(Answer.Body.size()));
            Out.send() << Answer.Body;
        }

      private:
        LoopbackHttpServer &Owner_;
    };

    LoopbackHttpServer &Owner_;
};

LoopbackHttpServer::LoopbackHttpServer(Handler H, const std::string &CertFile, const std::string &KeyFile,
                                       const std::string &Address)
    : Handler_(std::move(H)), Address_(Address), Secure_(!CertFile.empty()) {
    // Port 0 lets the system pick a free port, so servers in parallel tests do not collide; the
    // real number is read back from the bound socket below.
    Poco::Net::SocketAddress Where(Address, 0);
    std::unique_ptr<Poco::Net::ServerSocket> Socket;
    if (Secure_) {
        Poco::Net::initializeSSL();
        // VERIFY_NONE means that clients are not asked for a certificate.
        Poco::Net::Context::Ptr Context = new Poco::Net::Context(
            Poco::Net::Context::TLS_SERVER_USE, KeyFile, CertFile, "", Poco::Net::Context::VERIFY_NONE);
        Socket = std::make_unique<Poco::Net::SecureServerSocket>(Where, 64, Context);
    } else {
        Socket = std::make_unique<Poco::Net::ServerSocket>(Where, 64);
    }
    Port_ = Socket->address().port();
    auto *Params = new Poco::Net::HTTPServerParams;
    Params->setMaxThreads(8);
    // Each connection ends after one reply, so no idle connection occupies a pool thread.
    Params->setKeepAlive(false);
    Pool_ = std::make_unique<Poco::ThreadPool>(2, 8);
    Server_ = std::make_unique<Poco::Net::HTTPServer>(new Factory(*this), *Pool_, *Socket, Params);
    // Comes last because requests can arrive from here on, and they use the members set above.
    Server_->start();
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The order matters: stop the server and abort open connections, destroy it while its pool
    // still exists, then wait for the threads, whose handlers refer to this object's members.
    Server_->stopAll(true);
    Server_.reset();
    Pool_->joinAll();
}

std::string LoopbackHttpServer::EndPoint() const {
    return std::string(Secure_ ? "https://" : "http://") + Address_ + ":" + std::to_string(Port_);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Requests() const {
    std::lock_guard G(Mutex_);
    return Requests_;
}

void LoopbackHttpServer::ClearRequests() {
    std::lock_guard G(Mutex_);
    Requests_.clear();
}

} // namespace zutest
