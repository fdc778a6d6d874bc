#include "framework/MicroService.h"

namespace Tarvelo {

// Placeholder until the peer registry lands.
std::string MicroService::MakeSystemEventMessage(const std::string &) const { return "{}"; }
void MicroService::BusMessageReceived(const std::string &, const std::string &) {}
Types::MicroServiceMetaVec MicroService::GetServices(const std::string &) { return {}; }
Types::MicroServiceMetaVec MicroService::GetServices() { return {}; }

} // namespace Tarvelo
