// Black-box tests of the daemon's REST API: routes, handlers and both servers,
// over plain HTTP (security disabled) and over HTTPS with certificates made here.

#include <algorithm>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Poco/InflatingStream.h"
#include "Poco/JSON/Parser.h"
#include "Poco/Net/HTTPClientSession.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/WebSocket.h"
#include "Poco/StreamCopier.h"
#include "Poco/String.h"

#include "TestSupport.h"
#include "framework/utils.h"

using namespace zutest;

namespace {

Poco::JSON::Object::Ptr ParseObject(const std::string &Text) {
    Poco::JSON::Parser P;
    return P.parse(Text).extract<Poco::JSON::Object::Ptr>();
}

// One daemon for the whole suite, plain HTTP on both servers.
class RestApi : public ::testing::Test {
  protected:
    static inline TempDir *Dir = nullptr;
    static inline DaemonProcess *Daemon = nullptr;
    static inline int PublicPort = 0, InternalPort = 0;
    static inline std::string InternalKey;

    static void SetUpTestSuite() {
        Dir = new TempDir("zu_rest");
        auto P = BaseProperties(Dir->Path());
        PublicPort = std::stoi(P["tarvelo.restapi.host.0.port"]);
        InternalPort = std::stoi(P["tarvelo.internal.restapi.host.0.port"]);
        P["apilogging.private.methods"] = "PUT,POST,DELETE,GET";
        InternalKey = Tarvelo::Utils::ComputeHash(P["tarvelo.system.uri.public"]);
        WriteProperties(Dir->Path() + "/zu_greeter.properties", P);
        Daemon = new DaemonProcess;
        Daemon->Start({}, {{"ZUGREETER_CONFIG", Dir->Path()}}, Dir->Path());
        ASSERT_TRUE(Daemon->WaitForOutput("System ID set to")) << Daemon->Output();
        ASSERT_TRUE(WaitForListener(PublicPort) && WaitForListener(InternalPort)) << Daemon->Output();
    }

    static void TearDownTestSuite() {
        if (Daemon != nullptr) {
            EXPECT_EQ(Daemon->Terminate(), 0);
            auto Out = Daemon->Output();
            EXPECT_NE(Out.find("Stopped zu_greeter..."), std::string::npos);
        }
        delete Daemon;
        delete Dir;
    }

    static bool WaitForListener(int Port) { return WaitForHttp(Port, std::chrono::seconds(10)); }

    static std::map<std::string, std::string> InternalHeaders() {
        return {{"X-API-KEY", InternalKey}, {"X-INTERNAL-NAME", "https://peer.test:17001"}};
    }

    static HttpReply SystemCommand(const std::string &Body) {
        auto H = InternalHeaders();
        H["Content-Type"] = "application/json";
        return HttpRequest("POST", InternalPort, "/api/v1/system", H, Body);
    }
};

TEST_F(RestApi, GreetingOnBothServers) {
    for (int Port : {PublicPort, InternalPort}) {
        auto R = HttpRequest("GET", Port, "/api/v1/hello");
        ASSERT_EQ(R.Status, 200);
        EXPECT_EQ(R.Body.rfind("{\"From\":\"\",\"response\":\"World!\",\"time\":", 0), 0u) << R.Body;
        auto Obj = ParseObject(R.Body);
        auto Time = Obj->getValue<int64_t>("time");
        EXPECT_NEAR(static_cast<double>(Time), static_cast<double>(Tarvelo::Utils::Now()), 5.0);
        EXPECT_EQ(R.Headers["Content-Type"], "application/json");
        EXPECT_EQ(R.Headers["Access-Control-Allow-Origin"], "*");
        EXPECT_EQ(R.Headers["Keep-Alive"], "timeout=30, max=1000");
    }
}

TEST_F(RestApi, GreetingIsGzippedOnlyWhenAsked) {
    Poco::Net::HTTPClientSession S("127.0.0.1", static_cast<Poco::UInt16>(PublicPort));
    Poco::Net::HTTPRequest Req("GET", "/api/v1/hello", Poco::Net::HTTPMessage::HTTP_1_1);
    Req.set("Accept-Encoding", "gzip, deflate");
    S.sendRequest(Req);
    Poco::Net::HTTPResponse Resp;
    auto &In = S.receiveResponse(Resp);
    ASSERT_EQ(Resp.get("Content-Encoding", ""), "gzip");
    Poco::InflatingInputStream Inflater(In, Poco::InflatingStreamBuf::STREAM_GZIP);
    std::string Body;
    Poco::StreamCopier::copyToString(Inflater, Body);
    EXPECT_NE(Body.find("\"response\":\"World!\""), std::string::npos) << Body;

    auto Plain = HttpRequest("GET", PublicPort, "/api/v1/hello", {{"Accept-Encoding", "GZIP"}});
    EXPECT_EQ(Plain.Headers.count("Content-Encoding"), 0u);
    EXPECT_NE(Plain.Body.find("World!"), std::string::npos);
}

TEST_F(RestApi, PreflightListsTheHandlersMethods) {
    struct Case {
        std::string Path, Methods;
    } Cases[] = {{"/api/v1/hello", "GET, OPTIONS"},
                 {"/api/v1/system", "POST, GET, OPTIONS"},
                 {"/api/v1/systemConfiguration", "PUT, GET, DELETE, OPTIONS"},
                 {"/api/v1/nowhere", ""}};
    for (const auto &C : Cases) {
        auto R = HttpRequest("OPTIONS", PublicPort, C.Path, {{"Origin", "https://ui.test"}});
        EXPECT_EQ(R.Status, 200) << C.Path;
        EXPECT_EQ(R.Body, "") << C.Path;
        EXPECT_EQ(R.Headers["Access-Control-Allow-Methods"], C.Methods) << C.Path;
        EXPECT_EQ(R.Headers["Access-Control-Allow-Origin"], "https://ui.test") << C.Path;
        EXPECT_EQ(R.Headers["Access-Control-Max-Age"], "86400") << C.Path;
    }
}

TEST_F(RestApi, WrongMethodsAndUnknownPathsAreUnsupported) {
    struct Case {
        std::string Method, Path;
    } Cases[] = {{"POST", "/api/v1/hello"}, {"DELETE", "/api/v1/hello"}, {"GET", "/api/v1/hello/"},
                 {"GET", "/api/v1/Hello"},  {"GET", "/api/v1"},          {"get", "/api/v1/hello"}};
    for (const auto &C : Cases) {
        for (int Port : {PublicPort, InternalPort}) {
            auto R = HttpRequest(C.Method, Port, C.Path);
            ASSERT_EQ(R.Status, 400) << C.Method << " " << C.Path;
            auto Obj = ParseObject(R.Body);
            EXPECT_EQ(Obj->getValue<int>("ErrorCode"), 400);
            EXPECT_EQ(Obj->getValue<std::string>("ErrorDescription"), "1004: Unsupported HTTP Method");
            EXPECT_EQ(Obj->getValue<std::string>("ErrorDetails"), C.Method);
        }
    }
}

TEST_F(RestApi, QueryStringDoesNotTakePartInRouting) {
    auto R = HttpRequest("GET", PublicPort, "/api/v1/hello?x=1&y=2");
    EXPECT_EQ(R.Status, 200);
}

TEST_F(RestApi, PublicServerWithoutSecurityServiceAnswers403Unreachable) {
    auto R = HttpRequest("GET", PublicPort, "/api/v1/system?command=info",
                         {{"Authorization", "Bearer 0123456789abcdef0123456789"}});
    ASSERT_EQ(R.Status, 403) << R.Body;
    auto Obj = ParseObject(R.Body);
    EXPECT_EQ(Obj->getValue<int>("ErrorCode"), 13);
}

TEST_F(RestApi, InternalKeyIsRequiredOnTheInternalServer) {
    struct Case {
        std::map<std::string, std::string> Headers;
        int Status, Code;
    } Cases[] = {
        {InternalHeaders(), 200, 0},
        {{{"X-API-KEY", Poco::toUpper(InternalKey)}, {"X-INTERNAL-NAME", "peer"}}, 403, 8},
        {{{"X-INTERNAL-NAME", "peer"}}, 403, 8},
    };
    for (const auto &C : Cases) {
        auto R = HttpRequest("GET", InternalPort, "/api/v1/system?command=info", C.Headers);
        ASSERT_EQ(R.Status, C.Status) << R.Body;
        if (C.Status == 403)
            EXPECT_EQ(ParseObject(R.Body)->getValue<int>("ErrorCode"), C.Code);
    }
}

TEST_F(RestApi, SystemInfoAndExtraConfiguration) {
    auto R = HttpRequest("GET", InternalPort, "/api/v1/system?command=info", InternalHeaders());
    ASSERT_EQ(R.Status, 200) << R.Body;
    auto Obj = ParseObject(R.Body);
    for (const char *Key : {"version", "uptime", "start", "os", "processors", "hostname", "UI", "certificates"})
        EXPECT_TRUE(Obj->has(Key)) << Key;
    EXPECT_EQ(Obj->getValue<std::string>("version"), "2.7.0(3)");
    EXPECT_EQ(Obj->getValue<std::string>("UI"), "https://localhost");

    auto Extra = HttpRequest("GET", InternalPort, "/api/v1/system?extraConfiguration=true", InternalHeaders());
    EXPECT_EQ(Extra.Body, "{\"additionalConfiguration\":false}");

    auto Bad = HttpRequest("GET", InternalPort, "/api/v1/system?command=INFO", InternalHeaders());
    ASSERT_EQ(Bad.Status, 400);
    EXPECT_EQ(ParseObject(Bad.Body)->getValue<std::string>("ErrorDescription"), "1031: Invalid command.");
}

TEST_F(RestApi, SubsystemNamesAndLogLevels) {
    auto Names = SystemCommand(R"({"command":"getsubsystemnames"})");
    ASSERT_EQ(Names.Status, 200) << Names.Body;
    EXPECT_EQ(Names.Body, R"({"list":["storageclass","kafkamanager","albhealthcheckserver",)"
                          R"("restapi_extserver","restapi_intserver","authentication"]})");

    auto LevelNames = SystemCommand(R"({"command":"GetLogLevelNames"})");
    EXPECT_EQ(LevelNames.Body, R"({"list":["none","fatal","critical","error","warning","notice",)"
                               R"("information","debug","trace"]})");

    auto Set = SystemCommand(
        R"({"command":"setloglevel","subsystems":[{"tag":"RESTAPI_ExtServer","value":"trace"}]})");
    ASSERT_EQ(Set.Status, 200) << Set.Body;
    EXPECT_EQ(Set.Body, R"({"Code":0,"Details":"Command completed.","Operation":"POST"})");
    auto Levels = SystemCommand(R"({"command":"getloglevels"})");
    EXPECT_NE(Levels.Body.find(R"({"tag":"RESTAPI_ExtServer","value":"trace"})"), std::string::npos)
        << Levels.Body;
    EXPECT_NE(Levels.Body.find(R"({"tag":"StorageClass","value":"debug"})"), std::string::npos);
}

TEST_F(RestApi, SystemCommandErrors) {
    struct Case {
        std::string Body, Description;
    } Cases[] = {
        {R"({"nocommand":1})", "1031: Invalid command."},
        {R"({"command":"stats"})", "1018: Invalid or missing parameters."},
        {R"({"command":"setloglevel"})", "1018: Invalid or missing parameters."},
        {R"({"command":"setloglevel","subsystems":[5]})", "1002: Internal error. Please try later."},
        {R"({"command":)", "1002: Internal error. Please try later."},
    };
    for (const auto &C : Cases) {
        auto R = SystemCommand(C.Body);
        ASSERT_EQ(R.Status, 400) << C.Body;
        EXPECT_EQ(ParseObject(R.Body)->getValue<std::string>("ErrorDescription"), C.Description) << C.Body;
    }
}

TEST_F(RestApi, RequestsCarryTransactionIdsAndNamedThreads) {
    ASSERT_EQ(SystemCommand(R"({"command":"getloglevelnames"})").Status, 200);
    EXPECT_TRUE(Daemon->WaitForOutput("I-REQ-ALLOWED(127.0.0.1")) << Daemon->Output();
    auto Lines = LinesContaining(Daemon->Output(), "I-REQ-ALLOWED(");
    ASSERT_FALSE(Lines.empty());
    EXPECT_NE(Lines.back().find("TID="), std::string::npos);
    EXPECT_NE(Lines.back().find("User='https://peer.test:17001'"), std::string::npos);
    auto Threads = ThreadNames(Daemon->Pid());
    EXPECT_TRUE(std::any_of(Threads.begin(), Threads.end(),
                            [](const std::string &N) { return N.rfind("i-rest:", 0) == 0; }));
    EXPECT_TRUE(std::any_of(Threads.begin(), Threads.end(),
                            [](const std::string &N) { return N.rfind("x-rest:", 0) == 0; }));
}

TEST_F(RestApi, WebSocketRouteNeedsAnUpgradeAndIsClosedWhileNotServed) {
    auto Plain = HttpRequest("GET", PublicPort, "/api/v1/ws");
    ASSERT_EQ(Plain.Status, 400);
    EXPECT_EQ(ParseObject(Plain.Body)->getValue<std::string>("ErrorDescription"),
              "1029: This endpoint only supports WebSocket.");
    // An upgrade the library refuses (no key, no version) is answered too.
    auto Refused = HttpRequest("GET", PublicPort, "/api/v1/ws", {{"Upgrade", "websocket"}});
    ASSERT_EQ(Refused.Status, 400);
    EXPECT_EQ(ParseObject(Refused.Body)->getValue<std::string>("ErrorDescription"),
              "1029: This endpoint only supports WebSocket.");

    Poco::Net::HTTPClientSession S("127.0.0.1", static_cast<Poco::UInt16>(PublicPort));
    Poco::Net::HTTPRequest Req("GET", "/api/v1/ws", Poco::Net::HTTPMessage::HTTP_1_1);
    Poco::Net::HTTPResponse Resp;
    Poco::Net::WebSocket WS(S, Req, Resp);
    WS.setReceiveTimeout(Poco::Timespan(5, 0));
    char Buffer[256];
    int Flags = 0;
    int N = WS.receiveFrame(Buffer, sizeof(Buffer), Flags);
    EXPECT_EQ(Flags & Poco::Net::WebSocket::FRAME_OP_BITMASK, Poco::Net::WebSocket::FRAME_OP_CLOSE);
    EXPECT_GE(N, 2);
}

TEST_F(RestApi, ReloadRestartsTheServerWhichAnswersAgain) {
    auto R = SystemCommand(R"({"command":"reload","subsystems":["RESTAPI_ExtServer","daemon"]})");
    ASSERT_EQ(R.Status, 200) << R.Body;
    ASSERT_TRUE(Daemon->WaitForOutput("Reinitializing.", std::chrono::seconds(30))) << Daemon->Output();
    // The restart is complete once the public server has logged its endpoint a second time
    // (both servers logged theirs at start-up).
    auto StartLines = [] {
        return LinesContaining(Daemon->Output(), "Security has been disabled for APIs.").size();
    };
    Eventually([&] { return StartLines() >= 3; }, std::chrono::seconds(10));
    ASSERT_EQ(StartLines(), 3u) << Daemon->Output();
    ASSERT_TRUE(WaitForListener(PublicPort));
    EXPECT_EQ(HttpRequest("GET", PublicPort, "/api/v1/hello").Status, 200);
    auto Out = Daemon->Output();
    EXPECT_EQ(Out.find("Reload of"), std::string::npos) << "a reload failed";
}

// The same daemon behind TLS on both servers.
class RestApiTls : public ::testing::Test {
  protected:
    TempDir Dir{"zu_rest_tls"};
    Properties Props = BaseProperties(Dir.Path());
    TestCertificates Certs = MakeTestCertificates(Dir.Path());
    DaemonProcess Daemon;
    int PublicPort = std::stoi(Props["tarvelo.restapi.host.0.port"]);
    int InternalPort = std::stoi(Props["tarvelo.internal.restapi.host.0.port"]);

    void Start() {
        UseTls(Props, Certs);
        WriteProperties(Dir / "zu_greeter.properties", Props);
        Daemon.Start({}, {{"ZUGREETER_CONFIG", Dir.Path()}}, Dir.Path());
        ASSERT_TRUE(Daemon.WaitForOutput("System ID set to")) << Daemon.Output();
    }

    HttpReply Get(int Port, const std::string &Path) {
        HttpReply R;
        Eventually([&] { return (R = HttpsRequest(Certs.CA, "GET", Port, Path)).Status != 0; },
                   std::chrono::seconds(5));
        return R;
    }
};

TEST_F(RestApiTls, GreetingOverHttpsOnBothServers) {
    Start();
    for (int Port : {PublicPort, InternalPort}) {
        auto R = Get(Port, "/api/v1/hello");
        ASSERT_EQ(R.Status, 200) << Daemon.Output();
        EXPECT_NE(R.Body.find("\"response\":\"World!\""), std::string::npos);
    }
    EXPECT_EQ(HttpRequest("GET", PublicPort, "/api/v1/hello").Status, 0) << "no plain HTTP on a TLS port";
    auto Info = HttpsRequest(Certs.CA, "GET", InternalPort, "/api/v1/system?command=info",
                             {{"X-API-KEY", Tarvelo::Utils::ComputeHash(Props["tarvelo.system.uri.public"])},
                              {"X-INTERNAL-NAME", "peer"}});
    ASSERT_EQ(Info.Status, 200) << Info.Body;
    // One certificate file serves both servers: listed once.
    auto Certificates = ParseObject(Info.Body)->getArray("certificates");
    ASSERT_EQ(Certificates->size(), 1u) << Info.Body;
    EXPECT_EQ(Certificates->getObject(0)->getValue<std::string>("filename"), "server.pem");
    EXPECT_EQ(Daemon.Terminate(), 0);
    auto Out = Daemon.Output();
    EXPECT_NE(Out.find("Starting: 127.0.0.1:" + std::to_string(PublicPort) + " Keyfile:" + Certs.Key +
                       " CertFile: " + Certs.Cert),
              std::string::npos)
        << Out;
    EXPECT_NE(Out.find("Starting: 127.0.0.1:" + std::to_string(InternalPort) + ". Keyfile:" + Certs.Key),
              std::string::npos);
}

} // namespace
