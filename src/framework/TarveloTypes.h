#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tarvelo::Types {

using StringVec = std::vector<std::string>;
using StringPair = std::pair<std::string, std::string>;
using StringPairVec = std::vector<StringPair>;

// One peer service as learned from its announcements on the service bus.
struct MicroServiceMeta {
    uint64_t Id = 0;
    std::string Type;
    std::string PrivateEndPoint;
    std::string PublicEndPoint;
    std::string AccessKey;
    std::string Version;
    uint64_t LastUpdate = 0;
};
using MicroServiceMetaVec = std::vector<MicroServiceMeta>;

} // namespace Tarvelo::Types
