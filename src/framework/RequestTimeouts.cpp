#include "framework/RequestTimeouts.h"

#include <mutex>

#include "framework/MicroServiceFuncs.h"

namespace Tarvelo::RequestTimeouts {

namespace {

std::mutex Mutex_;
Settings Current_;

int64_t Positive(const char *Key, int64_t Default) {
    const auto Value = static_cast<int64_t>(MicroServiceConfigGetInt(Key, static_cast<uint64_t>(Default)));
    return Value > 0 ? Value : Default;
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
    S.Head = Poco::Timespan(Positive("tarvelo.restapi.headertimeout", Defaults.Head.totalSeconds()), 0);
    S.Body = Poco::Timespan(Positive("tarvelo.restapi.bodytimeout", Defaults.Body.totalSeconds()), 0);
    S.Send = Poco::Timespan(Positive("tarvelo.restapi.sendtimeout", Defaults.Send.totalSeconds()), 0);
    S.BodyMinRate = static_cast<uint64_t>(Positive("tarvelo.restapi.bodyminrate", 500));
    return S;
}

} // namespace Tarvelo::RequestTimeouts
