// The inter-service REST client against small loopback servers, over HTTP and HTTPS.

#include <thread>

#include <gtest/gtest.h>

#include "Poco/JSON/Parser.h"

#include "LoopbackHttpServer.h"
#include "PeerTestSetup.h"
#include "framework/OpenAPIRequests.h"

using namespace zutest;
using authtest::App;
using authtest::RegisteredPeer;

namespace {

// Sends GET, PUT, POST and DELETE requests to in-process servers that record what reaches them. A
// test starts a server, registers its end point under this type, and then compares the returned
// status, the caller's JSON object and the recorded request. The client finds the server through
// the registry only, so registration has to come before the call. Servers are declared before
// their peers, so that a peer is withdrawn while its server still exists. A result of 504 stands
// for a call that brought no usable answer.
const std::string Type = "zutestpeer";
const std::string PeerKey = "peer-access-key";

LoopbackHttpServer::Reply Json(int Status, const std::string &Body) { return {Status, Body}; }

// A missing header gives a marker and not an empty string, so a header sent with an empty value is
// not taken for an absent one.
std::string Header(const LoopbackHttpServer::Request &R, const std::string &Name) {
    auto It = R.Headers.find(Name);
    return It == R.Headers.end() ? "<absent>" : It->second;
}

struct Requests : ::testing::Test {
    void SetUp() override { App(); }
};

// An unknown type ends the call before anything is sent: the answer stays null, and not even the
// debug line of a normal request is written.
TEST_F(Requests, NoRegisteredPeerGives504WithoutAnyLogLine) {
    ProcessLogCapture Logs;
    Poco::JSON::Object::Ptr Answer;
    EXPECT_EQ(Tarvelo::OpenAPIRequestGet("zunobody", "/api/v1/x", {}, 1000).Do(Answer), 504);
    EXPECT_EQ(Tarvelo::OpenAPIRequestDelete("zunobody", "/api/v1/x", {}, 1000).Do(), 504);
    EXPECT_TRUE(Answer.isNull());
    EXPECT_TRUE(Logs.Lines().empty()) << Logs.All();
}

TEST_F(Requests, InternalCredentialsOrBearerTokenNeverBoth) {
    LoopbackHttpServer Peer([](const auto &) { return Json(200, "{}"); });
    RegisteredPeer P(Type, Peer.EndPoint(), PeerKey);
    Poco::JSON::Object::Ptr Answer;

    // An empty token selects the internal credentials, which are the peer's registered key and the
    // application's public end point. The next call passes a token, which replaces both headers
    // with a bearer header.
    ASSERT_EQ(Tarvelo::OpenAPIRequestGet(Type, "/api/v1/a", {}, 5000).Do(Answer, ""), 200);
    ASSERT_EQ(Tarvelo::OpenAPIRequestGet(Type, "/api/v1/b", {}, 5000).Do(Answer, "user-token-1"), 200);
    auto Seen = Peer.Requests();
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Header(Seen[0], "X-API-KEY"), PeerKey);
    EXPECT_EQ(Header(Seen[0], "X-INTERNAL-NAME"), App().PublicEndPoint());
    EXPECT_EQ(Header(Seen[0], "Authorization"), "<absent>");
    EXPECT_EQ(Header(Seen[1], "Authorization"), "Bearer user-token-1");
    EXPECT_EQ(Header(Seen[1], "X-API-KEY"), "<absent>");
    EXPECT_EQ(Header(Seen[1], "X-INTERNAL-NAME"), "<absent>");
}

TEST_F(Requests, PathReplacesEndPointPathAndQueryKeepsOrderAndEncoding) {
    LoopbackHttpServer Peer([](const auto &) { return Json(200, "{}"); });
    // The registered end point has a path of its own, which must not show up in the request.
    RegisteredPeer P(Type, Peer.EndPoint() + "/ignored/base", PeerKey);
    ProcessLogCapture Logs;
    Poco::JSON::Object::Ptr Answer;
    ASSERT_EQ(
        Tarvelo::OpenAPIRequestGet(Type, "/api/v1/thing", {{"b", "two words"}, {"a", "x&y=z"}}, 5000).Do(Answer),
        200);
    auto Seen = Peer.Requests();
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Path, "/api/v1/thing");
    // The pairs stay in the order given, b before a. The space becomes %20, and & and = inside the
    // value become %26 and %3D, so the server does not split "x&y=z" into two parameters.
    EXPECT_EQ(Seen[0].PathAndQuery, "/api/v1/thing?b=two%20words&a=x%26y%3Dz");
    EXPECT_EQ(Seen[0].Query.at("a"), "x&y=z");
    // Without a logging text the debug line shows the whole URI.
    EXPECT_EQ(Logs.Containing(" " + Peer.EndPoint() + "/api/v1/thing?b=two%20words&a=x%26y%3Dz").size(), 1u)
        << Logs.All();
}

TEST_F(Requests, LoggingTextStandsInForTheURI) {
    LoopbackHttpServer Peer([](const auto &) { return Json(200, "{}"); });
    RegisteredPeer P(Type, Peer.EndPoint(), PeerKey);
    ProcessLogCapture Logs;
    Poco::JSON::Object::Ptr Answer;
    ASSERT_EQ(Tarvelo::OpenAPIRequestGet(Type, "/api/v1/check", {{"secret", "s3cr3t-value"}}, 5000,
                                         "/api/v1/check?secret=s3cr****alue")
                  .Do(Answer),
              200);
    auto Lines = Logs.Lines();
    // Exactly one line, so the real URI with its query cannot have been logged separately beside
    // the replacement text.
    ASSERT_EQ(Lines.size(), 1u) << Logs.All();
    EXPECT_EQ(Lines[0].Source, "REST-CALLER-GET");
    EXPECT_EQ(Lines[0].Priority, Poco::Message::PRIO_DEBUG);
    EXPECT_EQ(Lines[0].Text, " /api/v1/check?secret=s3cr****alue");
}

// How each method reads the reply of the peer.
struct ReplyCase {
    std::string Name;
    std::string Method;
    int PeerStatus;
    std::string PeerBody;
    // What Do() returns. It differs from PeerStatus in the two GET cases where a 200 comes without
    // a JSON object; these count as 504.
    int Expected;
    // Whether the caller's pointer refers to a new object afterwards; if not, it must still be the
    // one passed in.
    bool ObjectStored;
};
// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const ReplyCase &C, std::ostream *Out) { *Out << C.Name; }

class Replies : public ::testing::TestWithParam<ReplyCase> {
  protected:
    void SetUp() override { App(); }
};

// Sends the same path with each method; a name other than GET, PUT or POST ends in a DELETE.
// DELETE takes no answer object, so Answer is returned unchanged in that case.
int Call(const std::string &Method, Poco::JSON::Object::Ptr &Answer) {
    Poco::JSON::Object Body;
    Body.set("name", "x");
    if (Method == "GET")
        return Tarvelo::OpenAPIRequestGet(Type, "/api/v1/r", {}, 5000).Do(Answer);
    if (Method == "PUT")
        return Tarvelo::OpenAPIRequestPut(Type, "/api/v1/r", {}, Body, 5000).Do(Answer);
    if (Method == "POST")
        return Tarvelo::OpenAPIRequestPost(Type, "/api/v1/r", {}, Body, 5000).Do(Answer);
    return Tarvelo::OpenAPIRequestDelete(Type, "/api/v1/r", {}, 5000).Do();
}

TEST_P(Replies, StatusAndObject) {
    const auto &C = GetParam();
    LoopbackHttpServer Peer([&C](const auto &) { return Json(C.PeerStatus, C.PeerBody); });
    RegisteredPeer P(Type, Peer.EndPoint(), PeerKey);
    // Answer and Before share one object at first. Comparing the pointers afterwards shows whether
    // the call stored a new object, which comparing contents could not show for an empty one.
    Poco::JSON::Object::Ptr Before = new Poco::JSON::Object;
    auto Answer = Before;
    EXPECT_EQ(Call(C.Method, Answer), C.Expected);
    ASSERT_EQ(Peer.Requests().size(), 1u);
    EXPECT_EQ(Peer.Requests()[0].Method, C.Method);
    if (C.ObjectStored) {
        ASSERT_NE(Answer.get(), Before.get());
        EXPECT_EQ(Answer->getValue<std::string>("k"), "v");
    } else {
        EXPECT_EQ(Answer.get(), Before.get()) << "the caller's object must stay as it was";
    }
}

// The methods treat the body differently. GET stores an object only for a 200 and insists on
// getting one. PUT and POST store an object with an error status too, as with 400, and keep the
// peer's status when the body is empty or not JSON, as with 500. DELETE reports the status without
// regard to the body.
INSTANTIATE_TEST_SUITE_P(
    Methods, Replies,
    ::testing::Values(ReplyCase{"Get200Object", "GET", 200, R"({"k":"v"})", 200, true},
                      ReplyCase{"Get404LeavesObject", "GET", 404, R"({"k":"v"})", 404, false},
                      ReplyCase{"Get200NotJsonIs504", "GET", 200, "plain text", 504, false},
                      ReplyCase{"Get200ArrayIs504", "GET", 200, "[1]", 504, false},
                      ReplyCase{"Put400ObjectKept", "PUT", 400, R"({"k":"v"})", 400, true},
                      ReplyCase{"Put204EmptyIs204", "PUT", 204, "", 204, false},
                      ReplyCase{"Post201Object", "POST", 201, R"({"k":"v"})", 201, true},
                      ReplyCase{"Post500NotJsonKeepsStatus", "POST", 500, "<html>oops</html>", 500, false},
                      ReplyCase{"Post200EmptyIs200", "POST", 200, "", 200, false},
                      ReplyCase{"Delete204", "DELETE", 204, "", 204, false},
                      ReplyCase{"Delete200BodyNotRead", "DELETE", 200, "not json", 200, false}),
    [](const auto &Info) { return Info.param.Name; });

TEST_F(Requests, PutAndPostSendTheBodyAsCompactJson) {
    LoopbackHttpServer Peer([](const auto &) { return Json(200, "{}"); });
    RegisteredPeer P(Type, Peer.EndPoint(), PeerKey);
    Poco::JSON::Object Body;
    Body.set("b", 2);
    Body.set("a", "text");
    Poco::JSON::Object::Ptr Answer;
    ASSERT_EQ(Tarvelo::OpenAPIRequestPut(Type, "/api/v1/p", {}, Body, 5000).Do(Answer), 200);
    ASSERT_EQ(Tarvelo::OpenAPIRequestPost(Type, "/api/v1/p", {}, Body, 5000).Do(Answer, "tok"), 200);
    for (const auto &R : Peer.Requests()) {
        // The keys were set as b and then a, but they are sent sorted and without spaces. The
        // exact text matters because Content-Length is compared with its size below.
        EXPECT_EQ(R.Body, R"({"a":"text","b":2})");
        EXPECT_EQ(Header(R, "Content-Type"), "application/json");
        EXPECT_EQ(Header(R, "Content-Length"), std::to_string(R.Body.size()));
    }
}

TEST_F(Requests, OnlyTheFirstPeerOfTheTypeIsTriedEvenWhenDown) {
    LoopbackHttpServer Second([](const auto &) { return Json(200, "{}"); });
    // ":1" sorts before any other port, and nothing listens there.
    RegisteredPeer Down(Type, "http://127.0.0.1:1", PeerKey, 5001);
    // This peer works but comes second in end point order. Both calls must fail with 504 and leave
    // it without a request, since the client does not move on to another peer of the type.
    RegisteredPeer Up(Type, Second.EndPoint(), PeerKey, 5002);
    ProcessLogCapture Logs;
    Poco::JSON::Object::Ptr Answer;
    EXPECT_EQ(Tarvelo::OpenAPIRequestGet(Type, "/api/v1/x", {}, 2000).Do(Answer), 504);
    EXPECT_EQ(Tarvelo::OpenAPIRequestDelete(Type, "/api/v1/x", {}, 2000).Do(), 504);
    EXPECT_TRUE(Second.Requests().empty());
    // The two flags collect over all lines, because other lines may stand between the errors. The
    // source name tells which method wrote a line.
    bool GetError = false, DeleteError = false;
    for (const auto &L : Logs.Lines()) {
        GetError |= L.Source == "REST-CALLER-GET" && L.Priority == Poco::Message::PRIO_ERROR;
        DeleteError |= L.Source == "REST-CALLER-DELETE" && L.Priority == Poco::Message::PRIO_ERROR;
    }
    EXPECT_TRUE(GetError && DeleteError) << Logs.All();
}

// The last constructor argument is a time-out in milliseconds: 200 here, against a reply held back
// for 1500. The late answer must be reported as 504 and must not reach the caller's object.
TEST_F(Requests, PeerSlowerThanTheTimeOutIsUnreachable) {
    LoopbackHttpServer Peer([](const auto &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return Json(200, "{}");
    });
    RegisteredPeer P(Type, Peer.EndPoint(), PeerKey);
    Poco::JSON::Object::Ptr Answer;
    EXPECT_EQ(Tarvelo::OpenAPIRequestGet(Type, "/api/v1/slow", {}, 200).Do(Answer), 504);
    EXPECT_TRUE(Answer.isNull());
}

// HTTPS peers: the certificate must chain to the configured CA and name the host called.
struct TlsCase {
    std::string Name;
    bool TrustedCA;
    // The address the server listens on, which is also the host that the certificate has to name.
    std::string Address;
    int Expected;
};
// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const TlsCase &C, std::ostream *Out) { *Out << C.Name; }

class Tls : public ::testing::TestWithParam<TlsCase> {
  protected:
    void SetUp() override { App(); }
};

TEST_P(Tls, Verification) {
    const auto &C = GetParam();
    static TempDir OtherDir("zu_auth_othercerts");
    // Signed by a different CA, whose file the application is not told about. The pair is static
    // so that the cases share it, and its directory is declared first because the files are
    // written there.
    static auto Untrusted = MakeTestCertificates(OtherDir.Path());
    const auto &Certs = C.TrustedCA ? authtest::TrustedCerts() : Untrusted;
    LoopbackHttpServer Peer([](const auto &) { return Json(200, R"({"k":"v"})"); }, Certs.Cert, Certs.Key,
                            C.Address);
    RegisteredPeer P(Type, Peer.EndPoint(), PeerKey);
    Poco::JSON::Object::Ptr Answer;
    EXPECT_EQ(Tarvelo::OpenAPIRequestGet(Type, "/api/v1/tls", {}, 5000).Do(Answer), C.Expected);
    // On a failed verification the connection ends during the handshake, so the server must not
    // have seen any HTTP request, and with it no access key.
    EXPECT_EQ(Peer.Requests().size(), C.Expected == 200 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Peers, Tls,
                         ::testing::Values(TlsCase{"TrustedCertificateForTheHost", true, "127.0.0.1", 200},
                                           TlsCase{"CertificateFromUnknownCA", false, "127.0.0.1", 504},
                                           // The certificate names localhost and 127.0.0.1 only.
                                           TlsCase{"CertificateForAnotherHost", true, "127.0.0.2", 504}),
                         [](const auto &Info) { return Info.param.Name; });

// Only the scheme is unusual; host and port are those of a plain HTTP server. The 200 shows that
// TLS is not used for "ws" and that the scheme does not stop the call.
TEST_F(Requests, PlainHttpPeerWithAnyOtherScheme) {
    LoopbackHttpServer Peer([](const auto &) { return Json(200, "{}"); });
    RegisteredPeer P(Type, "ws://127.0.0.1:" + std::to_string(Peer.Port()), PeerKey);
    Poco::JSON::Object::Ptr Answer;
    EXPECT_EQ(Tarvelo::OpenAPIRequestGet(Type, "/api/v1/ws", {}, 5000).Do(Answer), 200);
}

} // namespace
