#pragma once

// One daemon per data directory: an exclusive lock on the file "lockfile" in it, held
// for the life of the process. The kernel drops the lock on any exit, SIGKILL included,
// so no stale lock survives a crash; the file itself stays and names the last holder.

#include <string>
#include <sys/types.h>

namespace Tarvelo {

class DataDirectoryLock {
  public:
    static inline const std::string FileName{"lockfile"};

    enum class State {
        Held,        // this process holds the lock
        HeldByOther, // another process holds it
        Unavailable, // no lock could be taken (no directory, a read-only one, ...)
    };
    struct Outcome {
        State Result = State::Unavailable;
        pid_t Holder = 0;   // HeldByOther: the holder's process id, 0 when it is not known
        std::string Reason; // Unavailable: why
    };

    DataDirectoryLock() = default;
    ~DataDirectoryLock();
    DataDirectoryLock(const DataDirectoryLock &) = delete;
    DataDirectoryLock &operator=(const DataDirectoryLock &) = delete;

    // Tries once to take the lock of Directory, without waiting for another holder. Once
    // held, it writes this process's id into the lock file, so that a later try can name it.
    Outcome Acquire(const std::string &Directory);
    [[nodiscard]] bool Held() const { return Fd_ >= 0; }

  private:
    int Fd_ = -1;
};

} // namespace Tarvelo
