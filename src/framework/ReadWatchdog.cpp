#include "framework/ReadWatchdog.h"

#include <chrono>

#include <sys/socket.h>

#include "framework/TcpReceived.h"
#include "framework/utils.h"

namespace Tarvelo {

namespace {
// How often armed reads are looked at, and how long past its deadline a read may still
// finish by itself (its own time-out normally ends it first).
constexpr auto Tick = std::chrono::milliseconds(100);
constexpr Poco::Timestamp::TimeDiff Grace = 250000;
} // namespace

ReadWatchdog::Watch::Watch(const Poco::Net::Socket &Socket) : Fd_(Socket.impl()->sockfd()) {
    Instance().Add(this);
}

ReadWatchdog::Watch::~Watch() { Release(); }

void ReadWatchdog::Watch::Arm(const Poco::Timestamp &Deadline, uint64_t MinRate) {
    MinRate_.store(MinRate);
    if (MinRate != 0)
        ReceivedAtArm_.store(TcpBytesReceived(Fd_));
    Until_.store(Deadline.epochMicroseconds() + Grace);
}

void ReadWatchdog::Watch::Release() {
    if (Registered_) {
        Registered_ = false;
        Instance().Remove(this);
    }
}

ReadWatchdog &ReadWatchdog::Instance() {
    static ReadWatchdog Watchdog;
    return Watchdog;
}

ReadWatchdog::~ReadWatchdog() {
    {
        std::lock_guard Lock(Mutex_);
        Stop_ = true;
    }
    Wake_.notify_all();
    if (Thread_.joinable())
        Thread_.join();
}

void ReadWatchdog::Add(Watch *W) {
    std::lock_guard Lock(Mutex_);
    Watches_.insert(W);
    if (!Thread_.joinable())
        Thread_ = std::thread([this] { Run(); });
    if (Watches_.size() == 1)
        Wake_.notify_all();
}

// Under the lock, so the socket is never touched once its owner has gone on to close it.
void ReadWatchdog::Remove(Watch *W) {
    std::lock_guard Lock(Mutex_);
    Watches_.erase(W);
}

void ReadWatchdog::Run() {
    Utils::SetThreadName("http-deadlines");
    std::unique_lock Lock(Mutex_);
    while (!Stop_) {
        if (Watches_.empty()) {
            Wake_.wait(Lock);
            continue;
        }
        Wake_.wait_for(Lock, Tick);
        const auto Now = Poco::Timestamp().epochMicroseconds();
        for (auto *W : Watches_) {
            if (Overdue(*W, Now)) {
                W->Fired_ = true;
                W->Until_ = 0;
                // Only the receiving side: the socket is still whole for its owner to close,
                // and the TLS library's state is left to the thread that reads.
                ::shutdown(W->Fd_, SHUT_RD);
            }
        }
    }
}

bool ReadWatchdog::Overdue(Watch &W, Poco::Timestamp::TimeVal Now) {
    const auto Until = W.Until_.load();
    if (Until == 0 || Now <= Until)
        return false;
    const auto MinRate = W.MinRate_.load();
    if (MinRate == 0)
        return true;
    const auto Received = TcpBytesReceived(W.Fd_) - W.ReceivedAtArm_.load();
    return Now > Until + static_cast<Poco::Timestamp::TimeVal>(Received * 1000000 / MinRate);
}

} // namespace Tarvelo
