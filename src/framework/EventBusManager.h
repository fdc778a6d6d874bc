#pragma once

#include <atomic>

#include "Poco/Logger.h"
#include "Poco/Runnable.h"
#include "Poco/Thread.h"

namespace Tarvelo {

// Announces this service on the bus topic "service_events": "join" at start, "keep-alive"
// every bus period, "leave" at stop. Idle when the bus is disabled.
class EventBusManager : public Poco::Runnable {
  public:
    explicit EventBusManager(Poco::Logger &L);
    ~EventBusManager() override;
    void run() override;
    void Start();
    void Stop();
    [[nodiscard]] Poco::Logger &Logger() { return Logger_; }

  private:
    std::atomic_bool Running_ = false;
    Poco::Thread Thread_;
    Poco::Logger &Logger_;
};

} // namespace Tarvelo
