#include "framework/ServiceClock.h"

#include <atomic>
#include <mutex>

#include "framework/utils.h"

namespace Tarvelo::ServiceClock {

namespace {
// Every request reads the clock; only tests replace it. The flag keeps the mutex off the
// request path while no test clock is in place.
std::atomic_bool HasTestClock{false};
std::mutex ClockMutex;
std::function<uint64_t()> TestClock;
} // namespace

uint64_t Now() {
    if (!HasTestClock.load(std::memory_order_acquire))
        return Utils::Now();
    std::lock_guard G(ClockMutex);
    return TestClock ? TestClock() : Utils::Now();
}

void SetForTests(std::function<uint64_t()> Clock) {
    std::lock_guard G(ClockMutex);
    TestClock = std::move(Clock);
    HasTestClock.store(static_cast<bool>(TestClock), std::memory_order_release);
}

} // namespace Tarvelo::ServiceClock
