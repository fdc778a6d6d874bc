#include "framework/SubSystemServer.h"
#include "framework/utils.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "Poco/DateTimeFormat.h"
#include "Poco/DateTimeFormatter.h"
#include "Poco/File.h"
#include "Poco/Net/IPAddress.h"
#include "Poco/Net/PrivateKeyPassphraseHandler.h"
#include "Poco/Net/SSLException.h"
#include "Poco/Net/SSLManager.h"
#include "Poco/Net/Socket.h"
#include "Poco/Net/SocketAddress.h"

namespace Tarvelo {

// Supplies the configured key password to the TLS library; the password itself never reaches a log.
class MyPrivateKeyPassphraseHandler : public Poco::Net::PrivateKeyPassphraseHandler {
  public:
    MyPrivateKeyPassphraseHandler(const std::string &Password, Poco::Logger &Logger)
        : PrivateKeyPassphraseHandler(true), Password_(Password), Logger_(Logger) {}

    void onPrivateKeyRequested([[maybe_unused]] const void *pSender, std::string &privateKey) override {
        Logger_.information("Returning key passphrase.");
        privateKey = Password_;
    }

  private:
    std::string Password_;
    Poco::Logger &Logger_;
};

namespace {

const std::string DoubleRule(93, '=');
const std::string SingleRule(93, '-');
const std::string SessionIdContext{"zu_greeter"};

// "*" listens on every local address (IPv6 when the host has it); anything else must be a
// numeric address: a host name is refused by the address parser.
Poco::Net::SocketAddress ListenAddress(const std::string &Address, uint32_t Port) {
    auto P = static_cast<Poco::UInt16>(Port);
    if (Address == "*") {
        auto Family =
            Poco::Net::Socket::supportsIPv6() ? Poco::Net::IPAddress::IPv6 : Poco::Net::IPAddress::IPv4;
        return {Poco::Net::IPAddress::wildcard(Family), P};
    }
    return {Poco::Net::IPAddress(Address), P};
}

// Reads the private key of an endpoint. Its password comes from this endpoint's own handler
// (none without a password), never from the TLS library's terminal prompt, and never from the
// handler another endpoint installed in the SSL manager.
Poco::Crypto::EVPPKey LoadPrivateKey(const std::string &KeyFile, MyPrivateKeyPassphraseHandler *Passphrase) {
    try {
        return Utils::LoadPemPrivateKey(
            KeyFile,
            [Passphrase] {
                std::string Password;
                if (Passphrase != nullptr)
                    Passphrase->onPrivateKeyRequested(nullptr, Password);
                return Password;
            },
            "key.password");
    } catch (const Poco::Exception &E) {
        throw Poco::Net::SSLContextException(E.message());
    }
}

// Without chain certificates of its own, the TLS library builds the certificate chain it sends
// anew for every handshake, searching the CA store (files and directories on disk, when the
// default CAs are loaded) each time. Built once here, from the same store and with the same
// tolerance of an incomplete chain, the chain is sent as it would have been, without the search.
void BuildCertificateChainOnce(SSL_CTX *Ctx) {
    STACK_OF(X509) *ChainCerts = nullptr;
    SSL_CTX_get_extra_chain_certs_only(Ctx, &ChainCerts);
    if (ChainCerts != nullptr && sk_X509_num(ChainCerts) > 0)
        return; // the configured chain is sent as it is
    if (SSL_CTX_build_cert_chain(Ctx, SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR | SSL_BUILD_CHAIN_FLAG_CLEAR_ERROR) <= 0)
        ERR_clear_error(); // left to the library, as before
}

void LogNamedCertificate(Poco::Logger &L, const std::string &Title, const std::string &File) {
    Poco::Crypto::X509Certificate Cert(File);
    L.information(DoubleRule);
    L.information(DoubleRule);
    L.information(fmt::format("{}: {}", Title, File));
    PropertiesFileServerEntry::LogCertInfo(L, Cert);
    L.information(DoubleRule);
}

void LogNamedCertificates(Poco::Logger &L, const std::string &Title, const std::string &File) {
    auto Certificates = Poco::Crypto::X509Certificate::readPEM(File);
    L.information(DoubleRule);
    L.information(DoubleRule);
    L.information(fmt::format("{}: {}", Title, File));
    L.information(DoubleRule);
    int Index = 1;
    for (const auto &C : Certificates) {
        L.information(fmt::format(" Index: {}", Index++));
        L.information(DoubleRule);
        PropertiesFileServerEntry::LogCertInfo(L, C);
    }
    L.information(DoubleRule);
}

} // namespace

Poco::Net::SecureServerSocket PropertiesFileServerEntry::CreateSecureSocket(Poco::Logger &L) const {
    // Without a certificate no cipher of the list below can be negotiated: every client
    // would fail its handshake, so such an endpoint does not start.
    if (cert_file_.empty() && key_file_.empty())
        throw Poco::Net::SSLContextException(
            "A TLS endpoint needs a certificate (cert) and its key (key); "
            "tarvelo.security.restapi.disable = true serves plain HTTP instead");
    Poco::Net::Context::Params P;
    P.verificationMode = level_;
    P.verificationDepth = 9;
    P.loadDefaultCAs = root_ca_.empty();
    // Anonymous and null suites are left out: a listener must always authenticate itself.
    P.cipherList = "ALL:!ADH:!LOW:!EXP:!MD5:!aNULL:!eNULL:@STRENGTH";
    P.dhUse2048Bits = true;
    P.caLocation = cas_;

    Poco::Net::Context::Ptr Context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, P);

    Poco::SharedPtr<MyPrivateKeyPassphraseHandler> Passphrase;
    if (!key_file_password_.empty()) {
        Passphrase = new MyPrivateKeyPassphraseHandler(key_file_password_, L);
        Poco::Net::SSLManager::instance().initializeServer(
            Poco::SharedPtr<Poco::Net::PrivateKeyPassphraseHandler>(Passphrase), nullptr, Context);
    }

    if (!cert_file_.empty() && !key_file_.empty()) {
        SSL_CTX *Ctx = Context->sslContext();
        Poco::Crypto::X509Certificate Cert(cert_file_);
        Context->useCertificate(Cert);
        // A "full chain" file holds the leaf and then its intermediates: they are sent after the
        // leaf in their order, and then the root CA, which is not sent twice.
        auto InFile = Poco::Crypto::X509Certificate::readPEM(cert_file_);
        for (size_t i = 1; i < InFile.size(); ++i)
            Context->addChainCertificate(InFile[i]);
        if (!root_ca_.empty()) {
            Poco::Crypto::X509Certificate Root(root_ca_);
            if (std::none_of(InFile.begin(), InFile.end(), [&Root](const auto &C) { return C.equals(Root); }))
                Context->addChainCertificate(Root);
            Context->addCertificateAuthority(Root);
        }

        if (level_ == Poco::Net::Context::VERIFY_STRICT) {
            if (issuer_cert_file_.empty())
                L.fatal("In strict mode, you must supply ans issuer certificate");
            if (client_cas_.empty())
                L.fatal("In strict mode, client cas must be supplied");
            Poco::Crypto::X509Certificate Issuer(issuer_cert_file_);
            Context->addChainCertificate(Issuer);
            Context->addCertificateAuthority(Issuer);
        }

        auto Key = LoadPrivateKey(key_file_, Passphrase.get());
        // A listener whose key does not belong to its certificate cannot complete a handshake:
        // say so and refuse to start rather than accept connections it cannot serve.
        if (X509_check_private_key(Cert.certificate(), Key) != 1) {
            ERR_clear_error();
            auto Message = fmt::format("Wrong Certificate({}) for Key({})", cert_file_, key_file_);
            L.fatal(Message);
            throw Poco::Net::SSLContextException(Message);
        }
        Context->usePrivateKey(Key);
        if (SSL_CTX_check_private_key(Ctx) != 1)
            throw Poco::Net::SSLContextException(
                fmt::format("Wrong Certificate({}) for Key({})", cert_file_, key_file_));

        // Ask clients for a certificate without weakening the mode chosen above: "strict"
        // must keep refusing clients that present none.
        SSL_CTX_set_verify(Ctx, SSL_CTX_get_verify_mode(Ctx) | SSL_VERIFY_PEER,
                           SSL_CTX_get_verify_callback(Ctx));

        if (level_ == Poco::Net::Context::VERIFY_STRICT) {
            auto *Names = SSL_load_client_CA_file(client_cas_.c_str());
            // Without the file every client would fail its handshake.
            if (Names == nullptr && !client_cas_.empty()) {
                ERR_clear_error();
                throw Poco::Net::SSLContextException(fmt::format(
                    "clientcas {}: {}", client_cas_,
                    Poco::File(client_cas_).exists() ? "holds no readable certificate" : "does not exist"));
            }
            SSL_CTX_set_client_CA_list(Ctx, Names);
        }

        SSL_CTX_enable_ct(Ctx, SSL_CT_VALIDATION_STRICT);
        SSL_CTX_dane_enable(Ctx);

        // A server that verifies clients needs a session id context, or resumed sessions and
        // session tickets fail the handshake.
        Context->enableSessionCache(true, SessionIdContext);
        // 20,480 sessions (the TLS library's own default): with no limit every full handshake
        // leaves its sessions behind until they expire, and a handshake flood grows the
        // process by hundreds of megabytes that it keeps.
        Context->setSessionCacheSize(20480);
        Context->setSessionTimeout(60);
        Context->enableExtendedCertificateVerification(true);
        Context->disableStatelessSessionResumption();
        BuildCertificateChainOnce(Ctx);
    } else if (!cert_file_.empty() || !key_file_.empty()) {
        throw Poco::Net::SSLContextException(
            fmt::format("Certificate({}) and key({}) must be given together", cert_file_, key_file_));
    }

    Poco::Net::SecureServerSocket Socket(Context);
    Utils::BindAndListen(Socket, ListenAddress(address_, port_), backlog_);
    return Socket;
}

Poco::Net::ServerSocket PropertiesFileServerEntry::CreateSocket([[maybe_unused]] Poco::Logger &L) const {
    Poco::Net::ServerSocket Socket;
    Utils::BindAndListen(Socket, ListenAddress(address_, port_), backlog_);
    return Socket;
}

void PropertiesFileServerEntry::LogCert(Poco::Logger &L) const {
    try {
        LogNamedCertificate(L, "Certificate Filename", cert_file_);
        if (!issuer_cert_file_.empty())
            LogNamedCertificate(L, "Issues Certificate Filename", issuer_cert_file_);

        if (!client_cas_.empty())
            LogNamedCertificates(L, "Client CAs Filename", client_cas_);
    } catch (const Poco::Exception &E) {
        L.log(E);
    }
}

void PropertiesFileServerEntry::LogCas(Poco::Logger &L) const {
    try {
        LogNamedCertificates(L, "CA Filename", root_ca_);
    } catch (const Poco::Exception &E) {
        L.log(E);
    }
}

void PropertiesFileServerEntry::WarnOfCertificatesOutOfDate(Poco::Logger &L, const std::string &KeyRoot) const {
    const Poco::DateTime Now;
    auto Date = [](const Poco::DateTime &D) {
        return Poco::DateTimeFormatter::format(D, Poco::DateTimeFormat::HTTP_FORMAT);
    };
    for (const auto &[Field, File] : {std::pair{"cert", cert_file_}, std::pair{"rootca", root_ca_}}) {
        if (File.empty())
            continue;
        Poco::Crypto::X509Certificate::List Certificates;
        try {
            Certificates = Poco::Crypto::X509Certificate::readPEM(File);
        } catch (const Poco::Exception &) {
            continue; // told where the file is loaded
        }
        for (const auto &C : Certificates) {
            const bool Expired = C.expiresOn() < Now;
            if (!Expired && !(Now < C.validFrom()))
                continue;
            L.warning(fmt::format(
                "{}{}: the certificate \"{}\" in {} {}: valid from {} to {}; clients will refuse it", KeyRoot,
                Field, C.subjectName(), File, Expired ? "has expired" : "is not valid yet",
                Date(C.validFrom()), Date(C.expiresOn())));
        }
    }
}

void PropertiesFileServerEntry::LogCertInfo(Poco::Logger &L, const Poco::Crypto::X509Certificate &C) {
    using Cert = Poco::Crypto::X509Certificate;
    // Labels are right-aligned so that every colon is the 18th character of its line.
    auto NameLines = [&L](auto &&Attribute) {
        L.information(fmt::format(">     Common Name: {}", Attribute(Cert::NID_COMMON_NAME)));
        L.information(fmt::format(">         Country: {}", Attribute(Cert::NID_COUNTRY)));
        L.information(fmt::format(">        Locality: {}", Attribute(Cert::NID_LOCALITY_NAME)));
        L.information(fmt::format(">      State/Prov: {}", Attribute(Cert::NID_STATE_OR_PROVINCE)));
        L.information(fmt::format(">        Org name: {}", Attribute(Cert::NID_ORGANIZATION_NAME)));
        L.information(fmt::format(">        Org unit: {}", Attribute(Cert::NID_ORGANIZATION_UNIT_NAME)));
        L.information(fmt::format(">           Email: {}", Attribute(Cert::NID_PKCS9_EMAIL_ADDRESS)));
        L.information(fmt::format(">         Serial#: {}", Attribute(Cert::NID_SERIAL_NUMBER)));
    };
    L.information(DoubleRule);
    L.information(fmt::format(">          Issuer: {}", C.issuerName()));
    L.information(SingleRule);
    NameLines([&C](Cert::NID N) { return C.issuerName(N); });
    L.information(SingleRule);
    L.information(fmt::format(">         Subject: {}", C.subjectName()));
    L.information(SingleRule);
    NameLines([&C](Cert::NID N) { return C.subjectName(N); });
    L.information(SingleRule);
    L.information(fmt::format(">  Signature Algo: {}", C.signatureAlgorithm()));
    L.information(fmt::format(">      Valid from: {}", Poco::DateTimeFormatter::format(
                                                           C.validFrom(), Poco::DateTimeFormat::HTTP_FORMAT)));
    L.information(fmt::format(">      Expires on: {}", Poco::DateTimeFormatter::format(
                                                           C.expiresOn(), Poco::DateTimeFormat::HTTP_FORMAT)));
    L.information(fmt::format(">         Version: {}", C.version()));
    L.information(fmt::format(">        Serial #: {}", C.serialNumber()));
    L.information(DoubleRule);
}

} // namespace Tarvelo
