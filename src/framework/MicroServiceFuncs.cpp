/*
 * Forwards each free function to the single MicroService object, so that callers need not include
 * its class. Nothing is stored or locked here: guarding shared state is left to the members, and
 * their exceptions pass straight through to the caller.
 */
#include "framework/MicroServiceFuncs.h"

#include "framework/MicroService.h"

namespace Tarvelo {

namespace {
// Dereferences the instance pointer unchecked, so the application object must exist before a call
// that goes through here; MicroService::HasInstance() tells whether it does.
MicroService &App() { return MicroService::instance(); }
} // namespace

// A reference to the application's own string, not a copy: it must not be kept beyond the life of
// that object.
const std::string &MicroServiceDataDirectory() { return App().DataDir(); }
Types::MicroServiceMetaVec MicroServiceGetServices(const std::string &Type) {
    return App().GetServices(Type);
}
Types::MicroServiceMetaVec MicroServiceGetServices() { return App().GetServices(); }
// The member copies the string under the identity lock, so a reload cannot change the result while
// the caller uses it.
std::string MicroServicePublicEndPoint() { return App().PublicEndPoint(); }
std::string MicroServicePrivateEndPoint() { return App().PrivateEndPoint(); }
std::string MicroServiceConfigGetString(const std::string &Key, const std::string &DefaultValue) {
    return App().ConfigGetString(Key, DefaultValue);
}
bool MicroServiceConfigGetBool(const std::string &Key, bool DefaultValue) {
    return App().ConfigGetBool(Key, DefaultValue);
}
uint64_t MicroServiceConfigGetInt(const std::string &Key, uint64_t DefaultValue) {
    // Passing the default selects the unsigned 64-bit overload; the one without a default returns
    // int.
    return App().ConfigGetInt(Key, DefaultValue);
}
std::string MicroServiceConfigPath(const std::string &Key, const std::string &DefaultValue) {
    return App().ConfigPath(Key, DefaultValue);
}
uint64_t MicroServiceID() { return App().ID(); }
bool MicroServiceIsValidAPIKEY(const Poco::Net::HTTPServerRequest &Request) {
    return App().IsValidAPIKEY(Request);
}
bool MicroServiceNoAPISecurity() { return App().NoAPISecurity(); }
void MicroServiceLoadConfigurationFile() { App().LoadConfigurationFile(); }
void MicroServiceReload() { App().Reload(); }
void MicroServiceReload(const std::string &SubSystem) { App().Reload(SubSystem); }
// A static member, so this works without an application object; the list is copied for the caller.
Types::StringVec MicroServiceGetLogLevelNames() { return MicroService::GetLogLevelNames(); }
Types::StringVec MicroServiceGetSubSystems() { return App().GetSubSystems(); }
Types::StringPairVec MicroServiceGetLogLevels() { return App().GetLogLevels(); }
bool MicroServiceSetSubsystemLogLevel(const std::string &SubSystem, const std::string &Level) {
    return App().SetSubsystemLogLevel(SubSystem, Level);
}
// The member is virtual, so a derived application can supply its own content for Answer.
void MicroServiceGetExtraConfiguration(Poco::JSON::Object &Answer) { App().GetExtraConfiguration(Answer); }
std::string MicroServiceVersion() { return App().Version(); }
uint64_t MicroServiceUptimeTotalSeconds() { return App().GetUptimeTotalSeconds(); }
int64_t MicroServiceStartTimeEpochTime() { return App().GetStartTimeEpochTime(); }
std::string MicroServiceGetUIURI() { return App().GetUIURI(); }
// The vector is the caller's copy, but its pointers lead to the same running subsystems.
std::vector<SubSystemServer *> MicroServiceGetFullSubSystems() { return App().GetFullSubSystems(); }
std::string MicroServiceCreateUUID() { return MicroService::CreateUUID(); }
uint64_t MicroServiceDaemonBusTimer() { return App().DaemonBusTimer(); }
std::string MicroServiceMakeSystemEventMessage(const std::string &Type) {
    return App().MakeSystemEventMessage(Type);
}
Poco::ThreadPool &MicroServiceTimerPool() { return App().TimerPool(); }
std::string MicroServiceWWWAssetsDir() { return App().WWWAssetsDir(); }
uint64_t MicroServiceRandom(uint64_t Start, uint64_t End) { return App().Random(Start, End); }
uint64_t MicroServiceRandom(uint64_t Range) { return App().Random(Range); }
// T is not const because signing writes the algorithm and signature into the token itself.
std::string MicroServiceSign(Poco::JWT::Token &T, const std::string &Algo) { return App().Sign(T, Algo); }
std::string MicroServiceGetPublicAPIEndPoint() { return App().GetPublicAPIEndPoint(); }
void MicroServiceDeleteOverrideConfiguration() { App().DeleteOverrideConfiguration(); }

} // namespace Tarvelo
