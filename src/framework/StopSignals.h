#pragma once

// The signals that ask the service for an orderly stop: SIGTERM, SIGINT, SIGQUIT and
// SIGHUP. A closed terminal (HUP) or a HUP sent by habit after log rotation must stop the
// service like a TERM does, with its stop lines and its PID files removed, not kill it.
//
// SIGUSR1, SIGUSR2 and SIGALRM, whose default action also ends a process, are taken by
// the same waiting thread and only reported: scripts send USR1 by habit, and the service
// acts on none of them. SIGPIPE is ignored: a peer that goes away ends a write with an
// error, not the process.

#include <csignal>
#include <functional>

namespace Tarvelo {

sigset_t StopSignals();

// Blocks the stop signals and the ignored ones in the calling thread and in every thread
// it starts afterwards, so that only the waiting main thread takes them, and ignores SIGPIPE.
void BlockStopSignals();

// Waits until a stop signal arrives and returns its number. Each ignored signal that
// arrives meanwhile is passed to Ignored (its name, such as "SIGUSR1").
int WaitForStopSignal(const std::function<void(const char *Name)> &Ignored = {});

} // namespace Tarvelo
