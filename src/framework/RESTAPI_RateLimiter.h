#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "Poco/ExpireLRUCache.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/URI.h"

#include "framework/SubSystemServer.h"

namespace Tarvelo {

// Counts REST calls per request path and client host within a window, and tells the request
// life cycle when a caller is over its limit.
class RESTAPI_RateLimiter : public SubSystemServer {
  public:
    struct ClientCacheEntry {
        int64_t Start = 0; // window start, milliseconds since the epoch
        int Count = 0;     // calls counted in the window
    };

    static auto instance() {
        static auto instance_ = new RESTAPI_RateLimiter;
        return instance_;
    }

    int Start() override { return 0; }
    void Stop() override {}

    // The calls of one host to one path share a count: the port, the query and the method do not matter.
    [[nodiscard]] uint64_t Key(const std::string &Path, const std::string &Host) const {
        return str_hash(Path + Host);
    }

    // Counts this call; true when it is over MaxCalls within Period milliseconds of its window start.
    [[nodiscard]] bool IsRateLimited(const Poco::Net::HTTPServerRequest &R, int64_t Period, int64_t MaxCalls) {
        auto Now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
        return IsRateLimited(Key(Poco::URI(R.getURI()).getPath(), R.clientAddress().host().toString()),
                             R.clientAddress().toString(), Now, Period, MaxCalls);
    }

    [[nodiscard]] bool IsRateLimited(uint64_t Key, const std::string &Client, int64_t Now, int64_t Period,
                                     int64_t MaxCalls) {
        // Lookup, count and write-back form one step: concurrent calls of one client are each counted.
        Poco::Mutex::ScopedLock Lock(Mutex_);
        auto Entry = Cache_.get(Key);
        if (Entry.isNull()) {
            Cache_.add(Key, ClientCacheEntry{Now, 1});
            return false;
        }
        if (Now - Entry->Start >= Period) {
            Cache_.update(Key, ClientCacheEntry{Now, 1});
            return false;
        }
        ClientCacheEntry Counted{Entry->Start, Entry->Count + 1};
        Cache_.update(Key, Counted);
        if (Counted.Count > MaxCalls) {
            // The limiter is not in the application's subsystem list: it logs once its logger exists.
            if (auto L = Poco::Logger::has(LoggerName))
                L->warning(fmt::format("RATE-LIMIT-EXCEEDED: from '{}'", Client));
            return true;
        }
        return false;
    }

    static inline const std::string LoggerName{"RATE-LIMITER"};

  private:
    Poco::ExpireLRUCache<uint64_t, ClientCacheEntry> Cache_{2048, 600000};
    std::hash<std::string> str_hash;

    RESTAPI_RateLimiter() noexcept : SubSystemServer("RateLimiter", LoggerName, "rate.limiter") {}
};

inline auto RESTAPI_RateLimiter() { return RESTAPI_RateLimiter::instance(); }

} // namespace Tarvelo
