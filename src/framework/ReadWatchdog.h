#pragma once

// Ends blocking reads that outlive their deadline. Most reads wait with a time-out of
// their own; this catches the ones the TLS library keeps waiting in, a handshake or a
// record that arrives a byte at a time, by shutting the socket's receiving side, so the
// read returns. A read of a body may move its deadline on with the bytes the socket
// receives meanwhile, which the TLS library cannot hand on before its record is whole.
// One thread serves the whole process.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

#include "Poco/Net/Socket.h"
#include "Poco/Timestamp.h"

namespace Tarvelo {

class ReadWatchdog {
  public:
    // One socket's read; registered for as long as the socket is open.
    class Watch {
      public:
        explicit Watch(const Poco::Net::Socket &Socket);
        ~Watch();
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

        // Until Disarm, a read past Deadline ends the socket's receiving side. With a
        // MinRate (bytes per second), every MinRate bytes the socket receives from now on
        // move the deadline on by one second.
        void Arm(const Poco::Timestamp &Deadline, uint64_t MinRate = 0);
        void Disarm() { Until_.store(0); }
        // True once this watch ended a read.
        [[nodiscard]] bool Fired() const { return Fired_.load(); }
        // Stops watching; call before the socket closes.
        void Release();

      private:
        friend class ReadWatchdog;
        poco_socket_t Fd_;
        std::atomic<Poco::Timestamp::TimeVal> Until_{0};
        std::atomic<uint64_t> MinRate_{0};
        std::atomic<uint64_t> ReceivedAtArm_{0};
        std::atomic<bool> Fired_{false};
        bool Registered_ = true;
    };

    ~ReadWatchdog();

  private:
    ReadWatchdog() = default;
    static ReadWatchdog &Instance();
    void Add(Watch *W);
    void Remove(Watch *W);
    void Run();
    // True when W's read is past its deadline, moved on by what its socket received.
    static bool Overdue(Watch &W, Poco::Timestamp::TimeVal Now);

    std::mutex Mutex_;
    std::condition_variable Wake_;
    std::set<Watch *> Watches_;
    std::thread Thread_;
    bool Stop_ = false;
};

} // namespace Tarvelo
