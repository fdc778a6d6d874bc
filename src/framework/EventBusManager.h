#pragma once

#include "Poco/Logger.h"

namespace Tarvelo {

// Announces this service on the bus: join, keep-alives, leave.
class EventBusManager {
  public:
    explicit EventBusManager(Poco::Logger &L) : Logger_(L) {}
    void Start() {}
    void Stop() {}

  private:
    Poco::Logger &Logger_;
};

} // namespace Tarvelo
