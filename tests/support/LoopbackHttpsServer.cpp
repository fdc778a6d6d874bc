#include "LoopbackHttpsServer.h"

#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/HTTPServer.h"
#include "Poco/Net/HTTPServerParams.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerResponse.h"
#include "Poco/Net/SecureServerSocket.h"
#include "Poco/Net/SocketAddress.h"

namespace zutest {

namespace {

class TableHandler : public Poco::Net::HTTPRequestHandler {
  public:
    explicit TableHandler(LoopbackHttpsServer &Server) : Server_(Server) {}
    void handleRequest(Poco::Net::HTTPServerRequest &Request,
                       Poco::Net::HTTPServerResponse &Response) override {
        auto R = Server_.Answer(Request.getURI());
        Response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(R.Status));
        Response.setContentLength(static_cast<std::streamsize>(R.Body.size()));
        Response.send().write(R.Body.data(), static_cast<std::streamsize>(R.Body.size()));
    }

  private:
    LoopbackHttpsServer &Server_;
};

class TableHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
  public:
    explicit TableHandlerFactory(LoopbackHttpsServer &Server) : Server_(Server) {}
    Poco::Net::HTTPRequestHandler *
    createRequestHandler(const Poco::Net::HTTPServerRequest &) override {
        return new TableHandler(Server_);
    }

  private:
    LoopbackHttpsServer &Server_;
};

} // namespace

LoopbackHttpsServer::LoopbackHttpsServer(const std::string &CertFile, const std::string &KeyFile,
                                         std::map<std::string, Reply> Routes,
                                         const std::string &Address)
    : Address_(Address), Routes_(std::move(Routes)) {
    Poco::Net::Context::Ptr Ctx = new Poco::Net::Context(
        Poco::Net::Context::TLS_SERVER_USE, KeyFile, CertFile, "", Poco::Net::Context::VERIFY_NONE);
    Poco::Net::SecureServerSocket Socket(Poco::Net::SocketAddress(Address, 0), 64, Ctx);
    Port_ = Socket.address().port();
    auto *Params = new Poco::Net::HTTPServerParams;
    Params->setMaxThreads(4);
    Params->setKeepAlive(false);
    Server_ = std::make_unique<Poco::Net::HTTPServer>(new TableHandlerFactory(*this), Socket, Params);
    Server_->start();
}

LoopbackHttpsServer::~LoopbackHttpsServer() { Server_->stopAll(true); }

std::string LoopbackHttpsServer::Url(const std::string &Target) const {
    return "https://" + Address_ + ":" + std::to_string(Port_) + Target;
}

std::vector<std::string> LoopbackHttpsServer::Requests() const {
    std::lock_guard G(Mutex_);
    return Requests_;
}

LoopbackHttpsServer::Reply LoopbackHttpsServer::Answer(const std::string &Target) {
    std::lock_guard G(Mutex_);
    Requests_.push_back(Target);
    auto It = Routes_.find(Target);
    return It == Routes_.end() ? Reply{404, "not found"} : It->second;
}

} // namespace zutest
