// The REST handler base over a real HTTP server on loopback: preflight, method check,
// authorisation branches, reply bodies, gzip, query block and failure replies.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>

#include "Poco/InflatingStream.h"
#include "Poco/JSON/Array.h"
#include "Poco/JSON/Parser.h"
#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/HTTPServer.h"
#include "Poco/StreamCopier.h"

#include "InProcessApp.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "framework/MicroService.h"
#include "framework/RESTAPI_Handler.h"
#include "framework/RESTAPI_RateLimiter.h"
#include "framework/utils.h"

using namespace zutest;
using Tarvelo::RESTAPIHandler;

namespace {

// Answers GET with the caller and the query block, POST with a member of the JSON body,
// PUT with a failure that is not a library exception, DELETE with OK().
class TestHandler : public RESTAPIHandler {
  public:
    using RESTAPIHandler::RESTAPIHandler;

    // GET hands back what the base class parsed before the call, so the tests can read
    // REST_Requester_ and QB_ from the reply. The answer holds nothing that changes between equal
    // calls, which lets the gzip test compare two replies byte for byte.
    void DoGet() override {
        Poco::JSON::Object Answer;
        Answer.set("requester", REST_Requester_);
        Answer.set("limit", QB_.Limit);
        Answer.set("offset", QB_.Offset);
        Answer.set("lifetime", QB_.Lifetime);
        Answer.set("filter", QB_.Filter);
        Poco::JSON::Array Select;
        // Entries are copied as they are, empty ones too, so "select=a,,b" comes back as an array
        // of three.
        for (const auto &S : QB_.Select)
            Select.add(S);
        Answer.set("select", Select);
        ReturnObject(Answer);
    }
    // The default "none" covers an object without the member, so a body of "{}" still gives a 200.
    // It does not cover a request without a body: there the call fails and the base class answers
    // 400 with 1002.
    void DoPost() override {
        Poco::JSON::Object Answer;
        Answer.set("name", GetS("name", ParsedBody(), "none"));
        ReturnObject(Answer);
    }
    // std::runtime_error does not derive from Poco::Exception, so a base class that caught only
    // library exceptions would let this one escape. The PUT row of
    // EveryFailureIsAnswered400With1002 relies on it.
    void DoPut() override { throw std::runtime_error("not a library failure"); }
    void DoDelete() override { OK(); }
};

// The first path segment picks the handler's flags: /int internal, /pub public,
// /open without authorisation, /limited rate limited at 2 calls a minute.
class TestFactory : public Poco::Net::HTTPRequestHandlerFactory {
  public:
    // Both references are kept for the life of the server, so the log capture and the accounting
    // object must outlive it.
    TestFactory(Poco::Logger &L, Tarvelo::RESTAPI_GenericServerAccounting &A) : L_(L), A_(A) {}

    // The HTTP server asks for one handler per request and deletes it after use, so the bare new
    // has an owner. The flags come from the path alone; the query string is cut off first.
    Poco::Net::HTTPRequestHandler *createRequestHandler(const Poco::Net::HTTPServerRequest &R) override {
        const auto Path = Poco::URI(R.getURI()).getPath();
        // With a start position of 0, rfind can match only at the front, which makes this a prefix
        // test: "/x/int/a" is not internal. The slash that ends each prefix keeps "/internal" from
        // matching "/int/".
        auto Starts = [&Path](const char *P) { return Path.rfind(P, 0) == 0; };
        bool Internal = Starts("/int/");
        // An internal path implies authorisation. "/open/" and "/limited/" match neither prefix,
        // so their calls need no credentials and test the other stages alone.
        bool Authorize = Internal || Starts("/pub/");
        bool Limited = Starts("/limited/");
        // The limit is the period in milliseconds, then the calls allowed in it. Every handler is
        // given it, but it counts only where Limited is set: the gzip test calls "/open/x" five
        // times and still expects 200.
        return new TestHandler({}, L_, {"GET", "POST", "PUT", "DELETE"}, A_, ++Tid_, Internal, Authorize,
                               Limited, RESTAPIHandler::RateLimit{60000, 2});
    }

  private:
    Poco::Logger &L_;
    Tarvelo::RESTAPI_GenericServerAccounting &A_;
    uint64_t Tid_ = 0;
};

class HandlerBase : public ::testing::Test {
  protected:
    // The order matters: the application supplies the configuration that the limiter and the
    // accounting read, and the factory binds references to the log capture and the accounting, so
    // both must exist before the server is built. One server serves the whole suite, so state in
    // it carries over from test to test.
    static void SetUpTestSuite() {
        auto &App = InProcessApp({{"apilogging.private.methods", "GET,PUT"},
                                  {"apilogging.private.badtokens.methods", "true"},
                                  {"apilogging.public.badtokens.methods", "TRUE"}});
        PublicEndPoint_ = App.PublicEndPoint();
        Tarvelo::RESTAPI_RateLimiter()->initialize(App);

        Log_ = std::make_unique<LogCapture>("TEST-REST-HANDLER");
        LimiterLog_ = std::make_unique<LogCapture>("RATE-LIMITER");
        Accounting_ = std::make_unique<Tarvelo::RESTAPI_GenericServerAccounting>();
        Accounting_->InitLogging();
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The number is
        // read back here because Call() needs it.
        Poco::Net::ServerSocket Socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        Port_ = Socket.address().port();
        // The server takes ownership of the factory and of the parameters, so neither is deleted
        // here.
        Server_ = std::make_unique<Poco::Net::HTTPServer>(new TestFactory(Log_->Logger(), *Accounting_),
                                                          Socket, new Poco::Net::HTTPServerParams);
        Server_->start();
    }
    static void TearDownTestSuite() {
        // Passing true shuts down the open client connections as well, so a connection kept alive
        // does not hold up the end of the suite.
        Server_->stopAll(true);
        Server_.reset();
    }
    // The capture is shared by the suite, and some tests count exact numbers of lines, so each
    // test starts with an empty one. LimiterLog_ is not cleared: its count covers the whole suite.
    void SetUp() override { Log_->Clear(); }

    static HttpReply Call(const std::string &Method, const std::string &Path,
                          const std::map<std::string, std::string> &Headers = {}, const std::string &Body = "") {
        return HttpRequest(Method, Port_, Path, Headers, Body);
    }
    static Poco::JSON::Object::Ptr Json(const std::string &Text) {
        // Malformed text and a top-level value that is not an object both throw here, which fails
        // the calling test.
        return Poco::JSON::Parser().parse(Text).extract<Poco::JSON::Object::Ptr>();
    }
    // The key that internal callers must present is the hash of this service's own public
    // endpoint. PublicEndPoint_ is filled in SetUpTestSuite, so a call made earlier, such as from
    // a static initialiser, would hash an empty string.
    static std::string AccessKey() { return Tarvelo::Utils::ComputeHash(PublicEndPoint_); }

    static inline std::string PublicEndPoint_;
    static inline std::unique_ptr<LogCapture> Log_, LimiterLog_;
    static inline std::unique_ptr<Tarvelo::RESTAPI_GenericServerAccounting> Accounting_;
    static inline std::unique_ptr<Poco::Net::HTTPServer> Server_;
    static inline int Port_ = 0;
};

// Here "ErrorCode" repeats the HTTP status and the table code 1002 stands in the text. The 403
// refusals differ: their "ErrorCode" is the table code itself.
const std::string InternalError =
    R"({"ErrorCode":400,"ErrorDescription":"1002: Internal error. Please try later.","ErrorDetails":"%s"})";
std::string InternalErrorFor(const std::string &Method) {
    auto S = InternalError;
    // The two characters "%s" give way to the method, so "PUT" yields "ErrorDetails":"PUT". The
    // text must contain the mark, since replace throws when find returns npos.
    return S.replace(S.find("%s"), 2, Method);
}

TEST_F(HandlerBase, PreflightAnswersEveryPathBeforeAuthorisation) {
    // A GET without credentials on a "/pub/" path is refused with 403, so a 200 for the second
    // path shows that the preflight is answered before the token check.
    for (const std::string Path : {"/open/x", "/pub/needs-a-token"}) {
        SCOPED_TRACE(Path);
        auto R = Call("OPTIONS", Path,
                      {{"Origin", "https://ui.example"}, {"Access-Control-Request-Headers", "authorization"}});
        EXPECT_EQ(R.Status, 200);
        EXPECT_EQ(R.Body, "");
        EXPECT_EQ(R.Headers["Access-Control-Allow-Origin"], "https://ui.example");
        EXPECT_EQ(R.Headers["Access-Control-Allow-Methods"], "GET, POST, PUT, DELETE");
        EXPECT_EQ(R.Headers["Access-Control-Allow-Headers"], "authorization");
        EXPECT_EQ(R.Headers["Vary"], "Origin, Accept-Encoding");
        EXPECT_EQ(R.Headers["Access-Control-Allow-Credentials"], "true");
        EXPECT_EQ(R.Headers["Access-Control-Max-Age"], "86400");
        EXPECT_EQ(R.Headers["Keep-Alive"], "timeout=30, max=1000");
        // An explicit length of 0 tells the client where the reply ends, which it must know to use
        // the connection again.
        EXPECT_EQ(R.Headers["Content-Length"], "0");
        EXPECT_EQ(R.Headers.count("Transfer-Encoding"), 0u);
        EXPECT_EQ(R.Headers.count("Content-Type"), 0u);
    }
    // Without an Origin there is nothing to echo, so the wildcard is sent; without requested
    // headers the allow list is left out entirely.
    auto R = Call("OPTIONS", "/open/x");
    EXPECT_EQ(R.Headers["Access-Control-Allow-Origin"], "*");
    EXPECT_EQ(R.Headers.count("Access-Control-Allow-Headers"), 0u);

    // A preflight never looks at its body, so a malformed one is not parsed.
    R = Call("OPTIONS", "/open/x", {{"Content-Type", "application/json"}}, "{broken");
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(R.Body, "");
}

TEST_F(HandlerBase, UnsupportedMethodsGet400With1004) {
    // Method names are case-sensitive, so "get" is as unknown as "PATCH". HEAD is refused too, but
    // a reply to HEAD carries no body, hence the exception below.
    for (const std::string Method : {"PATCH", "get", "HEAD"}) {
        SCOPED_TRACE(Method);
        auto R = Call(Method, "/open/x");
        EXPECT_EQ(R.Status, 400);
        if (Method != "HEAD")
            EXPECT_EQ(R.Body,
                      R"({"ErrorCode":400,"ErrorDescription":"1004: Unsupported HTTP Method","ErrorDetails":")" +
                          Method + R"("})");
        EXPECT_EQ(R.Headers["Content-Type"], "application/json");
        EXPECT_EQ(R.Headers["Access-Control-Allow-Origin"], "*");
        EXPECT_EQ(R.Headers["Vary"], "Origin, Accept-Encoding");
        EXPECT_EQ(R.Headers["Connection"], "Keep-Alive");
        EXPECT_EQ(R.Headers["Keep-Alive"], "timeout=30, max=1000");
    }
}

TEST_F(HandlerBase, RefusalsAre403WithTheTableCode) {
    struct Case {
        std::string Name, Path;
        std::map<std::string, std::string> Headers;
        std::string Body;
    };
    // Code 13 means that the security service had to decide and could not be reached; the first
    // row shows that even a request without credentials ends there. A wrong internal key is
    // settled locally and gives 8. The third row sends the internal key on a public path, where it
    // counts as a user's key and so gains nothing.
    const std::vector<Case> Cases{
        {"no credentials",
         "/pub/x",
         {},
         R"({"ErrorCode":13,"ErrorDescription":"13: Security service is unreachable, try again later.","ErrorDetails":"GET"})"},
        {"bearer token, no security service",
         "/pub/x",
         {{"Authorization", "Bearer abc"}},
         R"({"ErrorCode":13,"ErrorDescription":"13: Security service is unreachable, try again later.","ErrorDetails":"GET"})"},
        {"user API key, no security service",
         "/pub/x",
         {{"X-API-KEY", AccessKey()}},
         R"({"ErrorCode":13,"ErrorDescription":"13: Security service is unreachable, try again later.","ErrorDetails":"GET"})"},
        {"internal caller, wrong key",
         "/int/x",
         {{"X-INTERNAL-NAME", "peer"}, {"X-API-KEY", "nope"}},
         R"({"ErrorCode":8,"ErrorDescription":"8: Invalid token.","ErrorDetails":"GET"})"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        auto R = Call("GET", C.Path, C.Headers);
        EXPECT_EQ(R.Status, 403);
        EXPECT_EQ(R.Body, C.Body);
    }
}

TEST_F(HandlerBase, InternalCallersNeedThisServicesKeyExactly) {
    struct Case {
        std::string Name;
        std::map<std::string, std::string> Headers;
        int Status;
        int Code; // "ErrorCode" of a refusal
    };
    // The comparison is exact, so the same hash in upper case is refused. Code is 0 in the
    // accepted row because it is read for refusals only.
    const std::vector<Case> Cases{
        {"right key", {{"X-INTERNAL-NAME", "peer-svc"}, {"X-API-KEY", AccessKey()}}, 200, 0},
        {"upper-case key", {{"X-INTERNAL-NAME", "peer-svc"}, {"X-API-KEY", Poco::toUpper(AccessKey())}}, 403, 8},
        {"missing key", {{"X-INTERNAL-NAME", "peer-svc"}}, 403, 8},
        // Without "X-INTERNAL-NAME" the key is not an internal credential: the token check decides.
        {"key without a name", {{"X-API-KEY", AccessKey()}}, 403, 13},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        auto R = Call("GET", "/int/who?x=1", C.Headers);
        ASSERT_EQ(R.Status, C.Status) << R.Body;
        if (C.Status == 200)
            EXPECT_EQ(Json(R.Body)->getValue<std::string>("requester"), "peer-svc");
        else
            EXPECT_EQ(Json(R.Body)->getValue<int>("ErrorCode"), C.Code);
    }
    auto Allowed = LinesContaining(Log_->All(), "I-REQ-ALLOWED(");
    // This has to be an ASSERT, because the next checks index the first element.
    ASSERT_EQ(Allowed.size(), 1u) << Log_->All();
    EXPECT_NE(Allowed[0].find("): TID="), std::string::npos);
    EXPECT_NE(Allowed[0].find(" User='peer-svc' Method=GET Path=/int/who?x=1"), std::string::npos)
        << Allowed[0];
    // The four calls split into one allowed, two refused as internal callers (upper-case and
    // missing key) and one refused by the token check, which logs under the X prefix. The last
    // check makes sure that the key itself does not reach the log.
    EXPECT_EQ(LinesContaining(Log_->All(), "I-REQ-DENIED(").size(), 2u);
    EXPECT_EQ(LinesContaining(Log_->All(), "X-REQ-DENIED(").size(), 1u);
    EXPECT_EQ(Log_->All().find(AccessKey()), std::string::npos);
}

TEST_F(HandlerBase, GzipFollowsAcceptEncoding) {
    const auto Plain = Call("GET", "/open/x").Body;
    ASSERT_FALSE(Plain.empty());
    // The rows fix two points that are easy to miss: "compress" also gets a gzip reply, and the
    // match is case-sensitive, so "GZIP" gets a plain one.
    for (const auto &[Encoding, Gzip] : std::vector<std::pair<std::string, bool>>{
             {"gzip, deflate", true}, {"compress", true}, {"GZIP", false}, {"br", false}}) {
        SCOPED_TRACE(Encoding);
        auto R = Call("GET", "/open/x", {{"Accept-Encoding", Encoding}});
        ASSERT_EQ(R.Status, 200);
        EXPECT_EQ(R.Headers.count("Content-Encoding"), Gzip ? 1u : 0u);
        std::string Body = R.Body;
        if (Gzip) {
            std::istringstream In(R.Body);
            Poco::InflatingInputStream Inflater(In, Poco::InflatingStreamBuf::STREAM_GZIP);
            // copyToString appends, so the compressed bytes must be removed first or they would
            // stay in front of the inflated text.
            Body.clear();
            Poco::StreamCopier::copyToString(Inflater, Body);
        }
        EXPECT_EQ(Body, Plain);
    }
}

TEST_F(HandlerBase, QueryBlockReadsNumbersBooleansAndSelect) {
    struct Case {
        std::string Query;
        uint64_t Limit;
        bool Lifetime;
        std::vector<std::string> Select;
        std::string Filter;
    };
    // Text that is not an unsigned number leaves the default of 100, and a minus sign makes it
    // such text. Leading zeros are decimal, so "007" is 7. The last row is the largest 64-bit
    // value; a larger number is not replaced by the default but fails the request, as the next
    // test shows.
    const std::vector<Case> Cases{
        {"", 100, false, {}, ""},
        {"limit=abc", 100, false, {}, ""},
        {"limit=", 100, false, {}, ""},
        {"limit=-5", 100, false, {}, ""},
        {"limit=007&lifetime=true", 7, true, {}, ""},
        {"lifetime=TRUE", 100, false, {}, ""},
        {"limit=5&limit=9&filter=a+b", 5, false, {}, "a b"}, // first value wins; plus is a blank
        {"select=a,,b", 100, false, {"a", "", "b"}, ""},
        {"select=a,%20b", 100, false, {"a", " b"}, ""},
        {"select=a,", 100, false, {"a", ""}, ""},
        {"limit=18446744073709551615", UINT64_MAX, false, {}, ""},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Query);
        auto R = Call("GET", "/open/q?" + C.Query);
        ASSERT_EQ(R.Status, 200) << R.Body;
        auto O = Json(R.Body);
        EXPECT_EQ(O->getValue<uint64_t>("limit"), C.Limit);
        EXPECT_EQ(O->getValue<bool>("lifetime"), C.Lifetime);
        EXPECT_EQ(O->getValue<std::string>("filter"), C.Filter);
        std::vector<std::string> Select;
        // The pointer that getArray returns is gone before the first pass; the array lives on
        // because O still holds it. Calling Json() within this loop header would leave the loop
        // with a dangling reference.
        for (const auto &V : *O->getArray("select"))
            Select.push_back(V.toString());
        EXPECT_EQ(Select, C.Select);
    }
}

TEST_F(HandlerBase, EveryFailureIsAnswered400With1002) {
    struct Case {
        std::string Name, Method, Path, Body;
    };
    // Twenty nines exceed the 64-bit maximum of about 1.8e19. "[1,2]" is valid JSON and fails only
    // for not being an object. The replies differ in the method alone, so a client does not learn
    // which of these causes applied.
    const std::vector<Case> Cases{
        {"number beyond 64 bits", "GET", "/open/q?offset=99999999999999999999", ""},
        {"exception that is not a library one", "PUT", "/open/x", ""},
        {"handler reads a body that was not sent", "POST", "/open/x", ""},
        {"body that is not JSON", "POST", "/open/x", "{name:"},
        {"body that is not an object", "POST", "/open/x", "[1,2]"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        std::map<std::string, std::string> Headers;
        if (!C.Body.empty())
            Headers["Content-Type"] = "application/json";
        auto R = Call(C.Method, C.Path, Headers, C.Body);
        EXPECT_EQ(R.Status, 400);
        EXPECT_EQ(R.Body, InternalErrorFor(C.Method));
    }
    // A charset parameter after the media type must not stop the body from being parsed.
    auto R = Call("POST", "/open/x", {{"Content-Type", "application/json; charset=utf-8"}}, R"({"name":"zu"})");
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(R.Body, R"({"name":"zu"})");
}

TEST_F(HandlerBase, OkRepliesDependOnTheMethod) {
    auto R = Call("DELETE", "/open/x");
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(R.Body, "");
    EXPECT_EQ(R.Headers["Content-Type"], "application/json");
}

// The count belongs to client host and path: the query, the method and the client port do not
// separate calls, so GET and POST on "/limited/a" use up the limit of 2 together. No other test
// may request these paths, or the count would not start at zero.
TEST_F(HandlerBase, RateLimitedHandlerRefusesTheThirdCallOfAPath) {
    EXPECT_EQ(Call("GET", "/limited/a?x=1").Status, 200);
    EXPECT_EQ(Call("POST", "/limited/a?x=2", {{"Content-Type", "application/json"}}, "{}").Status, 200);
    auto R = Call("GET", "/limited/a");
    EXPECT_EQ(R.Status, 403);
    EXPECT_EQ(R.Body, R"({"ErrorCode":10,"ErrorDescription":"10: Rate limit exceeded.","ErrorDetails":"GET"})");
    EXPECT_EQ(Call("GET", "/limited/b").Status, 200);
    EXPECT_EQ(LinesContaining(LimiterLog_->All(), "RATE-LIMIT-EXCEEDED: from '127.0.0.1:").size(), 1u)
        << LimiterLog_->All();
}

} // namespace

namespace {

// The fixture's configuration sets the private method list and both bad-token keys
// ("true" and "TRUE"); the public method list keeps its default.
TEST_F(HandlerBase, ApiLoggingSwitchesAreReadFromTheConfiguration) {
    // These three come from the default public list. The private list "GET,PUT" replaces its
    // default instead of adding to it, which is why a private POST is off below.
    for (const std::string M : {"PUT", "POST", "DELETE"})
        EXPECT_TRUE(Accounting_->LogIt(M, true)) << M;
    EXPECT_FALSE(Accounting_->LogIt("GET", true));
    EXPECT_TRUE(Accounting_->LogIt("GET", false));
    EXPECT_TRUE(Accounting_->LogIt("PUT", false));
    EXPECT_FALSE(Accounting_->LogIt("POST", false));
    EXPECT_TRUE(Accounting_->LogBadTokens(true));
    // The "TRUE" of the configuration counts as true here, unlike "lifetime=TRUE" in a query,
    // which stays false.
    EXPECT_TRUE(Accounting_->LogBadTokens(false));
}

} // namespace
