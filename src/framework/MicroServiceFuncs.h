#pragma once

// The one way the subsystems reach the application object: free functions that
// forward to the members of MicroService::instance().

#include <cstdint>
#include <string>
#include <vector>

#include "Poco/JSON/Object.h"
#include "Poco/JWT/Token.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/ThreadPool.h"

#include "framework/TarveloTypes.h"

namespace Tarvelo {

class SubSystemServer;

const std::string &MicroServiceDataDirectory();
Types::MicroServiceMetaVec MicroServiceGetServices(const std::string &Type);
Types::MicroServiceMetaVec MicroServiceGetServices();
std::string MicroServicePublicEndPoint();
std::string MicroServicePrivateEndPoint();
std::string MicroServiceConfigGetString(const std::string &Key, const std::string &DefaultValue);
bool MicroServiceConfigGetBool(const std::string &Key, bool DefaultValue);
uint64_t MicroServiceConfigGetInt(const std::string &Key, uint64_t DefaultValue);
std::string MicroServiceConfigPath(const std::string &Key, const std::string &DefaultValue);
uint64_t MicroServiceID();
bool MicroServiceIsValidAPIKEY(const Poco::Net::HTTPServerRequest &Request);
bool MicroServiceNoAPISecurity();
void MicroServiceLoadConfigurationFile();
void MicroServiceReload();
void MicroServiceReload(const std::string &SubSystem);
Types::StringVec MicroServiceGetLogLevelNames();
Types::StringVec MicroServiceGetSubSystems();
Types::StringPairVec MicroServiceGetLogLevels();
bool MicroServiceSetSubsystemLogLevel(const std::string &SubSystem, const std::string &Level);
void MicroServiceGetExtraConfiguration(Poco::JSON::Object &Answer);
std::string MicroServiceVersion();
uint64_t MicroServiceUptimeTotalSeconds();
int64_t MicroServiceStartTimeEpochTime();
std::string MicroServiceGetUIURI();
std::vector<SubSystemServer *> MicroServiceGetFullSubSystems();
std::string MicroServiceCreateUUID();
uint64_t MicroServiceDaemonBusTimer();
std::string MicroServiceMakeSystemEventMessage(const std::string &Type);
Poco::ThreadPool &MicroServiceTimerPool();
std::string MicroServiceWWWAssetsDir();
uint64_t MicroServiceRandom(uint64_t Start, uint64_t End);
uint64_t MicroServiceRandom(uint64_t Range);
std::string MicroServiceSign(Poco::JWT::Token &T, const std::string &Algo);
std::string MicroServiceGetPublicAPIEndPoint();
void MicroServiceDeleteOverrideConfiguration();

} // namespace Tarvelo
