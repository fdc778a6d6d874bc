#pragma once

// How long a client may take to send a request, shared by every HTTP connection of the
// process: the TLS handshake and the request head together, then the body, which must
// keep coming at a minimum rate; and how long it may leave a reply unread. Set from the
// configuration when a REST server starts.

#include <cstdint>

#include "Poco/Timespan.h"
#include "Poco/Timestamp.h"

namespace Tarvelo::RequestTimeouts {

struct Settings {
    Poco::Timespan Head{20, 0};
    Poco::Timespan Body{20, 0};
    uint64_t BodyMinRate = 500; // bytes per second, each of which moves the body deadline on
    Poco::Timespan Send{20, 0}; // the longest a write of a reply may make no progress

    // The body deadline once Received bytes of it have arrived.
    [[nodiscard]] Poco::Timestamp BodyDeadline(const Poco::Timestamp &HeadDone, uint64_t Received) const {
        return HeadDone + Body.totalMicroseconds() +
               static_cast<Poco::Timestamp::TimeDiff>(Received * 1000000 / BodyMinRate);
    }
};

[[nodiscard]] Settings Current();
void Set(const Settings &S);
// What the configuration asks for: "tarvelo.restapi.headertimeout", "tarvelo.restapi.bodytimeout",
// "tarvelo.restapi.sendtimeout" (seconds, at most a day) and "tarvelo.restapi.bodyminrate";
// absent or non-positive values give the defaults, a time above a day throws a
// ConfigurationException naming the key.
[[nodiscard]] Settings Configured();

} // namespace Tarvelo::RequestTimeouts
