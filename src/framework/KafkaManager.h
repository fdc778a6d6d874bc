#pragma once

// The service bus: a Kafka producer, a consumer and a dispatcher that hands received
// messages to the watchers registered for their topic. All of it stays idle unless
// "tarvelo.kafka.enable" is true.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Poco/Message.h"
#include "Poco/Mutex.h"
#include "Poco/Notification.h"
#include "Poco/NotificationQueue.h"
#include "Poco/Runnable.h"
#include "Poco/Thread.h"

#include <librdkafka/rdkafka.h>

#include "framework/SubSystemServer.h"
#include "framework/TarveloTypes.h"

namespace Tarvelo {

namespace KafkaTopics {
inline const std::string HEALTHCHECK{"healthcheck"};
inline const std::string STATE{"state"};
inline const std::string CONNECTION{"connection"};
inline const std::string WIFISCAN{"wifiscan"};
inline const std::string ALERTS{"alerts"};
inline const std::string COMMAND{"command"};
inline const std::string SERVICE_EVENTS{"service_events"};
inline const std::string DEVICE_EVENT_QUEUE{"device_event_queue"};
inline const std::string DEVICE_TELEMETRY{"device_telemetry"};
inline const std::string PROVISIONING_CHANGE{"provisioning_change"};

namespace ServiceEvents {
inline const std::string EVENT_JOIN{"join"};
inline const std::string EVENT_LEAVE{"leave"};
inline const std::string EVENT_KEEP_ALIVE{"keep-alive"};
inline const std::string EVENT_REMOVE_TOKEN{"remove-token"};

namespace Fields {
inline const std::string EVENT{"event"};
inline const std::string ID{"id"};
inline const std::string TYPE{"type"};
inline const std::string PUBLIC{"publicEndPoint"};
inline const std::string PRIVATE{"privateEndPoint"};
inline const std::string KEY{"key"};
inline const std::string VRSN{"version"};
inline const std::string TOKEN{"token"};
} // namespace Fields
} // namespace ServiceEvents
} // namespace KafkaTopics

// One bus message: the element of the producer's and the dispatcher's queues.
class KafkaMessage : public Poco::Notification {
  public:
    KafkaMessage(const std::string &Topic, const std::string &Key, const std::string &Payload)
        : Topic_(Topic), Key_(Key), Payload_(Payload) {}
    [[nodiscard]] std::string name() const override { return Topic_; }
    [[nodiscard]] const std::string &Topic() const { return Topic_; }
    [[nodiscard]] const std::string &Key() const { return Key_; }
    [[nodiscard]] const std::string &Payload() const { return Payload_; }

  private:
    std::string Topic_;
    std::string Key_;
    std::string Payload_;
};

// Librdkafka callbacks installed on every client configuration.
void KafkaLoggerFun(const rd_kafka_t *Handle, int Level, const char *Facility, const char *Message);
void KafkaErrorFun(rd_kafka_t *Handle, int Error, const char *Reason, void *Opaque);
// Logging priority of a syslog-style client log level.
[[nodiscard]] Poco::Message::Priority KafkaLogPriority(int Level);

// The client's TLS options from the four "tarvelo.kafka.ssl." keys.
struct KafkaSecuritySettings {
    std::string CaLocation, CertificateLocation, KeyLocation, KeyPassword;
};
// The client options these settings give: nothing unless all three locations are set;
// then the three locations, the password when there is one, and "security.protocol" "ssl".
[[nodiscard]] Types::StringPairVec KafkaSecurityOptions(const KafkaSecuritySettings &S);
// Applies these TLS options to a client configuration (throws on a refused option).
void AddKafkaSecurity(rd_kafka_conf_t *Configuration, const KafkaSecuritySettings &S);

// Every bus setting, read and checked once during start-up (KafkaManager::initialize);
// the workers build their clients from it.
struct KafkaSettings {
    std::string ClientId, BrokerList, GroupId;
    bool AutoCommit = false;
    size_t BatchSize = 20;
    KafkaSecuritySettings Security;
};

// The envelope text up to the payload: { "system" : { "id" : ID , "host" : "HOST" } , "payload" :
[[nodiscard]] std::string MakeSystemInfoWrapper(uint64_t SystemId, const std::string &Host);

// Publishes queued messages on its own thread "Kafka:Prod".
class KafkaProducer : public Poco::Runnable {
  public:
    ~KafkaProducer() override;
    void run() override;
    void Start();
    void Stop();
    void Produce(const std::string &Topic, const std::string &Key, const std::string &Payload);

  private:
    // One client's life: made, fed from the queue until the stop notification, flushed.
    void Publish(Poco::Logger &Logger);

    Poco::Mutex Mutex_; // recursive
    Poco::Thread Worker_;
    std::atomic_bool Running_ = false;
    Poco::NotificationQueue Queue_;
};

// Polls the subscribed topics on its own thread "Kafka:Cons" and hands messages to the manager.
class KafkaConsumer : public Poco::Runnable {
  public:
    ~KafkaConsumer() override;
    void run() override;
    void Start();
    void Stop();

  private:
    // One client's life: made, subscribed, polled until Stop, unsubscribed.
    void Consume(Poco::Logger &Logger);

    Poco::Mutex Mutex_; // recursive
    Poco::Thread Worker_;
    std::atomic_bool Running_ = false;
};

// Calls the watchers of each received message's topic on its own thread "kafka:dispatch".
class KafkaDispatcher : public Poco::Runnable {
  public:
    using Func = std::function<void(const std::string &Key, const std::string &Payload)>;

    ~KafkaDispatcher() override;
    void run() override;
    void Start();
    void Stop();
    uint64_t RegisterTopicWatcher(const std::string &Topic, Func &F);
    void UnregisterTopicWatcher(const std::string &Topic, int Id);
    void Dispatch(const std::string &Topic, const std::string &Key, const std::string &Payload);
    void Topics(std::vector<std::string> &T);

  private:
    using WatcherList = std::list<std::pair<Func, int>>;

    Poco::Mutex Mutex_; // recursive; guards Notifiers_
    std::map<std::string, WatcherList> Notifiers_;
    Poco::Thread Worker_;
    std::atomic_bool Running_ = false;
    uint64_t FunctionId_ = 1;
    Poco::NotificationQueue Queue_;
};

class KafkaManager : public SubSystemServer {
  public:
    using Func = KafkaDispatcher::Func;

    static auto instance() {
        static auto instance_ = new KafkaManager;
        return instance_;
    }

    ~KafkaManager() override = default;
    void initialize(Poco::Util::Application &self) override;
    int Start() override;
    void Stop() override;

    void PostMessage(const std::string &Topic, const std::string &Key, const std::string &Payload,
                     bool WrapMessage = true);
    [[nodiscard]] std::string WrapSystemId(const std::string &PayLoad) const;
    uint64_t RegisterTopicWatcher(const std::string &Topic, Func &&F) {
        return RegisterTopicWatcher(Topic, F);
    }
    uint64_t RegisterTopicWatcher(const std::string &Topic, Func &F);
    void UnregisterTopicWatcher(const std::string &Topic, uint64_t Id);
    void Topics(std::vector<std::string> &T);
    void Dispatch(const std::string &Topic, const std::string &Key, const std::string &Payload);
    [[nodiscard]] bool Enabled() const { return KafkaEnabled_; }
    [[nodiscard]] const KafkaSettings &Settings() const { return Settings_; }
    void PartitionAssignment(const std::vector<rd_kafka_topic_partition_t> &Partitions);
    void PartitionRevocation(const std::vector<rd_kafka_topic_partition_t> &Partitions);

  private:
    bool KafkaEnabled_ = false;
    std::string SystemInfoWrapper_;
    KafkaSettings Settings_; // written by initialize, before the workers start
    KafkaProducer ProducerThr_;
    KafkaConsumer ConsumerThr_;
    KafkaDispatcher Dispatcher_;

    KafkaManager() noexcept : SubSystemServer("KafkaManager", "KAFKA-SVR", "tarvelo.kafka") {}
};

inline auto KafkaManager() { return KafkaManager::instance(); }

} // namespace Tarvelo
