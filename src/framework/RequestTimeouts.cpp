#include "framework/RequestTimeouts.h"

#include <cstdint>
#include <mutex>

#include "framework/ConfigurationValues.h"
#include "framework/MicroServiceFuncs.h"

namespace Tarvelo::RequestTimeouts {

namespace {

std::mutex Mutex_;
Settings Current_;

// Absent or non-positive gives the default; above Max ends the start naming the key.
int64_t Positive(const char *Key, int64_t Default, int64_t Max = INT64_MAX) {
    const auto Value = static_cast<int64_t>(MicroServiceConfigGetInt(Key, static_cast<uint64_t>(Default)));
    return Value > 0 ? ConfigurationValues::InRange(Key, Value, 1, Max) : Default;
}

// A time in whole seconds, read as Positive reads it, at most a day.
Poco::Timespan Seconds(const char *Key, const Poco::Timespan &Default) {
    return Poco::Timespan(Positive(Key, Default.totalSeconds(), ConfigurationValues::MaxTimeSeconds), 0);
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
    S.Head = Seconds("tarvelo.restapi.headertimeout", Defaults.Head);
    S.Body = Seconds("tarvelo.restapi.bodytimeout", Defaults.Body);
    S.Send = Seconds("tarvelo.restapi.sendtimeout", Defaults.Send);
    S.BodyMinRate = static_cast<uint64_t>(Positive("tarvelo.restapi.bodyminrate", 500));
    return S;
}

} // namespace Tarvelo::RequestTimeouts
