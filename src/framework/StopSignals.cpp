#include "framework/StopSignals.h"

#include <initializer_list>
#include <utility>

#include <pthread.h>

namespace Tarvelo {

namespace {

constexpr std::pair<int, const char *> IgnoredSignals[] = {
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}};

sigset_t WaitedSignals() {
    auto Set = StopSignals();
    for (const auto &[Signal, Name] : IgnoredSignals)
        sigaddset(&Set, Signal);
    return Set;
}

} // namespace

sigset_t StopSignals() {
    sigset_t Set;
    sigemptyset(&Set);
    for (int Signal : {SIGTERM, SIGINT, SIGQUIT, SIGHUP})
        sigaddset(&Set, Signal);
    return Set;
}

void BlockStopSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    const auto Set = WaitedSignals();
    pthread_sigmask(SIG_BLOCK, &Set, nullptr);
}

int WaitForStopSignal(const std::function<void(const char *Name)> &Ignored) {
    BlockStopSignals();
    const auto Set = WaitedSignals();
    const auto Stop = StopSignals();
    for (;;) {
        int Signal = 0;
        if (sigwait(&Set, &Signal) != 0)
            continue;
        if (sigismember(&Stop, Signal) == 1)
            return Signal;
        for (const auto &[Number, Name] : IgnoredSignals)
            if (Number == Signal && Ignored)
                Ignored(Name);
    }
}

} // namespace Tarvelo
