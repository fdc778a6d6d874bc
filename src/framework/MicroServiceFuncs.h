#pragma once

// The one way the subsystems reach the application object: free functions that
// forward to the members of MicroService::instance().

#include <cstdint>
#include <string>
#include <vector>

#include "framework/TarveloTypes.h"

// Declared only: the functions take these by reference, and most callers never touch them.
namespace Poco {
class ThreadPool;
namespace JSON {
class Object;
}
namespace JWT {
class Token;
}
namespace Net {
class HTTPServerRequest;
}
} // namespace Poco

namespace Tarvelo {

class SubSystemServer;

const std::string &MicroServiceDataDirectory();
Types::MicroServiceMetaVec MicroServiceGetServices(const std::string &Type);
Types::MicroServiceMetaVec MicroServiceGetServices();
std::string MicroServicePublicEndPoint();
std::string MicroServicePrivateEndPoint();
// Configuration reads: the value of Key, DefaultValue when it is absent; a value that does not
// parse as the type throws Poco::SyntaxException whose text begins with the key. Safe from
// any thread.
std::string MicroServiceConfigGetString(const std::string &Key, const std::string &DefaultValue);
bool MicroServiceConfigGetBool(const std::string &Key, bool DefaultValue);
// Read as a signed 64-bit number and returned as its unsigned bit pattern: "-1" gives 2^64-1.
uint64_t MicroServiceConfigGetInt(const std::string &Key, uint64_t DefaultValue);
// The string value with "$VAR" and "${VAR}" replaced by environment variables (unset: empty)
// and a leading "~" by the home directory; the default is expanded too.
std::string MicroServiceConfigPath(const std::string &Key, const std::string &DefaultValue);
uint64_t MicroServiceID();
// True when the request's "X-API-KEY" equals this service's access key exactly (compared in
// constant time); a missing header is logged and gives false.
bool MicroServiceIsValidAPIKEY(const Poco::Net::HTTPServerRequest &Request);
bool MicroServiceNoAPISecurity();
// Reads the properties file again as a layer in front of the earlier ones: a key the file no
// longer has keeps its earlier value. A missing file throws MicroServiceExit, a broken one a
// Poco exception, and neither changes the configuration.
void MicroServiceLoadConfigurationFile();
// Reload() reads the configuration again and swaps the identity (endpoints, key); it throws
// and keeps the running identity when the new one cannot be loaded. Reload(SubSystem)
// reinitialises the subsystem of that name (case ignored) on the calling thread.
void MicroServiceReload();
void MicroServiceReload(const std::string &SubSystem);
Types::StringVec MicroServiceGetLogLevelNames();
Types::StringVec MicroServiceGetSubSystems();
Types::StringPairVec MicroServiceGetLogLevels();
// SubSystem is matched ignoring case, "ALL" sets every one; false for an unknown subsystem or level.
bool MicroServiceSetSubsystemLogLevel(const std::string &SubSystem, const std::string &Level);
void MicroServiceGetExtraConfiguration(Poco::JSON::Object &Answer);
std::string MicroServiceVersion();
// Seconds since start-up, and the start time in seconds since the epoch.
uint64_t MicroServiceUptimeTotalSeconds();
int64_t MicroServiceStartTimeEpochTime();
std::string MicroServiceGetUIURI();
std::vector<SubSystemServer *> MicroServiceGetFullSubSystems();
std::string MicroServiceCreateUUID();
uint64_t MicroServiceDaemonBusTimer();
std::string MicroServiceMakeSystemEventMessage(const std::string &Type);
Poco::ThreadPool &MicroServiceTimerPool();
std::string MicroServiceWWWAssetsDir();
// Uniform in [Start, End) (Start when the range is empty), and in [0, Range) (0 for 0).
uint64_t MicroServiceRandom(uint64_t Start, uint64_t End);
uint64_t MicroServiceRandom(uint64_t Range);
// The signed token text; without a service key the token text unsigned.
std::string MicroServiceSign(Poco::JWT::Token &T, const std::string &Algo);
std::string MicroServiceGetPublicAPIEndPoint();
void MicroServiceDeleteOverrideConfiguration();

} // namespace Tarvelo
