#include "framework/RequestTimeouts.h"

#include <cstdint>
#include <mutex>

#include "framework/ConfigurationValues.h"
#include "framework/MicroServiceFuncs.h"

namespace Tarvelo::RequestTimeouts {

namespace {

std::mutex Mutex_;
Settings Current_;

// Longest time a client may be given for its head or its body. Far beyond it, the time in
// microseconds would not even fit a Timespan.
constexpr int64_t OneDaySeconds = 86400;

// Absent or non-positive gives the default; above Max ends the start naming the key.
int64_t Positive(const char *Key, int64_t Default, int64_t Max = INT64_MAX) {
    const auto Value = static_cast<int64_t>(MicroServiceConfigGetInt(Key, static_cast<uint64_t>(Default)));
    return Value > 0 ? ConfigurationValues::InRange(Key, Value, 1, Max) : Default;
}

} // namespace

Settings Current() {
    std::lock_guard Lock(Mutex_);
    return Current_;
}

void Set(const Settings &S) {
    std::lock_guard Lock(Mutex_);
    Current_ = S;
}

Settings Configured() {
    const Settings Defaults;
    Settings S;
    S.Head = Poco::Timespan(
        Positive("tarvelo.restapi.headertimeout", Defaults.Head.totalSeconds(), OneDaySeconds), 0);
    S.Body =
        Poco::Timespan(Positive("tarvelo.restapi.bodytimeout", Defaults.Body.totalSeconds(), OneDaySeconds), 0);
    S.Send =
        Poco::Timespan(Positive("tarvelo.restapi.sendtimeout", Defaults.Send.totalSeconds(), OneDaySeconds), 0);
    S.BodyMinRate = static_cast<uint64_t>(Positive("tarvelo.restapi.bodyminrate", 500));
    return S;
}

} // namespace Tarvelo::RequestTimeouts
