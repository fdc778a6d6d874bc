/*
 * Carries out REST calls to peer services. The four request classes only hold their arguments;
 * each Do packs them into a PeerCall and hands it to Perform, which looks up a peer, builds the
 * request, sends it over HTTP or HTTPS and returns the status. The ReplyBody value decides how the
 * reply is read. Poco exceptions do not leave Perform: they are logged and turned into
 * PeerUnreachable, so callers only need to check the returned status.
 */
#include "framework/OpenAPIRequests.h"

#include <sstream>

#include <fmt/format.h>

#include "Poco/Delegate.h"
#include "Poco/JSON/Parser.h"
#include "Poco/Logger.h"
#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPClientSession.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/Net/InvalidCertificateHandler.h"
#include "Poco/Net/SSLManager.h"
#include "Poco/StreamCopier.h"
#include "Poco/URI.h"

#include "framework/MicroServiceFuncs.h"

namespace Tarvelo {

namespace {

// Refuses every certificate that fails verification. It answers for the one context
// it is set on: the registration with the process-wide client event that the base
// class makes is undone, so other TLS clients of the process keep their own policy.
class RejectPeerCertificate : public Poco::Net::InvalidCertificateHandler {
  public:
    RejectPeerCertificate() : InvalidCertificateHandler(false) {
        Poco::Net::SSLManager::instance().ClientVerificationError -=
            Poco::Delegate<InvalidCertificateHandler, Poco::Net::VerificationErrorArgs>(
                this, &InvalidCertificateHandler::onInvalidCertificate);
    }
    void onInvalidCertificate(const void *, Poco::Net::VerificationErrorArgs &Error) override {
        // Leaves the verification error standing, which makes the TLS handshake fail.
        Error.setIgnoreError(false);
    }
};

// The peer's certificate must chain to a trusted CA (the file that
// "openSSL.client.caConfig" names, else the system's CAs) and name the host called.
Poco::Net::Context::Ptr PeerClientContext() {
    auto CaFile = MicroServiceConfigPath("openSSL.client.caConfig", "");
    // A configured CA file replaces the system's CAs instead of adding to them, since the last
    // argument loads the defaults only when no file is named. The 9 limits the depth of the
    // certificate chain.
    Poco::Net::Context::Ptr Context =
        new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", CaFile,
                               Poco::Net::Context::VERIFY_STRICT, 9, CaFile.empty());
    Context->enableExtendedCertificateVerification(true);
    Context->setInvalidCertificateHandler(new RejectPeerCertificate);
    return Context;
}

enum class ReplyBody {
    Ignored,     // only the status counts
    ObjectOn200, // a 200 must carry a JSON object
    AnyObject    // a JSON object is taken whatever the status; anything else is left alone
};

// Bundles the arguments of one call. Its members are references, some of them to temporaries such
// as the logger name, so it is valid only within the expression that calls Perform and must not be
// stored.
struct PeerCall {
    const std::string &Method;
    const std::string &LoggerName;
    const std::string &Type;
    const std::string &EndPoint;
    const Types::StringPairVec &QueryData;
    uint64_t msTimeout;
    const std::string &LoggingStr;
    const Poco::JSON::Object *Body; // null: the request has no body
    ReplyBody Reply;
};

// Throws when the text is not JSON or when its top level is something other than an object, such
// as an array. Perform treats that differently for each ReplyBody value.
Poco::JSON::Object::Ptr ParseObject(std::istream &In) {
    Poco::JSON::Parser P;
    return P.parse(In).extract<Poco::JSON::Object::Ptr>();
}

// ResponseObject may be null only with ReplyBody::Ignored, as the other two modes write through
// it. It is left untouched when no object was parsed. A peer that itself answers 504 cannot be
// told apart from one that was not reached.
int Perform(const PeerCall &Call, Poco::JSON::Object::Ptr *ResponseObject, const std::string &BearerToken) {
    auto Peers = MicroServiceGetServices(Call.Type);
    if (Peers.empty())
        return PeerUnreachable;
    // Refers into Peers, which therefore has to live until the call is over.
    const auto &Peer = Peers.front();

    auto &Logger = Poco::Logger::get(Call.LoggerName);
    try {
        Poco::URI URI(Peer.PrivateEndPoint);
        // Replaces any path that the peer's end point carries, so EndPoint must be the full path
        // from the root.
        URI.setPath(Call.EndPoint);
        for (const auto &[Name, Value] : Call.QueryData)
            URI.addQueryParameter(Name, Value);

        if (Logger.debug())
            Logger.debug(fmt::format(" {}", Call.LoggingStr.empty() ? URI.toString() : Call.LoggingStr));

        Poco::Net::HTTPRequest Request(Call.Method, URI.getPathAndQuery(), Poco::Net::HTTPMessage::HTTP_1_1);
        std::string BodyText;
        // The body is turned into text before sending because its length goes into the header:
        // {"a":1} gives a content length of 7.
        if (Call.Body != nullptr) {
            std::ostringstream OS;
            Call.Body->stringify(OS);
            BodyText = OS.str();
            Request.setContentType("application/json");
            Request.setContentLength(static_cast<std::streamsize>(BodyText.size()));
        }
        // Without a token, the call carries the called peer's own access key and names this
        // service by its public end point. With a token, neither of those headers is sent.
        if (BearerToken.empty()) {
            Request.add("X-API-KEY", Peer.AccessKey);
            Request.add("X-INTERNAL-NAME", MicroServicePublicEndPoint());
        } else {
            Request.add("Authorization", "Bearer " + BearerToken);
        }

        // Held by the base class so that the rest of the call is the same for both schemes.
        // Session and TLS context are made anew for each call, so no connection is reused.
        std::unique_ptr<Poco::Net::HTTPClientSession> Session;
        if (URI.getScheme() == "https")
            Session = std::make_unique<Poco::Net::HTTPSClientSession>(URI.getHost(), URI.getPort(),
                                                                      PeerClientContext());
        else
            Session = std::make_unique<Poco::Net::HTTPClientSession>(URI.getHost(), URI.getPort());
        // Timespan counts microseconds, so 5000 ms becomes 5,000,000. The limit applies to each
        // phase separately, and a whole call can therefore take longer than msTimeout.
        const Poco::Timespan Timeout(static_cast<Poco::Timespan::TimeDiff>(Call.msTimeout) * 1000);
        Session->setTimeout(Timeout, Timeout, Timeout); // connect, send, receive

        auto &Out = Session->sendRequest(Request);
        // Writes nothing when the request has no body, since BodyText is then empty.
        Out << BodyText;

        Poco::Net::HTTPResponse Response;
        // The stream belongs to Session, so the reply has to be read before Session goes out of
        // scope.
        auto &In = Session->receiveResponse(Response);
        auto Status = static_cast<int>(Response.getStatus());

        // A 200 whose body is not a JSON object throws to the outer handler, so the caller gets
        // 504 instead of 200. With any other status the body is not read.
        if (Call.Reply == ReplyBody::ObjectOn200 && Status == Poco::Net::HTTPResponse::HTTP_OK) {
            *ResponseObject = ParseObject(In);
        } else if (Call.Reply == ReplyBody::AnyObject) {
            // An empty or non-JSON reply (a 204, an error page) still reports the peer's status.
            std::string Reply;
            // Read in full first, so that an empty reply can be told from a malformed one and
            // skipped without a log entry.
            Poco::StreamCopier::copyToString(In, Reply);
            if (!Reply.empty()) {
                try {
                    std::istringstream IS(Reply);
                    *ResponseObject = ParseObject(IS);
                } catch (const Poco::Exception &E) {
                    Logger.debug(fmt::format("Reply with status {} is not a JSON object: {}", Status,
                                             E.displayText()));
                }
            }
        }
        // Error statuses such as 404 or 500 are returned like any other; only exceptions lead to
        // PeerUnreachable.
        return Status;
    } catch (const Poco::Exception &E) {
        Logger.error(E.displayText());
    }
    return PeerUnreachable;
}

} // namespace

OpenAPIRequestGet::OpenAPIRequestGet(std::string Type, std::string EndPoint, Types::StringPairVec QueryData,
                                     uint64_t msTimeout, std::string LoggingStr)
    : Type_(std::move(Type)), EndPoint_(std::move(EndPoint)), QueryData_(std::move(QueryData)),
      msTimeout_(msTimeout), LoggingStr_(std::move(LoggingStr)) {}

// Looks up the peer again on each call, so one request object can be used repeatedly and follows
// changes in the registry.
int OpenAPIRequestGet::Do(Poco::JSON::Object::Ptr &ResponseObject, const std::string &BearerToken) {
    return Perform({Poco::Net::HTTPRequest::HTTP_GET, "REST-CALLER-GET", Type_, EndPoint_, QueryData_,
                    msTimeout_, LoggingStr_, nullptr, ReplyBody::ObjectOn200},
                   &ResponseObject, BearerToken);
}

OpenAPIRequestPut::OpenAPIRequestPut(std::string Type, std::string EndPoint, Types::StringPairVec QueryData,
                                     Poco::JSON::Object Body, uint64_t msTimeout, std::string LoggingStr)
    : Type_(std::move(Type)), EndPoint_(std::move(EndPoint)), QueryData_(std::move(QueryData)),
      msTimeout_(msTimeout), Body_(std::move(Body)), LoggingStr_(std::move(LoggingStr)) {}

// A body is always sent: an empty Body_ goes out as {} with a length of 2.
int OpenAPIRequestPut::Do(Poco::JSON::Object::Ptr &ResponseObject, const std::string &BearerToken) {
    return Perform({Poco::Net::HTTPRequest::HTTP_PUT, "REST-CALLER-PUT", Type_, EndPoint_, QueryData_,
                    msTimeout_, LoggingStr_, &Body_, ReplyBody::AnyObject},
                   &ResponseObject, BearerToken);
}

OpenAPIRequestPost::OpenAPIRequestPost(std::string Type, std::string EndPoint, Types::StringPairVec QueryData,
                                       Poco::JSON::Object Body, uint64_t msTimeout, std::string LoggingStr)
    : Type_(std::move(Type)), EndPoint_(std::move(EndPoint)), QueryData_(std::move(QueryData)),
      msTimeout_(msTimeout), Body_(std::move(Body)), LoggingStr_(std::move(LoggingStr)) {}

// Differs from the PUT request only in the HTTP method and in the logger that its messages go to.
int OpenAPIRequestPost::Do(Poco::JSON::Object::Ptr &ResponseObject, const std::string &BearerToken) {
    return Perform({Poco::Net::HTTPRequest::HTTP_POST, "REST-CALLER-POST", Type_, EndPoint_, QueryData_,
                    msTimeout_, LoggingStr_, &Body_, ReplyBody::AnyObject},
                   &ResponseObject, BearerToken);
}

OpenAPIRequestDelete::OpenAPIRequestDelete(std::string Type, std::string EndPoint,
                                           Types::StringPairVec QueryData, uint64_t msTimeout,
                                           std::string LoggingStr)
    : Type_(std::move(Type)), EndPoint_(std::move(EndPoint)), QueryData_(std::move(QueryData)),
      msTimeout_(msTimeout), LoggingStr_(std::move(LoggingStr)) {}

// Passing null for the response object is allowed here because ReplyBody::Ignored never writes to
// it.
int OpenAPIRequestDelete::Do(const std::string &BearerToken) {
    return Perform({Poco::Net::HTTPRequest::HTTP_DELETE, "REST-CALLER-DELETE", Type_, EndPoint_, QueryData_,
                    msTimeout_, LoggingStr_, nullptr, ReplyBody::Ignored},
                   nullptr, BearerToken);
}

} // namespace Tarvelo
