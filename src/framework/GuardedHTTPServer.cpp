#include "framework/GuardedHTTPServer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "Poco/Delegate.h"
#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPServerRequestImpl.h"
#include "Poco/Net/HTTPServerResponseImpl.h"
#include "Poco/Net/HTTPServerSession.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/TCPServerConnection.h"
#include "Poco/Net/TCPServerConnectionFactory.h"
#include "Poco/Timestamp.h"

#include "framework/ConnectionEnd.h"
#include "framework/HttpFraming.h"
#include "framework/RequestBody.h"
#include "framework/RequestReader.h"
#include "framework/RequestTimeouts.h"

namespace Tarvelo {

namespace {

// How long a closing connection keeps reading what the client still sends.
const Poco::Timespan LingerTime(2, 0);

// When each connection was accepted, by descriptor: a connection's time to send its
// request starts there, so the time it waited in the server's queue counts. A descriptor
// is open from its accept until its connection is done with it, so the latest accept of
// it is the one its connection belongs to.
class AcceptTimes : public Poco::Net::TCPServerConnectionFilter {
  public:
    bool accept(const Poco::Net::StreamSocket &Socket) override {
        std::lock_guard Lock(Mutex_);
        Times_[Socket.impl()->sockfd()] = Poco::Timestamp();
        return true;
    }

    static Poco::Timestamp Take(const Poco::Net::StreamSocket &Socket) {
        std::lock_guard Lock(Mutex_);
        const auto It = Times_.find(Socket.impl()->sockfd());
        if (It == Times_.end())
            return {};
        const auto Accepted = It->second;
        Times_.erase(It);
        return Accepted;
    }

  private:
    static inline std::mutex Mutex_;
    static inline std::unordered_map<poco_socket_t, Poco::Timestamp> Times_;
};

// Serves the requests of one connection in turn, like the library's HTTP connection, but
// reads every request through a RequestReader: strict framing and bounded times.
class GuardedHTTPConnection : public Poco::Net::TCPServerConnection {
  public:
    GuardedHTTPConnection(const Poco::Net::StreamSocket &Socket, Poco::Net::HTTPServerParams::Ptr Params,
                          Poco::Net::HTTPRequestHandlerFactory::Ptr Factory, Poco::Logger &Log,
                          const HttpFraming::HeadRules &Rules,
                          std::shared_ptr<GuardedHTTPServer::StopEvent> Stop)
        : TCPServerConnection(Socket), Params_(std::move(Params)), Factory_(std::move(Factory)), Log_(Log),
          Rules_(Rules), Stop_(std::move(Stop)), Accepted_(AcceptTimes::Take(Socket)) {
        *Stop_ += Poco::delegate(this, &GuardedHTTPConnection::OnServerStopped);
        // A stop raised before the line above is not heard: its flag is set before it is raised.
        if (Stop_->Raised)
            Stopped_ = true;
    }
    ~GuardedHTTPConnection() override {
        try {
            *Stop_ -= Poco::delegate(this, &GuardedHTTPConnection::OnServerStopped);
        } catch (...) {
        }
    }

    void run() override {
        try {
            Serve();
        } catch (...) {
            // What a stop cut short is no error.
            if (!Stopped_)
                throw;
        }
    }

  private:
    enum class Ending { KeepGoing, Close, Linger };

    void Serve() {
        const auto Limits = RequestTimeouts::Current();
        auto *Reader = new RequestReader(socket());
        const Poco::Net::StreamSocket ReaderSocket(Reader);
        ReaderSession Session(ReaderSocket, Params_);
        // Destroyed before the session, which closes the socket: a stop leaves it alone from then on.
        const SocketInUse InUse(*this);
        Reader->LimitSends(Limits.Send);
        // The handshake and the first head must be done within the head time of the accept.
        Poco::Timestamp Deadline = Accepted_ + Limits.Head.totalMicroseconds();
        if (Stopped_ || (socket().secure() && !Reader->Handshake(Deadline)))
            return;
        const int MaxRequests = Params_->getMaxKeepAliveRequests();
        // Set where the connection ends with the client perhaps still sending.
        bool Linger = false;
        for (int Served = 0; !Stopped_; ++Served) {
            if (Served > 0) {
                // A reply that said "close" ends the connection, whatever follows it.
                if (!Session.getKeepAlive() || (MaxRequests > 0 && Served >= MaxRequests)) {
                    Linger = true;
                    break;
                }
                // The wait for the next request is the library's keep-alive time; the
                // head time starts when the request does.
                if (!Reader->WaitForRequest(Params_->getKeepAliveTimeout()))
                    break;
                Deadline = Poco::Timestamp() + Limits.Head.totalMicroseconds();
            }
            try {
                Ending End = Ending::KeepGoing;
                {
                    Poco::FastMutex::ScopedLock Lock(Mutex_);
                    if (Stopped_)
                        break;
                    End = ServeRequest(Session, *Reader, Deadline, Limits,
                                       MaxRequests > 0 && Served + 1 >= MaxRequests);
                }
                // A reply that could not be written out in time ends the connection.
                if (Reader->SendFailed())
                    break;
                Linger = End == Ending::Linger;
                // A websocket that took the connection over reads it from now on.
                if (End != Ending::KeepGoing || Session.socket().impl() != Reader)
                    break;
            } catch (const Poco::Net::NoMessageException &) {
                break;
            } catch (const Poco::Net::MessageException &) {
                SendErrorResponse(Session, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
                Linger = true;
                break;
            } catch (const Poco::Exception &) {
                if (Session.networkException())
                    Session.networkException()->rethrow();
                // A handler that failed: its reply (500) goes out whole before the error is reported.
                if (!Reader->SendFailed() && !Stopped_)
                    Reader->LingerBeforeClose(LingerTime);
                throw;
            }
        }
        if (Linger && !Stopped_)
            Reader->LingerBeforeClose(LingerTime);
    }

    // Marks the connection's socket as its own again, for the close, once the connection is done.
    class SocketInUse {
      public:
        explicit SocketInUse(GuardedHTTPConnection &C) : C_(C) {}
        ~SocketInUse() {
            std::lock_guard Lock(C_.SocketMutex_);
            C_.SocketDone_ = true;
        }
        SocketInUse(const SocketInUse &) = delete;
        SocketInUse &operator=(const SocketInUse &) = delete;

      private:
        GuardedHTTPConnection &C_;
    };

    Poco::Net::HTTPServerParams::Ptr Params_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr Factory_;
    Poco::Logger &Log_;
    HttpFraming::HeadRules Rules_;
    std::shared_ptr<GuardedHTTPServer::StopEvent> Stop_;
    Poco::Timestamp Accepted_;
    std::atomic<bool> Stopped_{false};
    Poco::FastMutex Mutex_;
    std::mutex SocketMutex_;
    bool SocketDone_ = false; // under SocketMutex_

    // Serves one request and says how the connection goes on: a request that was refused
    // with part of it still coming ends with a lingering close. The last request a
    // connection may serve is offered no keep-alive, so that its reply says "close".
    Ending ServeRequest(ReaderSession &Session, RequestReader &Reader, const Poco::Timestamp &Deadline,
                        const RequestTimeouts::Settings &Limits, bool Last) {
        HttpFraming::RequestHead Head;
        try {
            Head = Reader.ReadHead(Deadline, Rules_);
        } catch (const HttpFraming::FramingError &E) {
            SendErrorResponse(Session, static_cast<Poco::Net::HTTPResponse::HTTPStatus>(E.Status()));
            return Ending::Linger;
        } catch (const Poco::TimeoutException &) {
            return TimedOut(Session, Reader);
        }
        Reader.Present(Head, Limits);
        const uint64_t MaxBody = RequestBody::Limit();

        // The request refers to the reply, which goes before it: the reply is written out
        // whole once its handler is done, before what is left of the body is read.
        auto Response = std::make_unique<Poco::Net::HTTPServerResponseImpl>(Session);
        Poco::Net::HTTPServerRequestImpl Request(*Response, Session, Params_.get());
        // The request the library read must be the one read strictly, or the two readers
        // would disagree on where requests end.
        if (const auto Differs = Reader.Reconcile(Head, Request, Session); !Differs.empty()) {
            Log_.debug(fmt::format("Request from {}: the HTTP library read {} differently; refused.",
                                   Request.clientAddress().toString(), Differs));
            SendErrorResponse(Session, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
            return Ending::Linger;
        }
        Response->setDate(Poco::Timestamp());
        Response->setVersion(Request.getVersion());
        Response->setKeepAlive(Params_->getKeepAlive() && Request.getKeepAlive() && !Last);
        if (!Params_->getSoftwareVersion().empty())
            Response->set("Server", Params_->getSoftwareVersion());
        try {
            std::unique_ptr<Poco::Net::HTTPRequestHandler> Handler(Factory_->createRequestHandler(Request));
            if (!Handler) {
                SendErrorResponse(Session, Poco::Net::HTTPResponse::HTTP_NOT_IMPLEMENTED);
                return Ending::Linger;
            }
            // A body the limit refuses is not asked for.
            const bool TooLong = Head.Framing == HttpFraming::Body::Length && Head.Length > MaxBody;
            if (Request.getExpectContinue() && !TooLong &&
                Request.getVersion() == Poco::Net::HTTPMessage::HTTP_1_1 &&
                Response->getStatus() == Poco::Net::HTTPResponse::HTTP_OK)
                Response->sendContinue();
            Handler->handleRequest(Request, *Response);
            Session.setKeepAlive(Params_->getKeepAlive() && Response->getKeepAlive());
            // An early reply reaches the client even while it is still sending the body.
            Response.reset();
            const bool Drained = DrainBody(Request, Session.getKeepAlive(), MaxBody);
            // One that a stop cut short is no fault of the client.
            if (Reader.BodyFailure() == RequestReader::Failure::Incomplete && !Stopped_)
                Log_.debug(fmt::format("Request from {}: body ended before its last byte.",
                                       Request.clientAddress().toString()));
            if (!Drained || Reader.BodyFailure() != RequestReader::Failure::None) {
                Session.setKeepAlive(false);
                return Reader.Cut() || Reader.BodyFailure() == RequestReader::Failure::Incomplete
                           ? Ending::Close
                           : Ending::Linger;
            }
            return Ending::KeepGoing;
        } catch (const Poco::Exception &) {
            if (Response && !Response->sent()) {
                try {
                    SendErrorResponse(Session, Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
                } catch (...) {
                }
            }
            throw;
        }
    }

    // A head that did not arrive in time gets 408 where the connection can still carry it.
    static Ending TimedOut(Poco::Net::HTTPServerSession &Session, const RequestReader &Reader) {
        try {
            SendErrorResponse(Session, Poco::Net::HTTPResponse::HTTP_REQUEST_TIMEOUT);
        } catch (...) {
            return Ending::Close;
        }
        return Reader.Cut() ? Ending::Close : Ending::Linger;
    }

    // What a handler did not read of the body still waits on the connection, in front
    // of the next request; even before a close it is read, or the client, still sending,
    // would get a reset instead of the reply. A body without a length or chunks has
    // nothing to drain.
    // A chunked body is read on only for a connection that goes on: one that a handler
    // refused part-way is left to the lingering close.
    static bool DrainBody(Poco::Net::HTTPServerRequestImpl &Request, bool KeepAlive, uint64_t MaxBody) {
        if (Request.getChunkedTransferEncoding())
            return (KeepAlive || Request.stream().eof()) && RequestBody::Discard(Request.stream(), MaxBody);
        if (!Request.hasContentLength())
            return true;
        if (static_cast<uint64_t>(Request.getContentLength64()) > MaxBody)
            return false;
        return RequestBody::Discard(Request.stream(), MaxBody);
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

    // Every wait of the connection ends: its handshake, its head or body, its keep-alive wait,
    // its linger, a reply that is not taken. The TLS library's state stays the serving thread's.
    void OnServerStopped(const bool &AbortCurrent) {
        Stopped_ = true;
        // Without AbortCurrent, the request being served is answered first.
        std::unique_lock<Poco::FastMutex> Serving(Mutex_, std::defer_lock);
        if (!AbortCurrent)
            Serving.lock();
        std::lock_guard Lock(SocketMutex_);
        if (!SocketDone_)
            ConnectionEnd::Abort(socket());
    }
};

class GuardedConnectionFactory : public Poco::Net::TCPServerConnectionFactory {
  public:
    GuardedConnectionFactory(Poco::Net::HTTPServerParams::Ptr Params,
                             Poco::Net::HTTPRequestHandlerFactory::Ptr Factory, Poco::Logger &Log,
                             const HttpFraming::HeadRules &Rules,
                             std::shared_ptr<GuardedHTTPServer::StopEvent> Stop)
        : Params_(std::move(Params)), Factory_(std::move(Factory)), Log_(Log), Rules_(Rules),
          Stop_(std::move(Stop)) {}

    Poco::Net::TCPServerConnection *createConnection(const Poco::Net::StreamSocket &Socket) override {
        return new GuardedHTTPConnection(Socket, Params_, Factory_, Log_, Rules_, Stop_);
    }

  private:
    Poco::Net::HTTPServerParams::Ptr Params_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr Factory_;
    Poco::Logger &Log_;
    HttpFraming::HeadRules Rules_;
    std::shared_ptr<GuardedHTTPServer::StopEvent> Stop_;
};

} // namespace

GuardedHTTPServer::GuardedHTTPServer(Poco::Net::HTTPRequestHandlerFactory::Ptr Factory,
                                     Poco::ThreadPool &Pool, const Poco::Net::ServerSocket &Socket,
                                     Poco::Net::HTTPServerParams::Ptr Params, Poco::Logger &Log,
                                     const HttpFraming::HeadRules &Rules, std::shared_ptr<StopEvent> Stop)
    : TCPServer(new GuardedConnectionFactory(Params, std::move(Factory), Log, Rules, Stop), Pool, Socket,
                Params),
      Stopped_(std::move(Stop)) {
    setConnectionFilter(new AcceptTimes);
}

GuardedHTTPServer::~GuardedHTTPServer() = default;

void GuardedHTTPServer::stopAll(bool AbortCurrent) {
    Stopped_->Raised = true;
    stop();
    (*Stopped_)(this, AbortCurrent);
}

} // namespace Tarvelo
