#include "framework/ServiceClock.h"

#include <mutex>

#include "framework/utils.h"

namespace Tarvelo::ServiceClock {

namespace {
std::mutex ClockMutex;
std::function<uint64_t()> TestClock;
} // namespace

uint64_t Now() {
    std::lock_guard G(ClockMutex);
    return TestClock ? TestClock() : Utils::Now();
}

void SetForTests(std::function<uint64_t()> Clock) {
    std::lock_guard G(ClockMutex);
    TestClock = std::move(Clock);
}

} // namespace Tarvelo::ServiceClock
