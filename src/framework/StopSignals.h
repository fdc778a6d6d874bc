#pragma once

// The signals that ask the service for an orderly stop: SIGTERM, SIGINT, SIGQUIT and
// SIGHUP. A closed terminal (HUP) or a HUP sent by habit after log rotation must stop the
// service like a TERM does, with its stop lines and its PID files removed, not kill it.

#include <csignal>

namespace Tarvelo {

sigset_t StopSignals();

// Blocks the stop signals in the calling thread and in every thread it starts afterwards,
// so that only the waiting main thread takes them.
void BlockStopSignals();

// Waits until a stop signal arrives and returns its number.
int WaitForStopSignal();

} // namespace Tarvelo
