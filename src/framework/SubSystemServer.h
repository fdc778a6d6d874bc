#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Poco/Crypto/X509Certificate.h"
#include "Poco/Logger.h"
#include "Poco/Mutex.h"
#include "Poco/Net/Context.h"
#include "Poco/Net/SecureServerSocket.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Util/Application.h"
#include "Poco/Util/Subsystem.h"

namespace Tarvelo {

// One configured listening endpoint (address, port, TLS material, verification mode).
class PropertiesFileServerEntry {
  public:
    PropertiesFileServerEntry(std::string Address, uint32_t port, std::string Key_file, std::string Cert_file,
                              std::string RootCa, std::string Issuer, std::string ClientCas, std::string Cas,
                              std::string Key_file_password, std::string Name,
                              Poco::Net::Context::VerificationMode M, int backlog);

    [[nodiscard]] const std::string &Address() const { return address_; }
    [[nodiscard]] uint32_t Port() const { return port_; }
    [[nodiscard]] std::string KeyFile() const { return key_file_; }
    [[nodiscard]] std::string CertFile() const { return cert_file_; }
    [[nodiscard]] std::string RootCA() const { return root_ca_; }
    [[nodiscard]] const std::string &KeyFilePassword() const { return key_file_password_; }
    [[nodiscard]] const std::string &IssuerCertFile() const { return issuer_cert_file_; }
    [[nodiscard]] const std::string &ClientCas() const { return client_cas_; }
    [[nodiscard]] const std::string &Cas() const { return cas_; }
    [[nodiscard]] const std::string &Name() const { return name_; }
    [[nodiscard]] int Backlog() const { return backlog_; }
    [[nodiscard]] Poco::Net::Context::VerificationMode Level() const { return level_; }

    // Socket builders and certificate logging (PropertiesFileServerEntry.cpp).
    [[nodiscard]] Poco::Net::SecureServerSocket CreateSecureSocket(Poco::Logger &L) const;
    [[nodiscard]] Poco::Net::ServerSocket CreateSocket(Poco::Logger &L) const;
    void LogCert(Poco::Logger &L) const;
    void LogCas(Poco::Logger &L) const;
    // Warns of every certificate of the certificate file and of the root CA file that is
    // expired or not valid yet, naming its setting (KeyRoot followed by "cert" or "rootca")
    // and its validity dates. Clients refuse such a certificate, but the endpoint still
    // starts: clocks and renewals vary.
    void WarnOfCertificatesOutOfDate(Poco::Logger &L, const std::string &KeyRoot) const;
    static void LogCertInfo(Poco::Logger &L, const Poco::Crypto::X509Certificate &C);

  private:
    std::string address_;
    uint32_t port_;
    std::string cert_file_;
    std::string key_file_;
    std::string root_ca_;
    std::string key_file_password_;
    std::string issuer_cert_file_;
    std::string client_cas_;
    std::string cas_;
    std::string name_;
    int backlog_;
    Poco::Net::Context::VerificationMode level_;
};

// Maps the "security" word of an endpoint to a verification mode (exact, case-sensitive).
Poco::Net::Context::VerificationMode VerificationModeFromWord(const std::string &Word);

// Base of every subsystem: a named logger with its own configurable level,
// the listening endpoints under the subsystem's configuration prefix, and a lock.
class SubSystemServer : public Poco::Util::Subsystem {
  public:
    SubSystemServer(const std::string &Name, const std::string &LoggingName,
                    const std::string &SubSystemPrefix);

    void initialize(Poco::Util::Application &self) override;
    void uninitialize() override;
    void reinitialize(Poco::Util::Application &self) override;
    void defineOptions(Poco::Util::OptionSet &options) override;
    [[nodiscard]] const char *name() const override { return Name_.c_str(); }

    // Start runs on the main thread once every subsystem is initialised, in the order of the
    // subsystem list; it starts the subsystem's threads and listeners and returns (its result
    // is not used). A throw ends start-up: the process exits with code 70 after
    // StopAfterFailedStart of this subsystem and of those started before it, in reverse
    // order. Stop runs on the main thread after the termination
    // request, in reverse order, and must return only when the subsystem's threads have
    // ended; it must not throw. A subsystem whose reinitialize restarts it (the REST
    // servers) calls Stop then Start again on the thread of the system command "reload",
    // while the other subsystems keep running.
    virtual int Start() = 0;
    virtual void Stop() = 0;
    // Undoes a Start, complete or cut short by a throw, of a start-up that is given up: the
    // instance never ran, so what it found in the data directory stays as it was. Stop by
    // default.
    virtual void StopAfterFailedStart() { Stop(); }

    [[nodiscard]] const std::string &Name() const { return Name_; }
    [[nodiscard]] Poco::Logger &Logger() const { return Logger_->L_; }
    [[nodiscard]] int GetLoggingLevel() { return Logger_->L_.getLevel(); }
    [[nodiscard]] uint64_t HostSize() const { return ConfigServersList_.size(); }
    [[nodiscard]] const PropertiesFileServerEntry &Host(uint64_t index) const {
        return ConfigServersList_[index];
    }

    struct LoggerWrapper {
        Poco::Logger &L_;
        explicit LoggerWrapper(Poco::Logger &L) : L_(L) {}
    };

  protected:
    // The key prefix of endpoint Index, as in the properties file ("tarvelo.restapi.host.0").
    [[nodiscard]] std::string EndpointKey(uint64_t Index) const;
    // A number read from Key (Default when absent) that must lie in Min to Max; any other
    // value ends start-up with a ConfigurationException naming the key, the value and the range.
    [[nodiscard]] static int64_t ConfigGetInRange(const std::string &Key, int64_t Default, int64_t Min,
                                                  int64_t Max);
    // A TCP port read from Key: 0 (any free port) to 65535, checked as above.
    [[nodiscard]] static Poco::UInt16 ConfigGetPort(const std::string &Key, uint64_t Default);

    Poco::Mutex Mutex_; // recursive
    std::vector<PropertiesFileServerEntry> ConfigServersList_;

  private:
    std::unique_ptr<LoggerWrapper> Logger_;
    std::string Name_;
    std::string LoggerPrefix_;
    std::string SubSystemConfigPrefix_;
};

using SubSystemVec = std::vector<SubSystemServer *>;

} // namespace Tarvelo
