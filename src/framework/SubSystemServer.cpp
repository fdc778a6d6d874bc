#include "framework/SubSystemServer.h"

#include "framework/ConfigurationValues.h"
#include "framework/MicroServiceFuncs.h"
#include "framework/utils.h"

namespace Tarvelo {

namespace {
// Larger backlogs are cut to the kernel's own limit (net.core.somaxconn) anyway.
constexpr int64_t MaxBacklog = 65535;
} // namespace

// Key comes before certificate in the parameters but after it in the fields. Nearly all arguments
// are strings, so a swapped pair would still compile.
PropertiesFileServerEntry::PropertiesFileServerEntry(std::string Address, uint32_t port, std::string Key_file,
                                                     std::string Cert_file, std::string RootCa,
                                                     std::string Issuer, std::string ClientCas, std::string Cas,
                                                     std::string Key_file_password, std::string Name,
                                                     Poco::Net::Context::VerificationMode M, int backlog)
    : address_(std::move(Address)), port_(port), cert_file_(std::move(Cert_file)),
      key_file_(std::move(Key_file)), root_ca_(std::move(RootCa)),
      key_file_password_(std::move(Key_file_password)), issuer_cert_file_(std::move(Issuer)),
      client_cas_(std::move(ClientCas)), cas_(std::move(Cas)), name_(std::move(Name)), backlog_(backlog),
      level_(M) {}

// Any other word, an empty one or "Strict" included, gives the relaxed mode without an error.
Poco::Net::Context::VerificationMode VerificationModeFromWord(const std::string &Word) {
    if (Word == "strict")
        return Poco::Net::Context::VERIFY_STRICT;
    if (Word == "none")
        return Poco::Net::Context::VERIFY_NONE;
    if (Word == "once")
        return Poco::Net::Context::VERIFY_ONCE;
    return Poco::Net::Context::VERIFY_RELAXED;
}

SubSystemServer::SubSystemServer(const std::string &Name, const std::string &LoggingName,
                                 const std::string &SubSystemPrefix)
    : Name_(Name), LoggerPrefix_(LoggingName), SubSystemConfigPrefix_(SubSystemPrefix) {}

std::string SubSystemServer::EndpointKey(uint64_t Index) const {
    return SubSystemConfigPrefix_ + ".host." + std::to_string(Index);
}

int64_t SubSystemServer::ConfigGetInRange(const std::string &Key, int64_t Default, int64_t Min, int64_t Max) {
    // Read as signed, so that "-1" is refused instead of wrapping around.
    auto Value = static_cast<int64_t>(MicroServiceConfigGetInt(Key, static_cast<uint64_t>(Default)));
    return ConfigurationValues::InRange(Key, Value, Min, Max);
}

Poco::UInt16 SubSystemServer::ConfigGetPort(const std::string &Key, uint64_t Default) {
    return static_cast<Poco::UInt16>(ConfigGetInRange(Key, static_cast<int64_t>(Default), 0, 65535));
}

void SubSystemServer::initialize(Poco::Util::Application &) {
    auto LevelText = MicroServiceConfigGetString("logging.level." + Name_, "");
    auto &Root = Poco::Logger::root();
    int Level =
        LevelText.empty() ? Root.getLevel() : Utils::LogLevelFromSetting("logging.level." + Name_, LevelText);
    Logger_ = std::make_unique<LoggerWrapper>(Poco::Logger::create(LoggerPrefix_, Root.getChannel(), Level));

    ConfigServersList_.clear();
    for (uint64_t i = 0;; ++i) {
        std::string Root = EndpointKey(i) + ".";
        std::string Address = MicroServiceConfigGetString(Root + "address", "");
        if (Address.empty())
            break;
        ConfigServersList_.emplace_back(
            Address, ConfigGetPort(Root + "port", 0), MicroServiceConfigPath(Root + "key", ""),
            MicroServiceConfigPath(Root + "cert", ""), MicroServiceConfigPath(Root + "rootca", ""),
            MicroServiceConfigPath(Root + "issuer", ""), MicroServiceConfigPath(Root + "clientcas", ""),
            MicroServiceConfigPath(Root + "cas", ""), MicroServiceConfigGetString(Root + "key.password", ""),
            MicroServiceConfigGetString(Root + "name", ""),
            VerificationModeFromWord(MicroServiceConfigGetString(Root + "security", "")),
            static_cast<int>(ConfigGetInRange(Root + "backlog", 64, 1, MaxBacklog)));
    }
}

void SubSystemServer::uninitialize() {}

// Changes nothing by default; a subsystem that can be reloaded overrides it.
void SubSystemServer::reinitialize(Poco::Util::Application &) {
    Logger().information("Reloading of this subsystem is not supported.");
}

void SubSystemServer::defineOptions(Poco::Util::OptionSet &) {}

} // namespace Tarvelo
