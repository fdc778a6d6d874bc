#include "framework/GuardedHTTPServer.h"

#include <atomic>
#include <memory>

#include "Poco/Delegate.h"
#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPServerRequestImpl.h"
#include "Poco/Net/HTTPServerResponseImpl.h"
#include "Poco/Net/HTTPServerSession.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/TCPServerConnection.h"
#include "Poco/Net/TCPServerConnectionFactory.h"
#include "Poco/Timestamp.h"

#include "framework/RequestBody.h"

namespace Tarvelo {

namespace {

// How long a closing connection keeps reading what the client still sends.
constexpr Poco::Timestamp::TimeDiff LingerTime = 2000000; // microseconds

// Serves the requests of one connection in turn, like the library's HTTP connection.
class GuardedHTTPConnection : public Poco::Net::TCPServerConnection {
  public:
    GuardedHTTPConnection(const Poco::Net::StreamSocket &Socket, Poco::Net::HTTPServerParams::Ptr Params,
                          Poco::Net::HTTPRequestHandlerFactory::Ptr Factory, uint64_t MaxBody,
                          std::shared_ptr<GuardedHTTPServer::StopEvent> Stop)
        : TCPServerConnection(Socket), Params_(std::move(Params)), Factory_(std::move(Factory)),
          MaxBody_(MaxBody), Stop_(std::move(Stop)) {
        *Stop_ += Poco::delegate(this, &GuardedHTTPConnection::OnServerStopped);
    }
    ~GuardedHTTPConnection() override {
        try {
            *Stop_ -= Poco::delegate(this, &GuardedHTTPConnection::OnServerStopped);
        } catch (...) {
        }
    }

    void run() override {
        Poco::Net::HTTPServerSession Session(socket(), Params_);
        while (!Stopped_ && Session.hasMoreRequests()) {
            try {
                bool Linger = false;
                {
                    Poco::FastMutex::ScopedLock Lock(Mutex_);
                    if (!Stopped_)
                        Linger = ServeRequest(Session);
                }
                // Only now is the whole reply written out.
                if (Linger) {
                    LingerBeforeClose();
                    break;
                }
            } catch (const Poco::Net::NoMessageException &) {
                break;
            } catch (const Poco::Net::MessageException &) {
                SendErrorResponse(Session, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
            } catch (const Poco::Exception &) {
                if (Session.networkException())
                    Session.networkException()->rethrow();
                throw;
            }
        }
    }

  private:
    Poco::Net::HTTPServerParams::Ptr Params_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr Factory_;
    uint64_t MaxBody_;
    std::shared_ptr<GuardedHTTPServer::StopEvent> Stop_;
    std::atomic<bool> Stopped_{false};
    Poco::FastMutex Mutex_;

    // Serves one request; true when the connection ends with part of a body still coming.
    bool ServeRequest(Poco::Net::HTTPServerSession &Session) {
        Poco::Net::HTTPServerResponseImpl Response(Session);
        std::unique_ptr<Poco::Net::HTTPServerRequestImpl> Request;
        try {
            Request = std::make_unique<Poco::Net::HTTPServerRequestImpl>(Response, Session, Params_.get());
        } catch (const Poco::SyntaxException &) {
            // The only number read while the request is taken in is its "Content-Length".
            SendErrorResponse(Session, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
            return true;
        }
        if (Request->hasContentLength() && Request->getContentLength64() < 0) {
            SendErrorResponse(Session, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
            return true;
        }

        Response.setDate(Poco::Timestamp());
        Response.setVersion(Request->getVersion());
        Response.setKeepAlive(Params_->getKeepAlive() && Request->getKeepAlive() && Session.canKeepAlive());
        if (!Params_->getSoftwareVersion().empty())
            Response.set("Server", Params_->getSoftwareVersion());
        try {
            std::unique_ptr<Poco::Net::HTTPRequestHandler> Handler(Factory_->createRequestHandler(*Request));
            if (!Handler) {
                SendErrorResponse(Session, Poco::Net::HTTPResponse::HTTP_NOT_IMPLEMENTED);
                return false;
            }
            if (Request->getExpectContinue() && Response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK)
                Response.sendContinue();
            Handler->handleRequest(*Request, Response);
            Session.setKeepAlive(Params_->getKeepAlive() && Response.getKeepAlive() && Session.canKeepAlive());
            if (!DrainBody(*Request, Session.getKeepAlive())) {
                Session.setKeepAlive(false);
                return true;
            }
            return false;
        } catch (const Poco::Exception &) {
            if (!Response.sent()) {
                try {
                    SendErrorResponse(Session, Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
                } catch (...) {
                }
            }
            throw;
        }
    }

    // What a handler did not read of the body still waits on the connection, in front
    // of the next request; even before a close it is read, or the client, still sending,
    // would get a reset instead of the reply. A body without a length or chunks has
    // nothing to drain.
    // A chunked body is read on only for a connection that goes on: one that a handler
    // refused part-way is left to the lingering close.
    bool DrainBody(Poco::Net::HTTPServerRequestImpl &Request, bool KeepAlive) const {
        if (Request.getChunkedTransferEncoding())
            return (KeepAlive || Request.stream().eof()) && RequestBody::Discard(Request.stream(), MaxBody_);
        if (!Request.hasContentLength())
            return true;
        if (static_cast<uint64_t>(Request.getContentLength64()) > MaxBody_)
            return false;
        return RequestBody::Discard(Request.stream(), MaxBody_);
    }

    // The connection ends with a body still coming: stop sending, then read and drop
    // for a short while, so that the client reads the reply instead of a reset.
    void LingerBeforeClose() {
        try {
            socket().shutdownSend();
            socket().setReceiveTimeout(Poco::Timespan(0, 250000));
            const Poco::Timestamp Started;
            char Buffer[16384];
            while (!Started.isElapsed(LingerTime) && socket().receiveBytes(Buffer, sizeof Buffer) > 0) {
            }
        } catch (...) {
        }
    }

    static void SendErrorResponse(Poco::Net::HTTPServerSession &Session,
                                  Poco::Net::HTTPResponse::HTTPStatus Status) {
        Poco::Net::HTTPServerResponseImpl Response(Session);
        Response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
        Response.setStatusAndReason(Status);
        Response.setKeepAlive(false);
        Response.setContentLength(0);
        Response.send();
        Session.setKeepAlive(false);
    }

    void OnServerStopped(const bool &AbortCurrent) {
        Stopped_ = true;
        try {
            if (AbortCurrent) {
                socket().shutdown();
            } else {
                Poco::FastMutex::ScopedLock Lock(Mutex_);
                socket().shutdown();
            }
        } catch (...) {
        }
    }
};

class GuardedConnectionFactory : public Poco::Net::TCPServerConnectionFactory {
  public:
    GuardedConnectionFactory(Poco::Net::HTTPServerParams::Ptr Params,
                             Poco::Net::HTTPRequestHandlerFactory::Ptr Factory, uint64_t MaxBody,
                             std::shared_ptr<GuardedHTTPServer::StopEvent> Stop)
        : Params_(std::move(Params)), Factory_(std::move(Factory)), MaxBody_(MaxBody),
          Stop_(std::move(Stop)) {}

    Poco::Net::TCPServerConnection *createConnection(const Poco::Net::StreamSocket &Socket) override {
        return new GuardedHTTPConnection(Socket, Params_, Factory_, MaxBody_, Stop_);
    }

  private:
    Poco::Net::HTTPServerParams::Ptr Params_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr Factory_;
    uint64_t MaxBody_;
    std::shared_ptr<GuardedHTTPServer::StopEvent> Stop_;
};

} // namespace

GuardedHTTPServer::GuardedHTTPServer(Poco::Net::HTTPRequestHandlerFactory::Ptr Factory,
                                     Poco::ThreadPool &Pool, const Poco::Net::ServerSocket &Socket,
                                     Poco::Net::HTTPServerParams::Ptr Params, uint64_t MaxBody,
                                     std::shared_ptr<StopEvent> Stop)
    : TCPServer(new GuardedConnectionFactory(Params, std::move(Factory), MaxBody, Stop), Pool, Socket, Params),
      Stopped_(std::move(Stop)) {}

GuardedHTTPServer::GuardedHTTPServer(Poco::Net::HTTPRequestHandlerFactory::Ptr Factory,
                                     const Poco::Net::ServerSocket &Socket,
                                     Poco::Net::HTTPServerParams::Ptr Params, uint64_t MaxBody,
                                     std::shared_ptr<StopEvent> Stop)
    : TCPServer(new GuardedConnectionFactory(Params, std::move(Factory), MaxBody, Stop), Socket, Params),
      Stopped_(std::move(Stop)) {}

GuardedHTTPServer::~GuardedHTTPServer() = default;

void GuardedHTTPServer::stopAll(bool AbortCurrent) {
    stop();
    (*Stopped_)(this, AbortCurrent);
}

} // namespace Tarvelo
