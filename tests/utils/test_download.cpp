// wgets and wgetfile against HTTPS servers on loopback: the server certificate must
// chain to a trusted CA and name the host, and only a 200 reply is a success.

#include <gtest/gtest.h>

#include "Poco/File.h"
#include "Poco/Net/AcceptCertificateHandler.h"
#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/Net/SSLManager.h"
#include "Poco/URI.h"

#include "LoopbackHttpsServer.h"
#include "TestSupport.h"
#include "framework/utils.h"

using namespace zutest;
using namespace Tarvelo;

namespace {

// The length is passed because the text starts with a zero byte: built from the bare literal, the
// string would be empty. The ten bytes also hold a CR LF pair and a second zero, so text
// conversion or C string handling anywhere on the way would show.
const std::string kBinaryBody("\x00\x01\xff\r\n\x00tail", 10);

// One directory, two certificate sets and one running server are shared by the whole suite. The
// server's request log therefore grows from test to test, and a test may look only at its last
// entry, right after its own request.
class Download : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Dir = new TempDir("zu_utils_dl");
        Poco::File(Dir->Path() + "/trusted").createDirectory();
        Poco::File(Dir->Path() + "/other").createDirectory();
        // Two unrelated sets, each in its own directory so that their files cannot overwrite each
        // other. The server presents the first; the second is there for its CA, which did not sign
        // the server's certificate.
        Certs = new TestCertificates(MakeTestCertificates(Dir->Path() + "/trusted"));
        OtherCerts = new TestCertificates(MakeTestCertificates(Dir->Path() + "/other"));
        // The keys are full request targets, query included. "/doc?x=1" and "/doc" answer with
        // different bodies, so a body tells which target was really sent.
        Server = new LoopbackHttpsServer(Certs->Cert, Certs->Key,
                                         {{"/schema.json", {200, "{\"schema\":1}"}},
                                          {"/doc?x=1", {200, "with query"}},
                                          {"/doc", {200, "path only"}},
                                          {"/blob", {200, kBinaryBody}},
                                          {"/moved", {302, "elsewhere"}},
                                          {"/broken", {500, "server error"}}});
    }
    static void TearDownTestSuite() {
        // Reverse order of the set-up: the server ends before the certificates it was started
        // with, and the directory goes last.
        delete Server;
        delete OtherCerts;
        delete Certs;
        delete Dir;
    }

    static TempDir *Dir;
    static TestCertificates *Certs, *OtherCerts;
    static LoopbackHttpsServer *Server;
};
TempDir *Download::Dir = nullptr;
TestCertificates *Download::Certs = nullptr;
TestCertificates *Download::OtherCerts = nullptr;
LoopbackHttpsServer *Download::Server = nullptr;

TEST_F(Download, TrustedServerWith200GivesTheBody) {
    std::string Body;
    ASSERT_TRUE(Utils::wgets(Server->Url("/schema.json"), Body, Certs->CA));
    EXPECT_EQ(Body, "{\"schema\":1}");

    // The query is part of the request.
    ASSERT_TRUE(Utils::wgets(Server->Url("/doc?x=1"), Body, Certs->CA));
    EXPECT_EQ(Body, "with query");
    EXPECT_EQ(Server->Requests().back(), "/doc?x=1");
}

TEST_F(Download, ConnectionIsTlsWhateverTheScheme) {
    std::string Body;
    // The URL says http, but the port speaks TLS, so a client that followed the scheme would send
    // plain text and get no usable reply.
    ASSERT_TRUE(
        Utils::wgets("http://127.0.0.1:" + std::to_string(Server->Port()) + "/schema.json", Body, Certs->CA));
    EXPECT_EQ(Body, "{\"schema\":1}");
}

TEST_F(Download, StatusOtherThan200FailsAndLeavesOutputsAlone) {
    // "/missing" has no entry in the server's table, and the 302 counts as a failure like the
    // others.
    for (const std::string Target : {"/missing", "/moved", "/broken"}) {
        SCOPED_TRACE(Target);
        std::string Body = "untouched";
        EXPECT_FALSE(Utils::wgets(Server->Url(Target), Body, Certs->CA));
        EXPECT_EQ(Body, "untouched");

        // No other test uses this name, so a file found here would have been created by one of the
        // failed downloads.
        const std::string File = Dir->Path() + "/failed.out";
        EXPECT_FALSE(Utils::wgetfile(Poco::URI(Server->Url(Target)), File, Certs->CA));
        EXPECT_FALSE(FileExists(File));
    }
}

TEST_F(Download, UntrustedCertificateIsRefused) {
    std::string Body = "untouched";
    // Neither the system CAs nor an unrelated CA vouch for the test server.
    EXPECT_FALSE(Utils::wgets(Server->Url("/schema.json"), Body));
    EXPECT_FALSE(Utils::wgets(Server->Url("/schema.json"), Body, OtherCerts->CA));
    const std::string File = Dir->Path() + "/untrusted.out";
    EXPECT_FALSE(Utils::wgetfile(Poco::URI(Server->Url("/blob")), File));
    EXPECT_FALSE(Utils::wgetfile(Poco::URI(Server->Url("/blob")), File, OtherCerts->CA));
    EXPECT_EQ(Body, "untouched");
    EXPECT_FALSE(FileExists(File));
}

TEST_F(Download, ProcessWideAcceptingHandlerDoesNotWeakenTheCheck) {
    // Another part of the process may install lenient defaults for its own clients.
    Poco::Net::Context::Ptr Lenient = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "",
                                                             Poco::Net::Context::VERIFY_RELAXED);
    // This replaces the client defaults of the whole process and is not undone, so tests that run
    // later in this process see it too.
    Poco::Net::SSLManager::instance().initializeClient(nullptr, new Poco::Net::AcceptCertificateHandler(false),
                                                       Lenient);
    std::string Body;
    EXPECT_FALSE(Utils::wgets(Server->Url("/schema.json"), Body));
    // The same request succeeds once the right CA is given, so the refusal before it came from the
    // trust check and not from a dead server.
    EXPECT_TRUE(Utils::wgets(Server->Url("/schema.json"), Body, Certs->CA));
}

TEST_F(Download, CertificateForAnotherHostIsRefused) {
    // The same certificate served on 127.0.0.2, which it does not name.
    LoopbackHttpsServer Elsewhere(Certs->Cert, Certs->Key, {{"/schema.json", {200, "x"}}}, "127.0.0.2");

    // The server answers a client that skips verification...
    Poco::Net::Context::Ptr NoCheck = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "",
                                                             Poco::Net::Context::VERIFY_NONE);
    Poco::Net::HTTPSClientSession Session("127.0.0.2", Elsewhere.Port(), NoCheck);
    Poco::Net::HTTPRequest Request(Poco::Net::HTTPRequest::HTTP_GET, "/schema.json");
    Session.sendRequest(Request);
    Poco::Net::HTTPResponse Response;
    Session.receiveResponse(Response);
    // Without this proof that the server is up and answering, the refusals below could just as
    // well be failed connections.
    ASSERT_EQ(Response.getStatus(), Poco::Net::HTTPResponse::HTTP_OK);

    // ...but not the downloads, although its CA is trusted.
    std::string Body = "untouched";
    EXPECT_FALSE(Utils::wgets(Elsewhere.Url("/schema.json"), Body, Certs->CA));
    EXPECT_FALSE(
        Utils::wgetfile(Poco::URI(Elsewhere.Url("/schema.json")), Dir->Path() + "/elsewhere.out", Certs->CA));
    EXPECT_EQ(Body, "untouched");
}

TEST_F(Download, WgetfileWritesTheBodyAndSendsOnlyThePath) {
    const std::string File = Dir->Path() + "/blob.out";
    // These 42 characters are longer than the 10-byte body, so a file that was overwritten without
    // being truncated would keep a visible tail.
    WriteFile(File, "older and longer content than the download");
    ASSERT_TRUE(Utils::wgetfile(Poco::URI(Server->Url("/blob")), File, Certs->CA));
    EXPECT_EQ(ReadFile(File), kBinaryBody);

    ASSERT_TRUE(Utils::wgetfile(Poco::URI(Server->Url("/doc?x=1")), File, Certs->CA));
    // Unlike wgets, wgetfile drops the query: "/doc?x=1" arrives as "/doc" and brings the other
    // body.
    EXPECT_EQ(Server->Requests().back(), "/doc");
    EXPECT_EQ(ReadFile(File), "path only");
}

TEST_F(Download, UnusableTargetsFail) {
    std::string Body = "untouched";
    EXPECT_FALSE(Utils::wgets("https://127.0.0.1:" + std::to_string(FreePort()) + "/", Body, Certs->CA));
    // A port that is not a number makes the URL unparsable. The caller must get false here, not an
    // exception from the parser.
    EXPECT_FALSE(Utils::wgets("https://127.0.0.1:notaport/", Body, Certs->CA));
    EXPECT_EQ(Body, "untouched");
    // The server would answer this request with 200; the failure comes from the output file, whose
    // directory does not exist.
    EXPECT_FALSE(Utils::wgetfile(Poco::URI(Server->Url("/blob")), Dir->Path() + "/no/such/dir/file", Certs->CA));
}

} // namespace
