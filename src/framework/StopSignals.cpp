#include "framework/StopSignals.h"

#include <initializer_list>

#include <pthread.h>

namespace Tarvelo {

sigset_t StopSignals() {
    sigset_t Set;
    sigemptyset(&Set);
    for (int Signal : {SIGTERM, SIGINT, SIGQUIT, SIGHUP})
        sigaddset(&Set, Signal);
    return Set;
}

void BlockStopSignals() {
    const auto Set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &Set, nullptr);
}

int WaitForStopSignal() {
    BlockStopSignals();
    const auto Set = StopSignals();
    int Signal = 0;
    while (sigwait(&Set, &Signal) != 0) {
    }
    return Signal;
}

} // namespace Tarvelo
