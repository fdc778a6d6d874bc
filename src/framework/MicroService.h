#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Poco/Crypto/Cipher.h"
#include "Poco/Crypto/RSAKey.h"
#include "Poco/JSON/Object.h"
#include "Poco/JWT/Signer.h"
#include "Poco/Mutex.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/ThreadPool.h"
#include "Poco/Util/OptionSet.h"
#include "Poco/Util/ServerApplication.h"

#include "framework/DataDirectoryLock.h"
#include "framework/SubSystemServer.h"
#include "framework/TarveloTypes.h"
#include "framework/utils.h"

namespace Tarvelo {

class EventBusManager;
class MicroServiceErrorHandler;

// The service's process: owns the subsystem list, the configuration, the
// identity and the registry of peer services.
class MicroService : public Poco::Util::ServerApplication {
  public:
    static inline const std::string ExtraConfigurationFilename{"/configuration_override.json"};

    MicroService(std::string PropFile, std::string RootEnv, std::string ConfigVar, std::string AppName,
                 uint64_t BusTimer, SubSystemVec Subsystems);
    ~MicroService() override;

    static MicroService &instance() { return *instance_; }
    static bool HasInstance() { return instance_ != nullptr; }

    // Life cycle (MicroService.cpp).
    void initialize(Poco::Util::Application &self) override;
    void uninitialize() override;
    void reinitialize(Poco::Util::Application &self) override;
    void defineOptions(Poco::Util::OptionSet &options) override;
    int main(const std::vector<std::string> &args) override;
    virtual void GetExtraConfiguration(Poco::JSON::Object &Answer);

    [[nodiscard]] int StartupExitCode() const { return StartupExitCode_; }
    void InitializeSubSystemServers();
    void StartSubSystemServers();
    void StopSubSystemServers();
    // A start-up failure on standard error and, once logging is set up, in the log.
    void ReportStartupFailure(const std::string &Text) const;

    // Configuration (MicroService.cpp).
    void LoadConfigurationFile();
    void Reload();
    [[nodiscard]] std::string ConfigGetString(const std::string &Key, const std::string &Default);
    [[nodiscard]] std::string ConfigGetString(const std::string &Key);
    [[nodiscard]] uint64_t ConfigGetInt(const std::string &Key, uint64_t Default);
    [[nodiscard]] int ConfigGetInt(const std::string &Key);
    [[nodiscard]] bool ConfigGetBool(const std::string &Key, bool Default);
    [[nodiscard]] bool ConfigGetBool(const std::string &Key);
    [[nodiscard]] std::string ConfigPath(const std::string &Key, const std::string &Default);
    [[nodiscard]] std::string ConfigPath(const std::string &Key);
    void displayHelp();

    // Logging and log levels (MicroServiceLogging.cpp).
    void InitializeLoggingSystem();
    static void SetConsoleLogs(bool UseAsync, bool DisableWebSocketLogging,
                               const std::string &FormatterPattern);
    static void SetColorConsoleLogs(bool UseAsync, bool DisableWebSocketLogging,
                                    const std::string &FormatterPattern);
    static void SetSQLLogs(bool UseAsync, bool DisableWebSocketLogging, const std::string &FormatterPattern);
    static void SetSyslogLogs(bool UseAsync, bool DisableWebSocketLogging, const std::string &FormatterPattern);
    // False when the log directory cannot be used and logs went to the console instead.
    static bool SetFileLogs(bool UseAsync, bool DisableWebSocketLogging, const std::string &FormatterPattern,
                            const std::string &root_env_var);
    bool SetSubsystemLogLevel(const std::string &SubSystem, const std::string &Level);
    [[nodiscard]] Types::StringPairVec GetLogLevels();
    [[nodiscard]] static const Types::StringVec &GetLogLevelNames();
    [[nodiscard]] Types::StringVec GetSubSystems() const;
    void Reload(const std::string &SubSystem);
    // Closes the root log channel, which writes out what an asynchronous channel still
    // holds. A channel that has not closed within Timeout is left to itself and every
    // logger gets a null channel, so the process can end without it: false then.
    static bool CloseLogChannel(std::chrono::milliseconds Timeout);

    // Identity and data-directory files (MicroServiceIdentity.cpp).
    void LoadMyConfig();
    [[nodiscard]] bool IsValidAPIKEY(const Poco::Net::HTTPServerRequest &Request);
    [[nodiscard]] std::string Encrypt(const std::string &S);
    [[nodiscard]] std::string Decrypt(const std::string &S);
    [[nodiscard]] std::string Sign(Poco::JWT::Token &T, const std::string &Algo);
    [[nodiscard]] static std::string CreateUUID();
    [[nodiscard]] uint64_t Random(uint64_t Start, uint64_t End);
    [[nodiscard]] uint64_t Random(uint64_t Range);
    // Writes the PID file, remembering what it held; RestorePID puts that back.
    void SavePID();
    void RestorePID();
    void AddActivity(const std::string &Activity);
    void DeleteOverrideConfiguration();
    [[nodiscard]] std::string GetPublicAPIEndPoint();
    [[nodiscard]] uint64_t GetUptimeTotalSeconds() const;
    [[nodiscard]] int64_t GetStartTimeEpochTime() const;

    // Peer registry and service events (MicroServiceRegistry.cpp).
    [[nodiscard]] std::string MakeSystemEventMessage(const std::string &Type) const;
    void BusMessageReceived(const std::string &Key, const std::string &Payload);
    [[nodiscard]] Types::MicroServiceMetaVec GetServices(const std::string &Type);
    [[nodiscard]] Types::MicroServiceMetaVec GetServices();

    // Accessors.
    [[nodiscard]] uint64_t ID() const { return ID_; }
    [[nodiscard]] std::string PrivateEndPoint() const;
    [[nodiscard]] std::string PublicEndPoint() const;
    [[nodiscard]] std::string GetUIURI() const;
    [[nodiscard]] std::string Hash() const;
    [[nodiscard]] const std::string &Version() const { return Version_; }
    [[nodiscard]] bool NoAPISecurity() const { return NoAPISecurity_; }
    [[nodiscard]] const std::string &DataDir() const { return DataDir_; }
    [[nodiscard]] const std::string &WWWAssetsDir() const { return WWWAssetsDir_; }
    [[nodiscard]] const std::string &AppName() const { return AppName_; }
    [[nodiscard]] uint64_t DaemonBusTimer() const { return BusTimer_; }
    [[nodiscard]] const SubSystemVec &GetFullSubSystems() const { return SubSystems_; }
    [[nodiscard]] Poco::ThreadPool &TimerPool();

  protected:
    void handleHelp(const std::string &name, const std::string &value);
    void handleVersion(const std::string &name, const std::string &value);
    void handleConfig(const std::string &name, const std::string &value);
    void handleOption(const std::string &name, const std::string &value) override;

  private:
    void InitializeApplication(Poco::Util::Application &self);
    void AbandonInitialization(const std::string &Reason);
    void CreateDataDirectory();
    void LockDataDirectory();
    void WriteOptionPidFile();
    int AbandonStart(const std::string &Reason);

    static inline MicroService *instance_ = nullptr;

    bool HelpRequested_ = false;
    std::string ConfigFileName_;
    std::string PidFileOption_; // the path given with "--pidfile", written once the data directory is locked
    uint64_t ID_ = 1;
    Poco::SharedPtr<Poco::Crypto::RSAKey> AppKey_;
    std::string DataDir_;
    std::string WWWAssetsDir_;
    Poco::Crypto::Cipher::Ptr Cipher_;
    std::map<std::string, Types::MicroServiceMeta> Services_;
    std::string MyHash_;
    std::string MyPrivateEndPoint_;
    std::string MyPublicEndPoint_;
    std::string UIURI_;
    std::string Version_;
    mutable Poco::Mutex InfraMutex_; // recursive; guards Services_
    std::minstd_rand RandomEngine_;
    std::string PropertiesFileName_;
    std::string RootEnvVar_;
    std::string ConfigEnvVar_;
    std::string AppName_;
    uint64_t BusTimer_;
    SubSystemVec SubSystems_;
    std::atomic_bool NoAPISecurity_ = false; // rewritten by reloads, read by request threads
    bool NoBuiltInCrypto_ = false;
    Poco::JWT::Signer Signer_;
    // Made on first use: a pool built with the application object would start its
    // threads before "--daemon" forks, and the child would wait for them at exit.
    std::unique_ptr<Poco::ThreadPool> TimerPool_;
    std::once_flag TimerPoolOnce_;
    std::unique_ptr<EventBusManager> EventBusManager_;

    // Guards the identity strings that a reload rewrites while request threads read them.
    mutable Poco::Mutex IdentityMutex_;
    Poco::Mutex RandomMutex_;
    Poco::Timestamp StartTime_;
    int StartupExitCode_ = 0;
    size_t StartedSubSystems_ = 0; // how many subsystems StartSubSystemServers has started
    std::optional<Utils::FileSnapshot> PIDFileBefore_;
    DataDirectoryLock DataDirLock_;   // held from before the identity is read until the process ends
    bool LoggingReady_ = false;       // the configured log channel is installed
    bool LogsOnStandardError_ = true; // that channel writes to standard error
    mutable Poco::Mutex ConfigMutex_; // layers are added by reloads while others read
};

} // namespace Tarvelo
