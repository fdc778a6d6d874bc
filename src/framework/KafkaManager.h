#pragma once

#include <functional>
#include <string>

#include "framework/SubSystemServer.h"

namespace Tarvelo {

namespace KafkaTopics {
inline const std::string SERVICE_EVENTS{"service_events"};
} // namespace KafkaTopics

class KafkaManager : public SubSystemServer {
  public:
    using Func = std::function<void(const std::string &Key, const std::string &Payload)>;

    static auto instance() {
        static auto instance_ = new KafkaManager;
        return instance_;
    }

    int Start() override { return 0; }
    void Stop() override {}
    uint64_t RegisterTopicWatcher(const std::string &, Func) { return 0; }

  private:
    KafkaManager() noexcept : SubSystemServer("KafkaManager", "KAFKA-SVR", "tarvelo.kafka") {}
};

inline auto KafkaManager() { return KafkaManager::instance(); }

} // namespace Tarvelo
