#pragma once

#include <cstdint>
#include <functional>

namespace Tarvelo::ServiceClock {

// Seconds since the epoch as the peer registry and the authentication client see
// them: Utils::Now(), unless a test has put its own clock in place.
[[nodiscard]] uint64_t Now();

// Replaces the clock (an empty function restores Utils::Now()). For tests only.
void SetForTests(std::function<uint64_t()> Clock);

} // namespace Tarvelo::ServiceClock
