#include "framework/ALBserver.h"

#include "Poco/DateTime.h"
#include "Poco/Net/HTTPServerParams.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerResponse.h"

#include <fmt/format.h>

#include "framework/ConfigurationException.h"
#include "framework/MicroServiceFuncs.h"
#include "framework/RequestBody.h"
#include "framework/utils.h"

namespace Tarvelo {

void ALBRequestHandler::handleRequest(Poco::Net::HTTPServerRequest &Request,
                                      Poco::Net::HTTPServerResponse &Response) {
    Utils::SetThreadName("alb-request");
    try {
        if ((Id_ % 100) == 0) {
            Logger_.debug(
                fmt::format("ALB-REQUEST({}): ALB Request {}.", Request.clientAddress().toString(), Id_));
        }
        // A body is read before the answer: one that is too long, malformed, cut short or
        // too slow ends the connection with the reply it deserves, never with the greeting.
        const auto Refusal = RequestBody::DiscardWithinLimit(Request);
        if (Refusal != Poco::Net::HTTPResponse::HTTP_OK) {
            Response.setStatusAndReason(Refusal);
            Response.setKeepAlive(false);
            Response.setContentLength(0);
            Response.send();
            return;
        }
        // Chunks and an open connection for HTTP/1.1 keep-alive clients; the others get
        // the length and the connection closes after the answer.
        static const std::string Text{"process Alive and kicking!"};
        const bool KeepAlive = Request.getKeepAlive();
        const bool Http11 = Utils::SetReplyVersion(Request, Response);
        Response.setChunkedTransferEncoding(KeepAlive && Http11);
        if (!Response.getChunkedTransferEncoding())
            Response.setContentLength(static_cast<std::streamsize>(Text.size()));
        Response.setContentType("text/html");
        Response.setDate(Poco::Timestamp());
        Response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
        Response.setKeepAlive(KeepAlive);
        Response.set("Connection", KeepAlive ? "keep-alive" : "close");
        std::ostream &Answer = Response.send();
        Answer << Text;
    } catch (...) {
    }
}

Poco::Net::HTTPRequestHandler *
ALBRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest &Request) {
    if (Request.getURI() == "/")
        return new ALBRequestHandler(Logger_, req_id_.fetch_add(1));
    return nullptr;
}

ALBHealthCheckServer::ALBHealthCheckServer() noexcept
    : SubSystemServer("ALBHealthCheckServer", "ALB-SVR", "alb") {}

ALBHealthCheckServer::~ALBHealthCheckServer() {
    Socket_.reset();
    Server_.reset();
}

int ALBHealthCheckServer::Start() {
    if (!MicroServiceConfigGetBool("alb.enable", false))
        return 0;

    Logger().information("Starting...");
    Running_ = true;
    Port_ = ConfigGetPort("alb.port", 15015);
    Socket_ = std::make_unique<Poco::Net::ServerSocket>();
    try {
        Utils::BindAndListen(*Socket_, Poco::Net::SocketAddress(static_cast<Poco::UInt16>(Port_)), 64);
    } catch (const Poco::Exception &E) {
        // Named like the REST endpoints' failures, so the operator knows which setting to change.
        throw ConfigurationException(fmt::format("alb.port: {}", E.displayText()));
    }
    // The port bound, which differs from "alb.port" when that is 0 (any free port).
    Port_ = Socket_->address().port();
    Logger().information(fmt::format("Listening on port {}.", Port_));
    Poco::Net::HTTPServerParams::Ptr Params = new Poco::Net::HTTPServerParams;
    Params->setServerName("ws:alb");
    // Load balancers probe with HTTP/1.1 without a "Host"; every other framing rule holds.
    HttpFraming::HeadRules Rules;
    Rules.HostRequired = false;
    Server_ = std::make_unique<GuardedHTTPServer>(new ALBRequestHandlerFactory(Logger()), *Socket_, Params,
                                                  Logger(), Rules);
    Server_->start();
    return 0;
}

void ALBHealthCheckServer::Stop() {
    Logger().information("Stopping...");
    if (Running_ && Server_)
        Server_->stopAll(true);
    Logger().information("Stopped...");
}

} // namespace Tarvelo
