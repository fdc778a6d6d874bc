#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Tarvelo::Types {

using StringVec = std::vector<std::string>;
using StringPair = std::pair<std::string, std::string>;
using StringPairVec = std::vector<StringPair>;
using U64Vec = std::vector<uint64_t>;

// Counts per name, written as an array of {"tag", "value"} objects.
using CountedMap = std::map<std::string, uint64_t>;
// Counts per name and per numeric index (a year, a month...), written as
// {"tag", "index": [{"value", "counter"}...]} objects.
using YearlyCountedMap = std::map<std::string, std::map<uint32_t, uint64_t>>;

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
