#include "framework/RESTAPI_Handler.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <sstream>

#include <fmt/format.h>

#include "Poco/DeflatingStream.h"
#include "Poco/Net/OAuth20Credentials.h"

#include "framework/AuthClient.h"
#include "framework/MicroServiceFuncs.h"
#include "framework/RESTAPI_RateLimiter.h"
#include "framework/RequestBody.h"
#include "framework/utils.h"
#include "framework/zu_constants.h"

namespace Tarvelo {

// Query parameters read into the query block.
namespace Param = RESTAPI::Protocol;

RESTAPIHandler::RESTAPIHandler(BindingMap map, Poco::Logger &l, std::vector<std::string> Methods,
                               RESTAPI_GenericServerAccounting &Server, uint64_t TransactionId, bool Internal,
                               bool AlwaysAuthorize, bool RateLimited, const RateLimit &Profile,
                               bool SubscriberOnly)
    : Bindings_(std::move(map)), Logger_(l), Methods_(std::move(Methods)), Internal_(Internal),
      RateLimited_(RateLimited), SubOnlyService_(SubscriberOnly), AlwaysAuthorize_(AlwaysAuthorize),
      Server_(Server), MyRates_(Profile), TransactionId_(TransactionId) {}

void RESTAPIHandler::handleRequest(Poco::Net::HTTPServerRequest &RequestIn,
                                   Poco::Net::HTTPServerResponse &ResponseIn) {
    Request = &RequestIn;
    Response = &ResponseIn;
    // The connection offers keep-alive, or not (the client's wish, its last allowed request).
    KeepAliveOffered_ = ResponseIn.getKeepAlive();
    // Any failure, from the library or not, becomes a 400 reply rather than a dropped connection.
    try {
        HandleRequestSteps();
    } catch (const Poco::Exception &E) {
        Logger_.log(E);
        AnswerFailure();
    } catch (const std::exception &E) {
        Logger_.error(E.what());
        AnswerFailure();
    } catch (...) {
        Logger_.error("Unknown exception while handling a request.");
        AnswerFailure();
    }
}

void RESTAPIHandler::HandleRequestSteps() {
    if (!BodyWithinLimit())
        return;

    if (RateLimited_ && RESTAPI_RateLimiter()->IsRateLimited(*Request, MyRates_.Interval, MyRates_.MaxCalls)) {
        UnAuthorized(RESTAPI::Errors::RATE_LIMIT_EXCEEDED);
        return;
    }

    if (!ContinueProcessing())
        return;

    bool Expired = false, Contacted = false;
    if (AlwaysAuthorize_ && !IsAuthorized(Expired, Contacted, SubOnlyService_)) {
        if (Expired)
            UnAuthorized(RESTAPI::Errors::EXPIRED_TOKEN);
        else if (Contacted)
            UnAuthorized(RESTAPI::Errors::INVALID_TOKEN);
        else
            UnAuthorized(RESTAPI::Errors::SECURITY_SERVICE_UNREACHABLE);
        return;
    }

    std::string Reason;
    if (!RoleIsAuthorized(Request->getURI(), Request->getMethod(), Reason)) {
        UnAuthorized(RESTAPI::Errors::ACCESS_DENIED);
        return;
    }

    ParseParameters();

    const auto &Method = Request->getMethod();
    if (Method == Poco::Net::HTTPRequest::HTTP_GET)
        DoGet();
    else if (Method == Poco::Net::HTTPRequest::HTTP_POST)
        DoPost();
    else if (Method == Poco::Net::HTTPRequest::HTTP_DELETE)
        DoDelete();
    else if (Method == Poco::Net::HTTPRequest::HTTP_PUT)
        DoPut();
    else
        BadRequest(RESTAPI::Errors::UnsupportedHTTPMethod, "");
}

// A body over the limit is refused before any of it is kept, and the connection closed
// (the rest of it is never read). Chunked bodies are never parsed: they are read and
// dropped here as they arrive, counted against the limit.
bool RESTAPIHandler::BodyWithinLimit() {
    const auto Limit = RequestBody::Limit();
    if (Request->getChunkedTransferEncoding()) {
        if (RequestBody::Discard(Request->stream(), Limit))
            return true;
        if (AnswerUnreadableBody())
            return false;
        if (Request->stream().bad())
            throw Poco::DataFormatException("Unreadable chunked request body");
    } else if (Request->getContentLength64() <= static_cast<int64_t>(Limit)) {
        return true;
    }
    SendError(Poco::Net::HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE, 413,
              Describe(RESTAPI::Errors::RequestBodyTooLarge, fmt::format("more than {} bytes", Limit)), true);
    return false;
}

// Parsed only when a handler asks, so that refused callers and handlers that ignore their
// body never pay for it. What is left unread is drained by the connection.
Poco::JSON::Object::Ptr RESTAPIHandler::ParsedBody() {
    if (!BodyParsed_) {
        BodyParsed_ = true;
        if (Request->getContentLength64() > 0 &&
            Request->getContentType().find("application/json") != std::string::npos)
            ParsedBody_ = IncomingParser_.parse(Request->stream()).extract<Poco::JSON::Object::Ptr>();
    }
    return ParsedBody_;
}

// Once a reply has started there is nothing left to replace it with; the connection then
// carries what was sent. Sending the error reply itself may fail when the client is gone.
void RESTAPIHandler::AnswerFailure() {
    if (Response->sent())
        return;
    try {
        if (!AnswerUnreadableBody())
            BadRequest(RESTAPI::Errors::InternalError, "");
    } catch (const Poco::Exception &E) {
        Logger_.log(E);
    } catch (const std::exception &E) {
        Logger_.error(E.what());
    }
}

// A body that was malformed or did not arrive in time leaves the connection unusable:
// say which, and close it. False when the body had no such fault.
bool RESTAPIHandler::AnswerUnreadableBody() {
    switch (RequestBody::ReadFailure(*Request)) {
    case Poco::Net::HTTPResponse::HTTP_REQUEST_TIMEOUT:
        SendError(Poco::Net::HTTPResponse::HTTP_REQUEST_TIMEOUT, 408,
                  Describe(RESTAPI::Errors::RequestBodyTimeout), true);
        return true;
    case Poco::Net::HTTPResponse::HTTP_BAD_REQUEST:
        SendError(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, 400,
                  Describe(RESTAPI::Errors::MalformedRequestBody), true);
        return true;
    default:
        return false;
    }
}

bool RESTAPIHandler::ContinueProcessing() {
    if (Request->getMethod() == Poco::Net::HTTPRequest::HTTP_OPTIONS) {
        ProcessOptions();
        return false;
    }
    if (std::find(Methods_.begin(), Methods_.end(), Request->getMethod()) == Methods_.end()) {
        BadRequest(RESTAPI::Errors::UnsupportedHTTPMethod);
        return false;
    }
    return true;
}

std::string RESTAPIHandler::ClientAddress() const {
    return Utils::FormatIPv6(Request->clientAddress().toString());
}

void RESTAPIHandler::LogDenied(const char *Prefix, bool External) {
    if (Server_.LogBadTokens(External))
        Logger_.debug(fmt::format("{}-REQ-DENIED({}): TID={} Method={} Path={}", Prefix, ClientAddress(),
                                  TransactionId_, Request->getMethod(), Request->getURI()));
}

bool RESTAPIHandler::IsAuthorized(bool &Expired, bool &Contacted, bool Sub) {
    const auto &Method = Request->getMethod();

    if (Internal_ && Request->has("X-INTERNAL-NAME")) {
        Contacted = true;
        if (!MicroServiceIsValidAPIKEY(*Request)) {
            LogDenied("I", false);
            return false;
        }
        REST_Requester_ = Request->get("X-INTERNAL-NAME");
        if (Server_.LogIt(Method, false))
            Logger_.debug(fmt::format("I-REQ-ALLOWED({}): TID={} User='{}' Method={} Path={}", ClientAddress(),
                                      TransactionId_, REST_Requester_, Method, Request->getURI()));
        return true;
    }

    if (!Internal_ && Request->has("X-API-KEY")) {
        SessionToken_ = Request->get("X-API-KEY");
        return UserChecked(
            AuthClient()->IsValidApiKey(SessionToken_, UserInfo_, TransactionId_, Expired, Contacted),
            "APIKEY-ACCESS ");
    }

    try {
        Poco::Net::OAuth20Credentials Auth(*Request);
        if (Auth.getScheme() == "Bearer")
            SessionToken_ = Auth.getBearerToken();
    } catch (const Poco::Exception &E) {
        Logger_.log(E);
    }
    return UserChecked(
        AuthClient()->IsAuthorized(SessionToken_, UserInfo_, TransactionId_, Expired, Contacted, Sub), "");
}

// The outcome of a user credential check (API key or bearer token), logged as the switches say.
bool RESTAPIHandler::UserChecked(bool Valid, const char *AccessTag) {
    if (!Valid) {
        LogDenied("X", true);
        return false;
    }
    REST_Requester_ = UserInfo_.userinfo.email;
    if (Server_.LogIt(Request->getMethod(), true))
        Logger_.debug(fmt::format("X-REQ-ALLOWED({}): {}TID={} User='{}@{}' Method={} Path={}",
                                  ClientAddress(), AccessTag, TransactionId_, REST_Requester_,
                                  Request->clientAddress().toString(), Request->getMethod(), Request->getURI()));
    return true;
}

// No per-path role policy exists: handlers that need a role check it themselves.
bool RESTAPIHandler::RoleIsAuthorized([[maybe_unused]] const std::string &Path,
                                      [[maybe_unused]] const std::string &Method,
                                      [[maybe_unused]] std::string &Reason) {
    return true;
}

// A request target without "?" has no query: no URI needs building for it.
void RESTAPIHandler::ParseParameters() {
    if (Request->getURI().find('?') != std::string::npos)
        Parameters_ = Poco::URI(Request->getURI()).getQueryParameters();
    InitQueryBlock();
}

bool RESTAPIHandler::InitQueryBlock() {
    if (QueryBlockInitialized_)
        return true;
    QueryBlockInitialized_ = true;
    if (Parameters_.empty()) { // every field takes its default
        QB_.Limit = 100;
        return true;
    }
    QB_.SerialNumber = GetParameter(Param::SERIALNUMBER, "");
    QB_.StartDate = GetParameter(Param::STARTDATE, uint64_t{0});
    QB_.EndDate = GetParameter(Param::ENDDATE, uint64_t{0});
    QB_.Offset = GetParameter(Param::OFFSET, uint64_t{0});
    QB_.Limit = GetParameter(Param::LIMIT, uint64_t{100});
    QB_.Filter = GetParameter(Param::FILTER, "");
    QB_.Lifetime = GetBoolParameter(Param::LIFETIME, false);
    QB_.LogType = GetParameter(Param::LOGTYPE, uint64_t{0});
    QB_.LastOnly = GetBoolParameter(Param::LASTONLY, false);
    QB_.Newest = GetBoolParameter(Param::NEWEST, false);
    QB_.CountOnly = GetBoolParameter(Param::COUNTONLY, false);
    QB_.AdditionalInfo = GetBoolParameter(Param::WITHEXTENDEDINFO, false);
    for (auto &Piece : Utils::SplitKeepingEmpty(GetParameter(Param::SELECT, ""), ','))
        QB_.Select.push_back(std::move(Piece));
    return true;
}

std::string RESTAPIHandler::GetParameter(const std::string &Name, const std::string &Default) {
    std::string Value;
    return HasParameter(Name, Value) ? Value : Default;
}

// A value of digits only that does not fit in 64 bits throws out of range: answered as a failure.
uint64_t RESTAPIHandler::GetParameter(const std::string &Name, uint64_t Default) {
    std::string Value;
    if (!HasParameter(Name, Value) || !is_number(Value))
        return Default;
    return std::stoull(Value);
}

bool RESTAPIHandler::GetBoolParameter(const std::string &Name, bool Default) {
    std::string Value;
    if (!HasParameter(Name, Value) || !is_bool(Value))
        return Default;
    return Value == "true";
}

bool RESTAPIHandler::HasParameter(const std::string &Name, std::string &Value) {
    for (const auto &[N, V] : Parameters_) {
        if (N == Name) {
            Value = V;
            return true;
        }
    }
    return false;
}

bool RESTAPIHandler::is_number(const std::string &s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool RESTAPIHandler::is_bool(const std::string &s) { return s == "true" || s == "false"; }

std::string RESTAPIHandler::GetS(const char *Parameter, const Poco::JSON::Object::Ptr &Obj,
                                 const std::string &Default) {
    if (Obj->has(Parameter))
        return Obj->get(Parameter).toString();
    return Default;
}

std::string RESTAPIHandler::MakeList(const std::vector<std::string> &L) {
    std::string Result;
    for (const auto &Item : L) {
        if (!Result.empty())
            Result += ", ";
        Result += Item;
    }
    return Result;
}

// Compact JSON text, written by the object itself: going through Poco::JSON::Stringifier would
// first copy the whole object into a Dynamic::Var.
void RESTAPIHandler::WriteJson(const Poco::JSON::Object &Object, std::ostream &Out) {
    Object.stringify(Out, 0, -1);
}

void RESTAPIHandler::PrepareResponse(Poco::Net::HTTPResponse::HTTPStatus Status, bool CloseConnection) {
    Response->setStatusAndReason(Status);
    SetCommonHeaders(CloseConnection);
}

// An HTTP/1.0 client, one that asked for "Connection: close", and the last request its
// connection serves get their reply with a length and the connection closes after it;
// chunks go to HTTP/1.1 keep-alive clients only.
bool RESTAPIHandler::CloseAfterReply() const { return !Request->getKeepAlive() || !KeepAliveOffered_; }

void RESTAPIHandler::SetCommonHeaders(bool CloseConnection) {
    const bool Close = CloseConnection || CloseAfterReply();
    const bool Http11 = Utils::SetReplyVersion(*Request, *Response);
    Response->setChunkedTransferEncoding(Http11 && !Close);
    Response->setContentType("application/json");
    Response->set("Access-Control-Allow-Origin", AllowedOrigin());
    Response->set("Vary", "Origin, Accept-Encoding");
    SetConnectionHeaders(Close);
}

void RESTAPIHandler::SetConnectionHeaders(bool Close) {
    if (Close) {
        Response->setKeepAlive(false);
        Response->set("Connection", "close");
    } else {
        Response->setKeepAlive(true);
        Response->set("Connection", "Keep-Alive");
        static const std::string KeepAlive =
            fmt::format("timeout={}, max={}", KeepAliveSeconds, KeepAliveMaxRequests);
        Response->set("Keep-Alive", KeepAlive);
    }
}

// The framing lets no control character but tab through; a header written from a request
// value must stay one header whatever a reader let through.
bool RESTAPIHandler::EchoesSafely(const std::string &Value) {
    return std::none_of(Value.begin(), Value.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// A value with control characters is not echoed into a reply header.
std::string RESTAPIHandler::AllowedOrigin() const {
    std::string Origin = Request->get("Origin", "*");
    return EchoesSafely(Origin) ? Origin : "*";
}

// The CORS preflight: an empty 200 reply naming what the handler accepts. Its empty body is
// announced by "Content-Length: 0" alone: a reply may not carry both a length and chunking.
void RESTAPIHandler::ProcessOptions() {
    Utils::SetReplyVersion(*Request, *Response);
    Response->set("Access-Control-Allow-Origin", AllowedOrigin());
    Response->set("Access-Control-Allow-Methods", MakeList(Methods_));
    const auto &Asked = Request->get("Access-Control-Request-Headers", "");
    if (Request->has("Access-Control-Request-Headers") && EchoesSafely(Asked))
        Response->set("Access-Control-Allow-Headers", Asked);
    Response->set("Vary", "Origin, Accept-Encoding");
    Response->set("Access-Control-Allow-Credentials", "true");
    Response->set("Access-Control-Max-Age", "86400");
    SetConnectionHeaders(CloseAfterReply());
    Response->setContentLength(0);
    Response->setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    Response->send();
}

// Chunked replies are written as they are produced; the others are produced first, so
// that their length can be announced.
template <typename Writer> void RESTAPIHandler::SendBody(Writer &&Write) {
    if (Response->getChunkedTransferEncoding()) {
        Write(Response->send());
        return;
    }
    std::ostringstream Text;
    Write(Text);
    const std::string Body = Text.str();
    Response->setContentLength64(static_cast<Poco::Int64>(Body.size()));
    Response->send().write(Body.data(), static_cast<std::streamsize>(Body.size()));
}

void RESTAPIHandler::ReturnObject(Poco::JSON::Object &Object) {
    PrepareResponse(Poco::Net::HTTPResponse::HTTP_OK, false);
    const auto Encoding = Request->get("Accept-Encoding", "");
    if (Encoding.find("gzip") != std::string::npos || Encoding.find("compress") != std::string::npos) {
        Response->set("Content-Encoding", "gzip");
        SendBody([&Object](std::ostream &Out) {
            Poco::DeflatingOutputStream Deflater(Out, Poco::DeflatingStreamBuf::STREAM_GZIP);
            WriteJson(Object, Deflater);
            Deflater.close();
        });
    } else {
        SendBody([&Object](std::ostream &Out) { WriteJson(Object, Out); });
    }
}

void RESTAPIHandler::OK() {
    PrepareResponse(Poco::Net::HTTPResponse::HTTP_OK, false);
    const auto &Method = Request->getMethod();
    if (Method == Poco::Net::HTTPRequest::HTTP_DELETE || Method == Poco::Net::HTTPRequest::HTTP_OPTIONS) {
        SendBody([](std::ostream &) {});
        return;
    }
    Poco::JSON::Object Answer;
    Answer.set("Code", 0);
    Answer.set("Details", "Command completed.");
    Answer.set("Operation", Method);
    SendBody([&Answer](std::ostream &Out) { WriteJson(Answer, Out); });
}

// "NNNN: text", with Extra in parentheses when there is one.
std::string RESTAPIHandler::Describe(const RESTAPI::Errors::msg &E, const std::string &Extra) {
    return Extra.empty() ? fmt::format("{}: {}", E.err_num, E.err_txt)
                         : fmt::format("{}: {} ({})", E.err_num, E.err_txt, Extra);
}

void RESTAPIHandler::BadRequest(const RESTAPI::Errors::msg &E, const std::string &Extra) {
    SendError(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, 400, Describe(E, Extra));
}

void RESTAPIHandler::UnAuthorized(const RESTAPI::Errors::msg &E) {
    SendError(Poco::Net::HTTPResponse::HTTP_FORBIDDEN, E.err_num, Describe(E));
}

// {"ErrorCode", "ErrorDescription", "ErrorDetails": the request method}.
void RESTAPIHandler::SendError(Poco::Net::HTTPResponse::HTTPStatus Status, uint64_t Code,
                               const std::string &Description, bool CloseConnection) {
    PrepareResponse(Status, CloseConnection);
    Poco::JSON::Object Answer;
    Answer.set("ErrorCode", Code);
    Answer.set("ErrorDetails", Request->getMethod());
    Answer.set("ErrorDescription", Description);
    SendBody([&Answer](std::ostream &Out) { WriteJson(Answer, Out); });
}

} // namespace Tarvelo
