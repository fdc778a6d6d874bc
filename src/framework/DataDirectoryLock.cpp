#include "framework/DataDirectoryLock.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tarvelo {

namespace {

// The process id written in an open lock file; 0 when none is written (yet).
pid_t ReadHolder(int Fd) {
    char Buffer[32] = {};
    const ssize_t Got = ::pread(Fd, Buffer, sizeof Buffer - 1, 0);
    if (Got <= 0)
        return 0;
    long Value = 0;
    for (ssize_t i = 0; i < Got; ++i) {
        if (Buffer[i] < '0' || Buffer[i] > '9' || Value > 100000000)
            return 0;
        Value = Value * 10 + (Buffer[i] - '0');
    }
    return static_cast<pid_t>(Value);
}

// The id of a process that runs: the file may still name a holder that has gone, until the
// one that took the lock after it writes its own.
bool Alive(pid_t Pid) { return Pid > 0 && (::kill(Pid, 0) == 0 || errno == EPERM); }

} // namespace

DataDirectoryLock::~DataDirectoryLock() {
    if (Fd_ >= 0)
        ::close(Fd_);
}

DataDirectoryLock::Outcome DataDirectoryLock::Acquire(const std::string &Directory) {
    Outcome Result;
    if (Fd_ >= 0) {
        Result.Result = State::Held;
        return Result;
    }
    const std::string Path = Directory + "/" + FileName;
    // Not following a link, and never blocking on a FIFO put in its place. Close-on-exec:
    // nothing this process starts inherits the lock.
    const int Fd =
        ::open(Path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (Fd < 0) {
        Result.Reason = std::strerror(errno);
        return Result;
    }
    struct stat Status {};
    if (::fstat(Fd, &Status) != 0 || !S_ISREG(Status.st_mode)) {
        ::close(Fd);
        Result.Reason = "the lock file is not a regular file";
        return Result;
    }
    if (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
        const int Error = errno;
        if (Error != EWOULDBLOCK) {
            ::close(Fd);
            Result.Reason = std::strerror(Error);
            return Result;
        }
        // The holder writes its id right after it took the lock: give it a moment.
        Result.Result = State::HeldByOther;
        const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!Alive(Result.Holder = ReadHolder(Fd)) && std::chrono::steady_clock::now() < Until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!Alive(Result.Holder))
            Result.Holder = 0;
        ::close(Fd);
        return Result;
    }
    // A failure to write the id leaves the lock held: only the message of a later try suffers.
    const std::string Pid = std::to_string(::getpid());
    if (::ftruncate(Fd, 0) == 0 && ::pwrite(Fd, Pid.data(), Pid.size(), 0) == static_cast<ssize_t>(Pid.size()))
        (void)::fsync(Fd);
    Fd_ = Fd;
    Result.Result = State::Held;
    return Result;
}

} // namespace Tarvelo
