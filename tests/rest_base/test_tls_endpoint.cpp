// Listening endpoints: plain and TLS server sockets built from the endpoint record,
// handshakes against them with a Poco client, and the certificate log block.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <openssl/ssl.h>

#include "Poco/Net/AcceptCertificateHandler.h"
#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/Net/HTTPServer.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerResponse.h"
#include "Poco/Net/RejectCertificateHandler.h"
#include "Poco/Net/SSLException.h"
#include "Poco/StreamCopier.h"

#include "LogCapture.h"
#include "TestSupport.h"
#include "framework/SubSystemServer.h"

using namespace zutest;
using Poco::Net::Context;
using Tarvelo::PropertiesFileServerEntry;

namespace {

// One listening endpoint as a test wants it. The default for Port calls FreePort() once for each
// object, so endpoints made in a loop do not share a port, and E.Port is the number the client
// must use. Tests change the fields first and call Entry() afterwards.
struct Endpoint {
    std::string Address = "127.0.0.1";
    int Port = FreePort();
    std::string Key, Cert, RootCA, Issuer, ClientCas, Cas, Password;
    Context::VerificationMode Mode = Context::VERIFY_RELAXED;

    // Builds a new record from the current fields on every call, so a change made after one call
    // shows up only in the next. The paths are all plain strings and the key stands before the
    // certificate: the compiler would not notice two of them swapped.
    [[nodiscard]] PropertiesFileServerEntry Entry() const {
        return PropertiesFileServerEntry(Address, static_cast<uint32_t>(Port), Key, Cert, RootCA, Issuer,
                                         ClientCas, Cas, Password, "test", Mode, 64);
    }
};

// The body "ok" is what the tests compare with. HttpsGet returns either this body or a text
// starting with "failed: ", so equality proves a complete exchange and not just an open port.
class OkHandler : public Poco::Net::HTTPRequestHandler {
    void handleRequest(Poco::Net::HTTPServerRequest &, Poco::Net::HTTPServerResponse &Response) override {
        Response.setContentType("text/plain");
        Response.send() << "ok";
    }
};
class OkFactory : public Poco::Net::HTTPRequestHandlerFactory {
    Poco::Net::HTTPRequestHandler *createRequestHandler(const Poco::Net::HTTPServerRequest &) override {
        // The server deletes the handler after the request, so each call has to return a new
        // object.
        return new OkHandler;
    }
};

// An HTTP server over the socket the endpoint built, stopped at the end of the test.
class RunningServer {
  public:
    // A Poco socket is a handle: the copy taken here shares the listening socket and TLS context
    // with the caller's. The server takes over the factory and the parameters and frees them
    // itself.
    explicit RunningServer(const Poco::Net::ServerSocket &Socket)
        : Server_(new OkFactory, Socket, new Poco::Net::HTTPServerParams) {
        Server_.start();
    }
    // The argument true also ends connections that are still open, so a kept-alive client does not
    // outlive the test.
    ~RunningServer() { Server_.stopAll(true); }

  private:
    Poco::Net::HTTPServer Server_;
};

// GET over TLS; the body on success, the exception text on failure.
std::string HttpsGet(int Port, const std::string &CAFile, const std::string &ClientCert = "",
                     const std::string &ClientKey = "") {
    Context::Params P;
    P.caLocation = CAFile;
    P.verificationMode = Context::VERIFY_RELAXED;
    // Only CAFile counts as trusted. With the system's authorities loaded as well, the result
    // would depend on the machine.
    P.loadDefaultCAs = false;
    P.certificateFile = ClientCert;
    P.privateKeyFile = ClientKey;
    // Made outside the try block on purpose of the result: a CA, certificate or key file that does
    // not load throws into the test instead of coming back as a "failed: " text, which a test may
    // expect from the server.
    Context::Ptr Ctx = new Context(Context::TLS_CLIENT_USE, P);
    // A server certificate that does not verify ends the handshake, so "ok" also says that the
    // chain led to CAFile.
    Ctx->setInvalidCertificateHandler(new Poco::Net::RejectCertificateHandler(false));
    try {
        Poco::Net::HTTPSClientSession S("127.0.0.1", static_cast<Poco::UInt16>(Port), Ctx);
        S.setTimeout(Poco::Timespan(10, 0));
        Poco::Net::HTTPRequest Req(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
        S.sendRequest(Req);
        Poco::Net::HTTPResponse Resp;
        std::string Body;
        Poco::StreamCopier::copyToString(S.receiveResponse(Resp), Body);
        return Body;
    } catch (const Poco::Exception &E) {
        return "failed: " + E.displayText();
    }
}

class TlsEndpoint : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Dir_ = std::make_unique<TempDir>("zu_tls");
        Certs_ = MakeTestCertificates(Dir_->Path(), "pw-Xq7!secret");
        // A client certificate from the same authority, for the strict mode. The server's extended
        // verification matches it against the client's address, hence the address in its names.
        auto R = RunCommand(
            "(cd '" + Dir_->Path() +
            "' && openssl req -newkey rsa:2048 -nodes -keyout client.key -out client.csr "
            "-subj '/CN=test client' && printf 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=clientAuth\\n' > client.ext && "
            "openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
            "-out client.pem -days 2 -extfile client.ext && cat ca.pem server.pem client.pem > three.pem)");
        ASSERT_EQ(R.ExitCode, 0) << R.Output;
        // A chain root -> intermediate -> leaf, the leaf in a "full chain" file with its
        // intermediate; and server certificates that expired or are not valid yet.
        R = RunCommand(
            "(cd '" + Dir_->Path() +
            "' && printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=critical,keyCertSign,cRLSign\\n' > "
            "inter.ext && openssl req -newkey rsa:2048 -nodes -keyout inter.key -out inter.csr "
            "-subj '/CN=Test Intermediate CA' && openssl x509 -req -in inter.csr -CA ca.pem -CAkey ca.key "
            "-CAcreateserial -out inter.pem -days 2 -extfile inter.ext && openssl x509 -req -in server.csr "
            "-CA inter.pem -CAkey inter.key -CAcreateserial -out leaf.pem -days 2 -extfile san.ext && "
            "cat leaf.pem inter.pem > fullchain.pem)");
        ASSERT_EQ(R.ExitCode, 0) << R.Output;
        MakeCertificateValidBetween(Certs_, "expired.pem", "20200101000000Z", "20200102000000Z");
        MakeCertificateValidBetween(Certs_, "future.pem", "20990101000000Z", "20990102000000Z");
    }
    static void TearDownTestSuite() { Dir_.reset(); }

    static std::string File(const std::string &Name) { return *Dir_ / Name; }
    // The smallest endpoint that serves TLS: certificate, key and root CA in relaxed mode. Issuer,
    // ClientCas, Cas and Password stay empty, and the tests fill in or clear just what they are
    // about.
    Endpoint ServerEndpoint() const {
        Endpoint E;
        E.Cert = Certs_.Cert;
        E.Key = Certs_.Key;
        E.RootCA = Certs_.CA;
        return E;
    }

    static inline std::unique_ptr<TempDir> Dir_;
    static inline TestCertificates Certs_;
    // Unlike the static directory and certificates above, this belongs to one test, as GoogleTest
    // builds a new fixture object for each. Tests that count lines or read Lines[0] depend on
    // seeing their own output only.
    LogCapture Log{"TEST-TLS-ENDPOINT"};
};

// The server certificate is signed directly by the CA the client trusts. The client can therefore
// verify it even when the server sends no CA certificate, and both rounds must give "ok".
TEST_F(TlsEndpoint, HandshakeSucceedsWithAndWithoutRootCA) {
    for (bool WithRoot : {true, false}) {
        SCOPED_TRACE(WithRoot ? "rootca set" : "rootca empty");
        auto E = ServerEndpoint();
        if (!WithRoot)
            E.RootCA.clear();
        RunningServer Server(E.Entry().CreateSecureSocket(Log.Logger()));
        EXPECT_EQ(HttpsGet(E.Port, Certs_.CA), "ok");
    }
}

// The certificates a client receives in the handshake, counted in openssl s_client's listing.
int ServedCertificates(int Port) {
    // The echo closes the client's input so that it ends after the handshake, and the timeout
    // bounds a server that does not answer. With no connection grep counts 0, so the function
    // returns 0, a value none of the cases expects.
    auto R = RunCommand("echo | timeout 10 openssl s_client -connect 127.0.0.1:" + std::to_string(Port) +
                        " -showcerts 2>/dev/null | grep -c 'BEGIN CERTIFICATE'");
    return std::atoi(R.Output.c_str());
}

// The chain sent to clients: the configured root CA, or else the one the CA location leads to,
// found when the socket is made rather than searched for at every handshake.
TEST_F(TlsEndpoint, ServesTheChainFoundOnceInTheCAStore) {
    struct Case {
        const char *What;
        bool WithRoot, WithCaLocation;
        int Served;
    };
    // Served counts the server's own certificate as well: 2 is that one plus the CA, 1 is that one
    // alone.
    for (const auto &C : {Case{"root ca set", true, false, 2}, Case{"ca location only", false, true, 2},
                          Case{"neither", false, false, 1}}) {
        SCOPED_TRACE(C.What);
        auto E = ServerEndpoint();
        if (!C.WithRoot)
            E.RootCA.clear();
        if (C.WithCaLocation)
            E.Cas = Certs_.CA;
        auto Socket = E.Entry().CreateSecureSocket(Log.Logger());
        STACK_OF(X509) *Chain = nullptr;
        SSL_CTX *Ctx = Socket.context()->sslContext();
        // OpenSSL puts a chain together during the handshake only when neither of these two lists
        // exists. The check holds for the "neither" case too: there a list has to exist, yet one
        // certificate is served, so it adds nothing. Both calls lend their pointer, so nothing is
        // freed here.
        SSL_CTX_get0_chain_certs(Ctx, &Chain);
        STACK_OF(X509) *Extra = nullptr;
        SSL_CTX_get_extra_chain_certs_only(Ctx, &Extra);
        EXPECT_TRUE(Chain != nullptr || Extra != nullptr) << "the chain would be built per handshake";
        RunningServer Server(Socket);
        EXPECT_EQ(ServedCertificates(E.Port), C.Served);
        if (C.WithRoot || C.WithCaLocation)
            EXPECT_EQ(HttpsGet(E.Port, Certs_.CA), "ok");
    }
}

// A certificate file with the leaf and then its intermediate, and the root as rootca: the
// client receives leaf, intermediate and root in that order, and one that trusts only the root
// verifies the server.
TEST_F(TlsEndpoint, FullChainFileIsSentInOrderBeforeTheRoot) {
    auto E = ServerEndpoint();
    E.Cert = File("fullchain.pem");
    RunningServer Server(E.Entry().CreateSecureSocket(Log.Logger()));
    auto R = RunCommand("echo | timeout 10 openssl s_client -connect 127.0.0.1:" + std::to_string(E.Port) +
                        " -CAfile '" + Certs_.CA + "' -verify_return_error -showcerts 2>&1");
    EXPECT_NE(R.Output.find("Verify return code: 0 (ok)"), std::string::npos) << R.Output;
    const auto Leaf = R.Output.find(" 0 s:CN = localhost");
    const auto Inter = R.Output.find(" 1 s:CN = Test Intermediate CA");
    const auto Root = R.Output.find(" 2 s:CN = Test Root CA");
    EXPECT_NE(Leaf, std::string::npos) << R.Output;
    EXPECT_NE(Inter, std::string::npos) << R.Output;
    EXPECT_NE(Root, std::string::npos) << R.Output;
    EXPECT_EQ(ServedCertificates(E.Port), 3);
    EXPECT_EQ(HttpsGet(E.Port, Certs_.CA), "ok");
    auto Curl = RunCommand("curl -sS --max-time 10 --cacert '" + Certs_.CA +
                           "' https://127.0.0.1:" + std::to_string(E.Port) + "/ 2>&1");
    EXPECT_EQ(Curl.ExitCode, 0) << Curl.Output;
    EXPECT_EQ(Curl.Output, "ok");
}

// Strict mode with a client CA file that is not there would fail every handshake: the
// endpoint is refused, naming the setting and the path.
TEST_F(TlsEndpoint, StrictModeWithAMissingClientCasFileRefusesToStart) {
    auto E = ServerEndpoint();
    E.Mode = Context::VERIFY_STRICT;
    E.Issuer = Certs_.CA;
    E.ClientCas = File("no-such-cas.pem");
    try {
        (void)E.Entry().CreateSecureSocket(Log.Logger());
        FAIL() << "the endpoint started";
    } catch (const Poco::Net::SSLContextException &X) {
        EXPECT_NE(X.message().find("clientcas " + File("no-such-cas.pem") + ": does not exist"), std::string::npos)
            << X.message();
    }
}

// An expired or not yet valid certificate is told at start with its setting and dates.
TEST_F(TlsEndpoint, CertificateOutOfDateIsWarnedOfNamingTheSetting) {
    struct Case {
        std::string Cert, Words, From, To;
    };
    for (const auto &C : {Case{"expired.pem", "has expired", "Wed, 01 Jan 2020", "Thu, 02 Jan 2020"},
                          Case{"future.pem", "is not valid yet", "Thu, 01 Jan 2099", "Fri, 02 Jan 2099"},
                          Case{"server.pem", "", "", ""}}) {
        SCOPED_TRACE(C.Cert);
        Log.Clear();
        auto E = ServerEndpoint();
        E.Cert = File(C.Cert);
        E.Entry().WarnOfCertificatesOutOfDate(Log.Logger(), "tarvelo.restapi.host.0.");
        auto Lines = Log.Lines();
        if (C.Words.empty()) {
            EXPECT_TRUE(Lines.empty()) << Log.All();
            continue;
        }
        ASSERT_EQ(Lines.size(), 1u) << Log.All();
        EXPECT_EQ(Lines[0].Priority, Poco::Message::PRIO_WARNING);
        for (const auto &Piece :
             {std::string("tarvelo.restapi.host.0.cert: "), C.Words, C.From, C.To, File(C.Cert)})
            EXPECT_NE(Lines[0].Text.find(Piece), std::string::npos) << Piece << "\n" << Lines[0].Text;
    }
}

TEST_F(TlsEndpoint, StrictModeRequiresAClientCertificate) {
    auto E = ServerEndpoint();
    E.Mode = Context::VERIFY_STRICT;
    E.Issuer = Certs_.CA;
    E.ClientCas = Certs_.CA;
    RunningServer Server(E.Entry().CreateSecureSocket(Log.Logger()));
    // Searching backwards from position 0 can match only at the start, so this means "begins with
    // failed". Under TLS 1.3 a client may learn of the refusal only when it reads the response;
    // HttpsGet catches the exception at either point.
    EXPECT_NE(HttpsGet(E.Port, Certs_.CA).rfind("failed: ", 0), std::string::npos);
    EXPECT_EQ(HttpsGet(E.Port, Certs_.CA, File("client.pem"), File("client.key")), "ok");
    EXPECT_FALSE(Log.Has("In strict mode"));
}

// Issuer and ClientCas are both left empty, and both are reported before the exception, issuer
// first. More lines may follow, hence "at least two". The texts are compared whole, so a change of
// wording in the server has to be made here too.
TEST_F(TlsEndpoint, StrictModeWithoutIssuerLogsFatalAndRefusesToStart) {
    auto E = ServerEndpoint();
    E.Mode = Context::VERIFY_STRICT;
    EXPECT_THROW((void)E.Entry().CreateSecureSocket(Log.Logger()), Poco::Exception);
    auto Lines = Log.Lines();
    ASSERT_GE(Lines.size(), 2u);
    EXPECT_EQ(Lines[0].Text, "In strict mode, you must supply ans issuer certificate");
    EXPECT_EQ(Lines[0].Priority, Poco::Message::PRIO_FATAL);
    EXPECT_EQ(Lines[1].Text, "In strict mode, client cas must be supplied");
}

// The CA's key is a valid key that loads without trouble, but it does not belong to the server
// certificate. That separates this case from a file that cannot be read.
TEST_F(TlsEndpoint, MismatchedKeyLogsFatalAndRefusesToStart) {
    auto E = ServerEndpoint();
    E.Key = Certs_.CAKey;
    EXPECT_THROW((void)E.Entry().CreateSecureSocket(Log.Logger()), Poco::Net::SSLContextException);
    auto Lines = Log.Lines();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].Text, "Wrong Certificate(" + Certs_.Cert + ") for Key(" + Certs_.CAKey + ")");
    EXPECT_EQ(Lines[0].Priority, Poco::Message::PRIO_FATAL);
}

// Without a certificate no cipher of the endpoint's list works: neither one may be missing.
TEST_F(TlsEndpoint, CertificateAndKeyMustComeTogether) {
    struct Case {
        const char *What;
        bool DropKey, DropCert;
    };
    for (const auto &C :
         {Case{"no key", true, false}, Case{"no certificate", false, true}, Case{"neither", true, true}}) {
        auto E = ServerEndpoint();
        if (C.DropKey)
            E.Key.clear();
        if (C.DropCert)
            E.Cert.clear();
        // The refusal is expected while the socket is being made, before any client connects.
        EXPECT_THROW((void)E.Entry().CreateSecureSocket(Log.Logger()), Poco::Net::SSLContextException)
            << C.What;
    }
}

TEST_F(TlsEndpoint, EncryptedKeyIsUnlockedThroughThePassphraseHandler) {
    auto E = ServerEndpoint();
    E.Key = Certs_.EncryptedKey;
    E.Password = Certs_.Password;
    RunningServer Server(E.Entry().CreateSecureSocket(Log.Logger()));
    EXPECT_EQ(HttpsGet(E.Port, Certs_.CA), "ok");
    // Shows that the key was opened through the handler, not by some other way, while the next
    // check keeps the password itself out of the log.
    EXPECT_TRUE(Log.Has("Returning key passphrase.")) << Log.All();
    EXPECT_FALSE(Log.Has(Certs_.Password));
}

TEST_F(TlsEndpoint, WrongKeyPasswordRefusesToStart) {
    auto E = ServerEndpoint();
    E.Key = Certs_.EncryptedKey;
    E.Password = "not-the-password";
    try {
        (void)E.Entry().CreateSecureSocket(Log.Logger());
        // FAIL() returns from the test at once. A plain failure would go on to the log check,
        // which says nothing once the key was accepted.
        FAIL() << "a key that does not load must refuse the endpoint";
    } catch (const Poco::Exception &X) {
        // The message has to name the key file and hint at the password, but must not repeat the
        // one that was tried.
        EXPECT_NE(X.displayText().find(Certs_.EncryptedKey + " (the key is encrypted: key.password may be wrong "
                                                             "or missing)"),
                  std::string::npos)
            << X.displayText();
        EXPECT_EQ(X.displayText().find("not-the-password"), std::string::npos);
    }
    EXPECT_FALSE(Log.Has("not-the-password"));
}

// Needs no certificates, since CreateSocket makes the plain variant. A host name is refused even
// when it could be resolved, as "localhost" shows, and "*" stands for all interfaces.
TEST_F(TlsEndpoint, ListenAddressIsNumericOrWildcard) {
    Endpoint E;
    E.Address = "localhost";
    EXPECT_THROW((void)E.Entry().CreateSocket(Log.Logger()), Poco::Exception);
    E.Address = "*";
    auto Socket = E.Entry().CreateSocket(Log.Logger());
    EXPECT_TRUE(Socket.address().host().isWildcard());
    EXPECT_EQ(Socket.address().port(), E.Port);
    E.Address = "127.0.0.1";
    E.Port = FreePort();
    EXPECT_EQ(E.Entry().CreateSocket(Log.Logger()).address().toString(), "127.0.0.1:" + std::to_string(E.Port));
}

// The 29 lines of one certificate: rules of 93 characters, colons in column 18.
void ExpectCertificateBlock(const std::vector<std::string> &L, size_t At, const std::string &SubjectCN,
                            const std::string &IssuerCN) {
    const std::string Double(93, '='), Single(93, '-');
    // A failed assertion leaves only this helper, not the test that called it. It keeps the
    // indexes below, up to At + 28, inside the vector.
    ASSERT_GE(L.size(), At + 29);
    EXPECT_EQ(L[At], Double);
    EXPECT_EQ(L[At + 1].rfind(">          Issuer: ", 0), 0u) << L[At + 1];
    EXPECT_EQ(L[At + 2], Single);
    EXPECT_EQ(L[At + 3], ">     Common Name: " + IssuerCN);
    EXPECT_EQ(L[At + 9], ">           Email: ");
    EXPECT_EQ(L[At + 11], Single);
    EXPECT_EQ(L[At + 12].rfind(">         Subject: ", 0), 0u) << L[At + 12];
    EXPECT_EQ(L[At + 13], Single);
    EXPECT_EQ(L[At + 14], ">     Common Name: " + SubjectCN);
    EXPECT_EQ(L[At + 22], Single);
    EXPECT_EQ(L[At + 23].rfind(">  Signature Algo: sha256WithRSAEncryption", 0), 0u) << L[At + 23];
    // The dates change with each run, so only the length and the " GMT" ending are compared; the
    // sample merely supplies the length.
    EXPECT_EQ(L[At + 24].size(), std::string(">      Valid from: Sat, 19 Dec 2026 15:48:20 GMT").size());
    EXPECT_EQ(L[At + 24].substr(L[At + 24].size() - 4), " GMT");
    EXPECT_EQ(L[At + 26], ">         Version: 3");
    EXPECT_EQ(L[At + 28], Double);
    // Rules start with '-' or '=' and are skipped. The first colon counts, so later ones in a
    // value or a time do no harm. Example: '>', 5 blanks and the 11 letters of "Common Name" fill
    // positions 0 to 16, which puts the colon at 17.
    for (size_t I = At + 1; I < At + 28; ++I)
        if (L[I][0] == '>')
            EXPECT_EQ(L[I].find(':'), 17u) << L[I];
}

TEST_F(TlsEndpoint, LogCertWritesTheBoxedCertificateBlocks) {
    auto E = ServerEndpoint();
    E.Issuer = Certs_.CA;
    E.ClientCas = File("three.pem");
    E.Entry().LogCert(Log.Logger());
    // The expected total is 33 * 2 + 4 + 93 + 1 = 164 lines. The server section takes 0 to 32, the
    // issuer section 33 to 65, the client CA heading 66 to 69, and the entries start at 70.
    auto L = Log.Texts();
    const std::string Double(93, '=');
    // Certificate: 2 rules, title, block, rule.
    ASSERT_EQ(L.size(), (3 + 29 + 1) * 2 + 4 + 3 * (2 + 29) + 1);
    EXPECT_EQ(L[0], Double);
    EXPECT_EQ(L[1], Double);
    EXPECT_EQ(L[2], "Certificate Filename: " + Certs_.Cert);
    ExpectCertificateBlock(L, 3, "localhost", "Test Root CA");
    EXPECT_EQ(L[32], Double);
    EXPECT_EQ(L[35], "Issues Certificate Filename: " + Certs_.CA);
    ExpectCertificateBlock(L, 36, "Test Root CA", "Test Root CA");
    EXPECT_EQ(L[68], "Client CAs Filename: " + File("three.pem"));
    EXPECT_EQ(L[69], Double);
    size_t At = 70;
    for (const char *Subject : {"Test Root CA", "localhost", "test client"}) {
        EXPECT_EQ(L[At], " Index: " + std::to_string(At == 70 ? 1 : At == 101 ? 2 : 3));
        EXPECT_EQ(L[At + 1], Double);
        ExpectCertificateBlock(L, At + 2, Subject, "Test Root CA");
        // An entry is an index line, a rule and the 29 lines of the block. The three start at 70,
        // 101 and 132, and the closing rule lands on 163, the last line.
        At += 31;
    }
    EXPECT_EQ(L[At], Double);
    EXPECT_EQ(At + 1, L.size());
}

TEST_F(TlsEndpoint, LogCasListsEveryRootCertificateAndSurvivesABadFile) {
    auto E = ServerEndpoint();
    E.RootCA = File("three.pem");
    E.Entry().LogCas(Log.Logger());
    auto L = Log.Texts();
    // Four heading lines, three entries of 31 and a closing rule make 98. Index 3 therefore stands
    // at 4 + 2 * 31 = 66.
    ASSERT_EQ(L.size(), 4 + 3 * 31 + 1u);
    EXPECT_EQ(L[2], "CA Filename: " + File("three.pem"));
    EXPECT_EQ(L[4], " Index: 1");
    EXPECT_EQ(L[66], " Index: 3");

    // Without this the 98 lines from above would still be counted. The unreadable file must give a
    // single error line and no exception.
    Log.Clear();
    E.RootCA = File("missing.pem");
    E.Entry().LogCas(Log.Logger());
    auto Lines = Log.Lines();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].Priority, Poco::Message::PRIO_ERROR);
}

} // namespace
