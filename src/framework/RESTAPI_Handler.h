#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Poco/JSON/Object.h"
#include "Poco/JSON/Parser.h"
#include "Poco/Logger.h"
#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerResponse.h"
#include "Poco/URI.h"

#include "RESTObjects/RESTAPI_SecurityObjects.h"
#include "framework/RESTAPI_GenericServerAccounting.h"
#include "framework/zu_constants.h"

namespace Tarvelo {

// Base of every REST handler: owns the request life cycle (body, rate limit, CORS preflight,
// method check, authorisation, query parameters, dispatch) and the reply builders.
// The HTTP server creates one handler per request and deletes it after the reply.
class RESTAPIHandler : public Poco::Net::HTTPRequestHandler {
  public:
    struct QueryBlock {
        uint64_t StartDate = 0, EndDate = 0, Offset = 0, Limit = 0, LogType = 0;
        std::string SerialNumber, Filter;
        std::vector<std::string> Select;
        bool Lifetime = false, LastOnly = false, Newest = false, CountOnly = false, AdditionalInfo = false;
    };

    struct RateLimit {
        int64_t Interval = 1000; // milliseconds
        int64_t MaxCalls = 10;
    };

    using BindingMap = std::map<std::string, std::string>;

    // How long a kept connection of the REST servers waits for its next request, and how
    // many requests it serves: the servers set their connections so, and kept replies say
    // so in "Keep-Alive".
    static constexpr int KeepAliveSeconds = 30;
    static constexpr int KeepAliveMaxRequests = 1000;

    RESTAPIHandler(BindingMap map, Poco::Logger &l, std::vector<std::string> Methods,
                   RESTAPI_GenericServerAccounting &Server, uint64_t TransactionId, bool Internal,
                   bool AlwaysAuthorize = true, bool RateLimited = false,
                   const RateLimit &Profile = RateLimit{1000, 100}, bool SubscriberOnly = false);
    ~RESTAPIHandler() override = default;

    // Answers every request: whatever goes wrong while handling it, the caller gets a reply.
    void handleRequest(Poco::Net::HTTPServerRequest &RequestIn,
                       Poco::Net::HTTPServerResponse &ResponseIn) override;

    // One of these runs per request, on the server's pool thread, once the request passed
    // the body parse, the rate limit, the method check and (unless AlwaysAuthorize is false)
    // the authorisation; Bindings_, Parameters_, QB_, ParsedBody_ (null without a JSON body)
    // and, for user callers, UserInfo_ are set. Each must answer through exactly one reply
    // builder. A throw is logged and answered with 400 "InternalError" when nothing was sent
    // yet; once a reply has started, the client gets what was sent.
    virtual void DoGet() = 0;
    virtual void DoDelete() = 0;
    virtual void DoPost() = 0;
    virtual void DoPut() = 0;

    bool ContinueProcessing();
    // True when the caller may go on: on the internal server a caller with "X-INTERNAL-NAME"
    // and this service's access key; otherwise an API key ("X-API-KEY", public server) or a
    // bearer token that the security service accepts (UserInfo_ then holds the user). On
    // false, Expired tells an expired token or key, and Contacted whether the security
    // service answered at all (false: it is unknown or unreachable). May block for up to
    // 10 s on a call to the security service.
    bool IsAuthorized(bool &Expired, bool &Contacted, bool Sub);
    bool RoleIsAuthorized(const std::string &Path, const std::string &Method, std::string &Reason);

    void ParseParameters();
    bool InitQueryBlock();

    [[nodiscard]] std::string GetParameter(const std::string &Name, const std::string &Default);
    [[nodiscard]] uint64_t GetParameter(const std::string &Name, uint64_t Default);
    [[nodiscard]] bool GetBoolParameter(const std::string &Name, bool Default);
    bool HasParameter(const std::string &Name, std::string &Value);
    [[nodiscard]] static bool is_number(const std::string &s);
    [[nodiscard]] static bool is_bool(const std::string &s);

    [[nodiscard]] static std::string GetS(const char *Parameter, const Poco::JSON::Object::Ptr &Obj,
                                          const std::string &Default);
    [[nodiscard]] static std::string MakeList(const std::vector<std::string> &L);
    // Matches a request path against path templates (RESTAPI_Router.cpp).
    static bool ParseBindings(const std::string &Request, const std::list<std::string> &EndPoints,
                              BindingMap &bindings);

    // Reply builders: a handler calls exactly one of them, once.
    void PrepareResponse(Poco::Net::HTTPResponse::HTTPStatus Status = Poco::Net::HTTPResponse::HTTP_OK,
                         bool CloseConnection = false);
    void SetCommonHeaders(bool CloseConnection = false);
    void ProcessOptions();
    void ReturnObject(Poco::JSON::Object &Object);
    void OK();
    void BadRequest(const RESTAPI::Errors::msg &E, const std::string &Extra = "");
    void UnAuthorized(const RESTAPI::Errors::msg &E);

  protected:
    Poco::Net::HTTPServerRequest *Request = nullptr;
    Poco::Net::HTTPServerResponse *Response = nullptr;
    SecurityObjects::UserInfoAndPolicy UserInfo_;
    QueryBlock QB_;
    BindingMap Bindings_;
    Poco::URI::QueryParameters Parameters_;
    Poco::Logger &Logger_;
    std::string SessionToken_;
    std::vector<std::string> Methods_;
    bool Internal_ = false;
    bool RateLimited_ = false;
    bool QueryBlockInitialized_ = false;
    bool SubOnlyService_ = false;
    bool AlwaysAuthorize_ = true;
    Poco::JSON::Parser IncomingParser_;
    RESTAPI_GenericServerAccounting &Server_;
    RateLimit MyRates_;
    uint64_t TransactionId_ = 0;
    Poco::JSON::Object::Ptr ParsedBody_;
    std::string REST_Requester_;

    // The JSON body, parsed on the first call: null when the request carries none (no
    // length, or not "application/json"). A body that is not a JSON object throws.
    Poco::JSON::Object::Ptr ParsedBody();

  private:
    bool BodyParsed_ = false;
    bool KeepAliveOffered_ = false;

    void HandleRequestSteps();
    bool BodyWithinLimit();
    [[nodiscard]] bool CloseAfterReply() const;
    void SetConnectionHeaders(bool Close);
    [[nodiscard]] std::string AllowedOrigin() const;
    // Text that a reply header may carry when it comes from the request: no control character.
    [[nodiscard]] static bool EchoesSafely(const std::string &Value);
    template <typename Writer> void SendBody(Writer &&Write);
    void SendError(Poco::Net::HTTPResponse::HTTPStatus Status, uint64_t Code, const std::string &Description,
                   bool CloseConnection = false);
    [[nodiscard]] static std::string Describe(const RESTAPI::Errors::msg &E, const std::string &Extra = "");
    void AnswerFailure();
    bool AnswerUnreadableBody();
    [[nodiscard]] std::string ClientAddress() const;
    void LogDenied(const char *Prefix, bool External);
    bool UserChecked(bool Valid, const char *AccessTag);
    static void WriteJson(const Poco::JSON::Object &Object, std::ostream &Out);
};

} // namespace Tarvelo
