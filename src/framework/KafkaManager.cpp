#include "framework/KafkaManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>

#include "Poco/AutoPtr.h"
#include "Poco/Crypto/EVPPKey.h"
#include "Poco/Exception.h"
#include "Poco/File.h"
#include "Poco/Logger.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "framework/ConfigurationException.h"
#include "framework/MicroServiceFuncs.h"
#include "framework/utils.h"

namespace Tarvelo {

namespace {

// Ends a producer's or dispatcher's wait even when it arrives before the worker waits.
class KafkaStopNotification : public Poco::Notification {};

// How long the producer waits for the next message before it serves the client's callbacks.
constexpr long ProducerServeIntervalMs = 100;
// At stop, the producer gives the client this long to deliver what it still holds.
constexpr int ProducerFlushTimeoutMs = 5000;
constexpr int ConsumerPollTimeoutMs = 100;
// A worker that failed waits this long before it tries again, doubling up to the last.
constexpr long FirstRetryMs = 1000;
constexpr long LastRetryMs = 30000;

Poco::Logger &ServerLogger() { return Poco::Logger::get("KAFKA-SVR"); }

// A worker's own logger on the bus subsystem's channel.
Poco::Logger &WorkerLogger(const std::string &Name) {
    // Poco refuses to create a logger whose name exists, so a second request, from a restarted
    // worker or the rebalance callback, must find the first one.
    if (auto Existing = Poco::Logger::has(Name))
        return *Existing;
    return Poco::Logger::create(Name, ServerLogger().getChannel(), Poco::Message::PRIO_INFORMATION);
}

// Owners of the library's handles: each frees its handle however the scope is left.
template <auto Destroy> struct KafkaFree {
    // A template call operator lets one deleter serve handles of different types; std::unique_ptr
    // doesn't call it for a null handle.
    template <typename T> void operator()(T *Handle) const { Destroy(Handle); }
};
// A consumer leaves its group before it is freed.
struct KafkaConsumerFree {
    void operator()(rd_kafka_t *Client) const {
        // Closing may call KafkaRebalanceFun one last time to give up the partitions, so whatever
        // that callback uses must still exist when the owner goes out of scope.
        rd_kafka_consumer_close(Client);
        rd_kafka_destroy(Client);
    }
};
using KafkaConfiguration = std::unique_ptr<rd_kafka_conf_t, KafkaFree<rd_kafka_conf_destroy>>;
using KafkaTopicConfiguration = std::unique_ptr<rd_kafka_topic_conf_t, KafkaFree<rd_kafka_topic_conf_destroy>>;
using KafkaProducerClient = std::unique_ptr<rd_kafka_t, KafkaFree<rd_kafka_destroy>>;
using KafkaConsumerClient = std::unique_ptr<rd_kafka_t, KafkaConsumerFree>;
using KafkaPartitionList =
    std::unique_ptr<rd_kafka_topic_partition_list_t, KafkaFree<rd_kafka_topic_partition_list_destroy>>;
using KafkaQueue = std::unique_ptr<rd_kafka_queue_t, KafkaFree<rd_kafka_queue_destroy>>;
using KafkaMessagePtr = std::unique_ptr<rd_kafka_message_t, KafkaFree<rd_kafka_message_destroy>>;

// Throws for an option name or value that the library refuses, with the library's own text.
// Callers keep the configuration in an owner, which frees it when this throws.
void SetOption(rd_kafka_conf_t *Configuration, const std::string &Name, const std::string &Value) {
    char Error[512];
    if (rd_kafka_conf_set(Configuration, Name.c_str(), Value.c_str(), Error, sizeof Error) != RD_KAFKA_CONF_OK)
        throw Poco::InvalidArgumentException(fmt::format("Kafka option {}: {}", Name, Error));
}

// The library takes every option value as text, booleans included.
std::string BoolOption(bool Value) { return Value ? "true" : "false"; }

// Options shared by the producer and the consumer; security and callbacks come last.
KafkaConfiguration MakeClientConfiguration(const Types::StringPairVec &Options) {
    KafkaConfiguration Configuration(rd_kafka_conf_new());
    for (const auto &[Name, Value] : Options)
        SetOption(Configuration.get(), Name, Value);
    AddKafkaSecurity(Configuration.get(), KafkaManager()->Settings().Security);
    rd_kafka_conf_set_log_cb(Configuration.get(), KafkaLoggerFun);
    rd_kafka_conf_set_error_cb(Configuration.get(), KafkaErrorFun);
    return Configuration;
}

// Creates the client; the configuration belongs to it once it exists.
template <typename Client> Client MakeClient(rd_kafka_type_t Type, KafkaConfiguration Configuration) {
    char Error[512];
    // rd_kafka_new takes the configuration over only when it succeeds. After a failure the
    // unique_ptr still owns it and frees it during the throw; after success it must be released,
    // or it would be freed twice.
    Client Made(rd_kafka_new(Type, Configuration.get(), Error, sizeof Error));
    if (!Made)
        throw Poco::IOException(fmt::format("Cannot create the Kafka client: {}", Error));
    Configuration.release();
    return Made;
}

// "Partition assigned: N..." and the like, with the first partition's number; nothing for none.
void LogFirstPartition(Poco::Logger &Logger, const char *What, const rd_kafka_topic_partition_t *First) {
    if (First != nullptr)
        Logger.information(fmt::format("{}: {}...", What, First->partition));
}

// The consumer's rebalance callback: it logs and applies the new assignment itself.
void KafkaRebalanceFun(rd_kafka_t *Client, rd_kafka_resp_err_t Error,
                       rd_kafka_topic_partition_list_t *Partitions, void *) {
    // Runs on the consumer's thread, from inside its polls or its close. Because a callback is
    // registered, the library leaves applying the assignment to it: each path must end in an
    // assign or unassign call.
    auto &Logger = WorkerLogger("KAFKA-CONSUMER");
    // The protocol is unknown (null) while the client shuts down.
    const char *Protocol = rd_kafka_rebalance_protocol(Client);
    bool Cooperative = Protocol != nullptr && std::strcmp(Protocol, "COOPERATIVE") == 0;
    const rd_kafka_topic_partition_t *First = Partitions->cnt > 0 ? &Partitions->elems[0] : nullptr;
    if (Error == RD_KAFKA_RESP_ERR__ASSIGN_PARTITIONS) {
        LogFirstPartition(Logger, "Partition assigned", First);
        // Under the cooperative protocol Partitions holds just the additions, which join the
        // current set. Otherwise it is the complete new assignment and replaces the old one.
        if (Cooperative)
            rd_kafka_error_destroy(rd_kafka_incremental_assign(Client, Partitions));
        else
            rd_kafka_assign(Client, Partitions);
        return;
    }
    if (Error == RD_KAFKA_RESP_ERR__REVOKE_PARTITIONS) {
        LogFirstPartition(Logger, "Partition revocation", First);
    } else {
        Logger.error(fmt::format("Error: {}", rd_kafka_err2str(Error)));
    }
    // Reached for a revocation and for any other code alike. Cooperative mode gives up the listed
    // partitions and keeps the rest; otherwise a null list clears the whole assignment.
    if (Cooperative)
        rd_kafka_error_destroy(rd_kafka_incremental_unassign(Client, Partitions));
    else
        rd_kafka_assign(Client, nullptr);
}

// The workers' common start: only the first Start runs the thread; the flag is set before it.
void StartWorker(std::atomic_bool &Running, Poco::Thread &Worker, Poco::Runnable &Body) {
    if (Running)
        return;
    // The loops of the consumer and the dispatcher test this flag, so a thread started before it
    // was set could leave at once.
    Running = true;
    Worker.start(Body);
}

// Stops a worker that waits on a queue. The stop notification stays queued until the
// worker takes it, so a Stop that comes before the worker waits is not lost; the wake-up
// ends a retry delay.
void StopQueueWorker(std::atomic_bool &Running, Poco::NotificationQueue &Queue, Poco::Thread &Worker) {
    if (!Running)
        return;
    Running = false;
    Queue.enqueueNotification(new KafkaStopNotification);
    Worker.wakeUp();
    Worker.join();
    Queue.clear();
}

// The delays between a worker's attempts: 1 s, doubling up to 30 s, from the start again
// after a success.
class RetryDelay {
  public:
    long Next() {
        auto Delay = DelayMs_;
        DelayMs_ = std::min(2 * DelayMs_, LastRetryMs);
        return Delay;
    }
    void Reset() { DelayMs_ = FirstRetryMs; }

  private:
    long DelayMs_ = FirstRetryMs;
};

// The text of whatever was thrown.
std::string FailureText(const std::exception_ptr &Failure) {
    try {
        std::rethrow_exception(Failure);
    } catch (const Poco::Exception &E) {
        return E.displayText();
    } catch (const std::exception &E) {
        return E.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Runs Attempt until it returns or the worker is stopped. A throw (a client that cannot be
// made, say) is logged and Attempt runs again after a delay that the worker's Stop cuts
// short: the bus thread neither ends nor spins, and the bus comes back once the cause is gone.
void RetryUntilStopped(const std::atomic_bool &Running, Poco::Logger &Logger, const char *Worker,
                       const std::function<void()> &Attempt) {
    RetryDelay Delay;
    while (Running) {
        std::exception_ptr Failure;
        try {
            Attempt();
            return;
        } catch (...) {
            Failure = std::current_exception();
        }
        const auto Ms = Delay.Next();
        Logger.error(fmt::format("The {} failed: {}. Retrying in {} ms.", Worker, FailureText(Failure), Ms));
        Poco::Thread::trySleep(Ms);
    }
}

} // namespace

// librdkafka numbers its levels as syslog does, where a lower number is more severe. Level 3 and
// any number without a case of its own come out as PRIO_ERROR.
Poco::Message::Priority KafkaLogPriority(int Level) {
    switch (Level) {
    case 7:
        return Poco::Message::PRIO_DEBUG;
    case 6:
        return Poco::Message::PRIO_INFORMATION;
    case 5:
        return Poco::Message::PRIO_NOTICE;
    case 4:
        return Poco::Message::PRIO_WARNING;
    case 1:
    case 2:
        return Poco::Message::PRIO_CRITICAL;
    default:
        return Poco::Message::PRIO_ERROR;
    }
}

void KafkaLoggerFun(const rd_kafka_t *, int Level, const char *Facility, const char *Message) {
    auto &Logger = ServerLogger();
    auto Priority = KafkaLogPriority(Level);
    // Tested before formatting, so that client messages below the logger's level don't cost a
    // string.
    if (Logger.is(Priority))
        Logger.log(Poco::Message(
            Logger.name(), fmt::format("kafka-log: facility: {} message: {}", Facility, Message), Priority));
}

// Errors of the client as a whole arrive here and are just logged. Errors tied to a consumed
// message come with that message and are handled in the consumer's loop.
void KafkaErrorFun(rd_kafka_t *, int Error, const char *Reason, void *) {
    ServerLogger().error(fmt::format("kafka-error: {}, reason: {}", Error, Reason));
}

// An empty result means "no TLS": the three locations count only together, and one missing path
// drops the others and the password too. The password is optional, for keys that have none.
Types::StringPairVec KafkaSecurityOptions(const KafkaSecuritySettings &S) {
    if (S.CaLocation.empty() || S.CertificateLocation.empty() || S.KeyLocation.empty())
        return {};
    Types::StringPairVec Options{{"ssl.ca.location", S.CaLocation},
                                 {"ssl.certificate.location", S.CertificateLocation},
                                 {"ssl.key.location", S.KeyLocation}};
    if (!S.KeyPassword.empty())
        Options.emplace_back("ssl.key.password", S.KeyPassword);
    // Without this the client would connect in plaintext despite the TLS material.
    Options.emplace_back("security.protocol", "ssl");
    return Options;
}

void AddKafkaSecurity(rd_kafka_conf_t *Configuration, const KafkaSecuritySettings &S) {
    for (const auto &[Name, Value] : KafkaSecurityOptions(S))
        SetOption(Configuration, Name, Value);
}

namespace {

// A TLS file the client will load: refused at start-up rather than by every client attempt.
void CheckReadableFile(const std::string &Key, const std::string &Path) {
    Poco::File F(Path);
    if (!F.exists())
        throw ConfigurationException(fmt::format("{}: {} does not exist", Key, Path));
    if (!F.isFile())
        throw ConfigurationException(fmt::format("{}: {} is not a regular file", Key, Path));
    std::ifstream In(Path, std::ios::binary);
    if (!In || (In.peek() == std::ifstream::traits_type::eof() && !In.eof()))
        throw ConfigurationException(fmt::format("{}: {} cannot be read: {}", Key, Path, std::strerror(errno)));
}

KafkaSettings ReadKafkaSettings() {
    KafkaSettings S;
    S.ClientId = MicroServiceConfigGetString("tarvelo.kafka.client.id", "");
    S.BrokerList = MicroServiceConfigGetString("tarvelo.kafka.brokerlist", "");
    S.GroupId = MicroServiceConfigGetString("tarvelo.kafka.group.id", "");
    S.AutoCommit = MicroServiceConfigGetBool("tarvelo.kafka.auto.commit", false);
    // At least one message per poll (0 or a negative setting would read nothing or
    // wrap around), at most what one poll can sensibly buffer.
    auto Batch = static_cast<int64_t>(MicroServiceConfigGetInt("tarvelo.kafka.consumer.batchsize", 20));
    S.BatchSize = static_cast<size_t>(std::clamp<int64_t>(Batch, 1, 10000));
    S.Security = {MicroServiceConfigGetString("tarvelo.kafka.ssl.ca.location", ""),
                  MicroServiceConfigGetString("tarvelo.kafka.ssl.certificate.location", ""),
                  MicroServiceConfigGetString("tarvelo.kafka.ssl.key.location", ""),
                  MicroServiceConfigGetString("tarvelo.kafka.ssl.key.password", "")};

    if (S.BrokerList.empty())
        throw ConfigurationException("tarvelo.kafka.brokerlist: must be set when tarvelo.kafka.enable is true");
    // Without a group the client gives the consumer no queue to read from.
    if (S.GroupId.empty())
        throw ConfigurationException("tarvelo.kafka.group.id: must be set when tarvelo.kafka.enable is true");
    const auto &T = S.Security;
    if (!KafkaSecurityOptions(T).empty()) {
        CheckReadableFile("tarvelo.kafka.ssl.ca.location", T.CaLocation);
        CheckReadableFile("tarvelo.kafka.ssl.certificate.location", T.CertificateLocation);
        CheckReadableFile("tarvelo.kafka.ssl.key.location", T.KeyLocation);
        // The client library reads the key again in every client it makes; read here, a key that
        // does not load (an encrypted one without its password) ends start-up instead of making
        // every worker retry for ever.
        try {
            (void)Utils::LoadPemPrivateKey(
                T.KeyLocation, [&T] { return T.KeyPassword; }, "tarvelo.kafka.ssl.key.password");
        } catch (const Poco::Exception &E) {
            throw ConfigurationException(fmt::format("tarvelo.kafka.ssl.key.location: {}", E.displayText()));
        }
    } else if (!T.CaLocation.empty() || !T.CertificateLocation.empty() || !T.KeyLocation.empty()) {
        ServerLogger().warning("Kafka TLS is not used: tarvelo.kafka.ssl.ca.location, "
                               "tarvelo.kafka.ssl.certificate.location and tarvelo.kafka.ssl.key.location "
                               "must all be set.");
    }
    return S;
}

} // namespace

// Builds the opening part of the envelope and leaves it open after "payload"; WrapSystemId adds
// the payload and the closing brace. For id 5 and host "a" it gives { "system" : { "id" : 5 ,
// "host" : "a" } , "payload" : with a trailing space. The doubled braces are fmt's escape for
// single ones.
std::string MakeSystemInfoWrapper(uint64_t SystemId, const std::string &Host) {
    // dump adds the quotes and escapes the host. The replace handler substitutes invalid UTF-8,
    // where the default one would throw.
    auto QuotedHost = nlohmann::json(Host).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return fmt::format(R"lit({{ "system" : {{ "id" : {} , "host" : {} }} , "payload" : )lit", SystemId,
                       QuotedHost);
}

// ---------------------------------------------------------------- producer

KafkaProducer::~KafkaProducer() { Stop(); }

void KafkaProducer::Start() { StartWorker(Running_, Worker_, *this); }

// Blocks until run has sent the messages queued ahead of the stop notification and finished its
// flush.
void KafkaProducer::Stop() { StopQueueWorker(Running_, Queue_, Worker_); }

// Just queues the message and returns; sending happens later in run, so the caller learns nothing
// of a failure. Messages posted before Start wait in the queue.
void KafkaProducer::Produce(const std::string &Topic, const std::string &Key, const std::string &Payload) {
    Poco::Mutex::ScopedLock Lock(Mutex_);
    Queue_.enqueueNotification(new KafkaMessage(Topic, Key, Payload));
}

void KafkaProducer::run() {
    auto &Logger = WorkerLogger("KAFKA-PRODUCER");
    Logger.information("Starting...");
    Utils::SetThreadName("Kafka:Prod");
    RetryUntilStopped(Running_, Logger, "producer", [&] { Publish(Logger); });
    Logger.information("Stopped...");
}

void KafkaProducer::Publish(Poco::Logger &Logger) {
    const auto &S = KafkaManager()->Settings();
    auto Owner = MakeClient<KafkaProducerClient>(
        RD_KAFKA_PRODUCER,
        MakeClientConfiguration({{"client.id", S.ClientId}, {"metadata.broker.list", S.BrokerList}}));
    rd_kafka_t *Client = Owner.get();

    // Messages queued before the stop notification still go out, so a "leave" posted
    // just before the bus stops is sent.
    for (;;) {
        Poco::AutoPtr<Poco::Notification> Note(Queue_.waitDequeueNotification(ProducerServeIntervalMs));
        rd_kafka_poll(Client, 0); // delivery reports, error and log callbacks
        if (Note.isNull()) {
            if (!Running_)
                break;
            continue;
        }
        if (dynamic_cast<KafkaStopNotification *>(Note.get()) != nullptr)
            break;
        auto *Msg = dynamic_cast<KafkaMessage *>(Note.get());
        if (Msg == nullptr)
            continue;
        try {
            auto Error = static_cast<rd_kafka_resp_err_t>(rd_kafka_producev(
                Client, RD_KAFKA_V_TOPIC(Msg->Topic().c_str()),
                RD_KAFKA_V_KEY(Msg->Key().data(), Msg->Key().size()),
                RD_KAFKA_V_VALUE(const_cast<char *>(Msg->Payload().data()), Msg->Payload().size()),
                RD_KAFKA_V_MSGFLAGS(RD_KAFKA_MSG_F_COPY), RD_KAFKA_V_END));
            if (Error != RD_KAFKA_RESP_ERR_NO_ERROR)
                Logger.warning(fmt::format("Caught a Kafka exception (producer): {}", rd_kafka_err2str(Error)));
        } catch (const Poco::Exception &E) {
            Logger.log(E);
        } catch (...) {
            Logger.error("std::exception");
        }
    }

    auto FlushResult = rd_kafka_flush(Client, ProducerFlushTimeoutMs);
    if (FlushResult != RD_KAFKA_RESP_ERR_NO_ERROR)
        Logger.warning(fmt::format("{} message(s) not delivered at stop: {}", rd_kafka_outq_len(Client),
                                   rd_kafka_err2str(FlushResult)));
}

// ---------------------------------------------------------------- consumer

KafkaConsumer::~KafkaConsumer() { Stop(); }

void KafkaConsumer::Start() { StartWorker(Running_, Worker_, *this); }

// The consumer has no notification queue to wake it. run tests Running_ between batches, so once
// it is reading, the join waits for the current poll or batch and then for the client to leave its
// group.
void KafkaConsumer::Stop() {
    if (!Running_)
        return;
    Running_ = false;
    Worker_.wakeUp();
    Worker_.join();
}

void KafkaConsumer::run() {
    Utils::SetThreadName("Kafka:Cons");
    auto &Logger = WorkerLogger("KAFKA-CONSUMER");
    Logger.information("Starting...");
    RetryUntilStopped(Running_, Logger, "consumer", [&] { Consume(Logger); });
    Logger.information("Stopped...");
}

void KafkaConsumer::Consume(Poco::Logger &Logger) {
    const auto &S = KafkaManager()->Settings();
    auto Configuration = MakeClientConfiguration({{"client.id", S.ClientId},
                                                  {"metadata.broker.list", S.BrokerList},
                                                  {"group.id", S.GroupId},
                                                  {"enable.auto.commit", BoolOption(S.AutoCommit)},
                                                  {"auto.offset.reset", "latest"},
                                                  {"enable.partition.eof", "false"}});
    // The default topic configuration comes after the global options and wins over them.
    KafkaTopicConfiguration TopicConfiguration(rd_kafka_topic_conf_new());
    char Error[512];
    if (rd_kafka_topic_conf_set(TopicConfiguration.get(), "auto.offset.reset", "smallest", Error,
                                sizeof Error) != RD_KAFKA_CONF_OK)
        throw Poco::InvalidArgumentException(fmt::format("Kafka topic option auto.offset.reset: {}", Error));
    rd_kafka_conf_set_default_topic_conf(Configuration.get(), TopicConfiguration.release());
    rd_kafka_conf_set_rebalance_cb(Configuration.get(), KafkaRebalanceFun);

    auto Owner = MakeClient<KafkaConsumerClient>(RD_KAFKA_CONSUMER, std::move(Configuration));
    rd_kafka_t *Client = Owner.get();
    rd_kafka_poll_set_consumer(Client); // client events are served by the consumer's polls

    const bool AutoCommit = S.AutoCommit;
    const size_t BatchSize = S.BatchSize;

    Types::StringVec Topics;
    KafkaManager()->Topics(Topics);
    {
        KafkaPartitionList Subscription(rd_kafka_topic_partition_list_new(static_cast<int>(Topics.size())));
        for (const auto &Topic : Topics)
            rd_kafka_topic_partition_list_add(Subscription.get(), Topic.c_str(), RD_KAFKA_PARTITION_UA);
        if (auto SubscribeError = rd_kafka_subscribe(Client, Subscription.get());
            SubscribeError != RD_KAFKA_RESP_ERR_NO_ERROR)
            Logger.warning(
                fmt::format("Caught a Kafka exception (consumer): {}", rd_kafka_err2str(SubscribeError)));
    }

    KafkaQueue Queue(rd_kafka_queue_get_consumer(Client));
    if (!Queue) {
        // Start-up refuses an empty group id; a queue-less consumer must not be read.
        rd_kafka_unsubscribe(Client);
        throw Poco::IllegalStateException("The consumer has no queue (no consumer group)");
    }
    std::vector<rd_kafka_message_t *> Batch(BatchSize);
    // Every message of a batch is owned before the first is handled, so that a failure in
    // one of them frees the rest.
    std::vector<KafkaMessagePtr> Owned;
    Owned.reserve(BatchSize);
    RetryDelay Delay;
    while (Running_) {
        bool Failed = true;
        try {
            Owned.clear();
            auto Count =
                rd_kafka_consume_batch_queue(Queue.get(), ConsumerPollTimeoutMs, Batch.data(), BatchSize);
            if (Count < 0)
                Logger.warning(fmt::format("Caught a Kafka exception (consumer): {}",
                                           rd_kafka_err2str(rd_kafka_last_error())));
            for (ssize_t i = 0; i < Count; ++i)
                if (Batch[i] != nullptr)
                    Owned.emplace_back(Batch[i]);
            for (const auto &Message : Owned) {
                rd_kafka_message_t *Msg = Message.get();
                if (Msg->err != RD_KAFKA_RESP_ERR_NO_ERROR) {
                    if (Msg->err != RD_KAFKA_RESP_ERR__PARTITION_EOF)
                        Logger.error(fmt::format("Error: {}", rd_kafka_message_errstr(Msg)));
                } else {
                    KafkaManager()->Dispatch(rd_kafka_topic_name(Msg->rkt),
                                             std::string(static_cast<const char *>(Msg->key), Msg->key_len),
                                             std::string(static_cast<const char *>(Msg->payload), Msg->len));
                }
                // Client-level errors carry no topic or offset and have nothing to commit.
                if (!AutoCommit && Msg->rkt != nullptr && Msg->offset >= 0)
                    rd_kafka_commit_message(Client, Msg, 1);
            }
            Failed = false;
        } catch (const Poco::Exception &E) {
            Logger.log(E);
        } catch (...) {
            Logger.error("std::exception");
        }
        // A failure that repeats must not turn the loop into a busy one.
        if (Failed)
            Poco::Thread::trySleep(Delay.Next());
        else
            Delay.Reset();
    }

    Owned.clear();
    rd_kafka_unsubscribe(Client);
    Queue.reset();
}

// ---------------------------------------------------------------- dispatcher

KafkaDispatcher::~KafkaDispatcher() { Stop(); }

void KafkaDispatcher::Start() { StartWorker(Running_, Worker_, *this); }

// Unlike the producer, run tests Running_ before each message, so those still queued at Stop are
// discarded, not delivered. A watcher that is already running is waited for.
void KafkaDispatcher::Stop() { StopQueueWorker(Running_, Queue_, Worker_); }

// One counter serves all topics, so the same function registered twice gets two ids and is called
// twice for each message. The id is stored as an int, the type UnregisterTopicWatcher compares
// with.
uint64_t KafkaDispatcher::RegisterTopicWatcher(const std::string &Topic, Func &F) {
    Poco::Mutex::ScopedLock Lock(Mutex_);
    auto Id = FunctionId_;
    Notifiers_[Topic].emplace_back(F, static_cast<int>(Id));
    ++FunctionId_;
    return Id;
}

// An unknown topic or id is ignored. The topic's entry remains after its last watcher is gone, so
// Topics still lists it and Dispatch still queues its messages. A message being handled at this
// moment works on a copy of the list and may still call the removed watcher.
void KafkaDispatcher::UnregisterTopicWatcher(const std::string &Topic, int Id) {
    Poco::Mutex::ScopedLock Lock(Mutex_);
    auto It = Notifiers_.find(Topic);
    if (It == Notifiers_.end())
        return;
    auto &List = It->second;
    for (auto Entry = List.begin(); Entry != List.end(); ++Entry) {
        if (Entry->second == Id) {
            List.erase(Entry);
            return;
        }
    }
}

// Called on the consumer's thread. A topic without an entry is dropped here, before it takes up
// room in the queue.
void KafkaDispatcher::Dispatch(const std::string &Topic, const std::string &Key, const std::string &Payload) {
    Poco::Mutex::ScopedLock Lock(Mutex_);
    if (Notifiers_.find(Topic) != Notifiers_.end())
        Queue_.enqueueNotification(new KafkaMessage(Topic, Key, Payload));
}

// Replaces whatever T held. Topics are the map's keys, so each appears once however many watchers
// it has.
void KafkaDispatcher::Topics(std::vector<std::string> &T) {
    Poco::Mutex::ScopedLock Lock(Mutex_);
    T.clear();
    for (const auto &[Topic, _] : Notifiers_)
        T.push_back(Topic);
}

void KafkaDispatcher::run() {
    auto &Logger = WorkerLogger("KAFKA-DISPATCHER");
    Logger.information("Starting...");
    Poco::AutoPtr<Poco::Notification> Note(Queue_.waitDequeueNotification());
    Utils::SetThreadName("kafka:dispatch");
    while (!Note.isNull() && Running_) {
        if (auto *Msg = dynamic_cast<KafkaMessage *>(Note.get()); Msg != nullptr) {
            WatcherList Watchers;
            try {
                Poco::Mutex::ScopedLock Lock(Mutex_);
                if (auto It = Notifiers_.find(Msg->Topic()); It != Notifiers_.end())
                    Watchers = It->second;
            } catch (const std::exception &E) { // out of memory: this message is lost, not the thread
                Logger.error(fmt::format("Message of {} dropped: {}", Msg->Topic(), E.what()));
            }
            // Watchers run without the lock, so they may register or remove watchers.
            // One that throws is logged; the next watchers and messages still run.
            for (const auto &[Watcher, Id] : Watchers) {
                try {
                    Watcher(Msg->Key(), Msg->Payload());
                } catch (const Poco::Exception &E) {
                    Logger.log(E);
                } catch (const std::exception &E) {
                    Logger.error(fmt::format("Watcher {} of {} failed: {}", Id, Msg->Topic(), E.what()));
                } catch (...) {
                    Logger.error(fmt::format("Watcher {} of {} failed.", Id, Msg->Topic()));
                }
            }
        }
        Note = Queue_.waitDequeueNotification();
    }
    Logger.information("Stopped...");
}

// ---------------------------------------------------------------- manager

void KafkaManager::initialize(Poco::Util::Application &self) {
    SubSystemServer::initialize(self);
    KafkaEnabled_ = MicroServiceConfigGetBool("tarvelo.kafka.enable", false);
    // Read and checked here, so a bad setting ends start-up instead of a worker later.
    if (KafkaEnabled_)
        Settings_ = ReadKafkaSettings();
}

int KafkaManager::Start() {
    if (!KafkaEnabled_)
        return 0;
    // Built before the workers start because WrapSystemId puts it in front of each wrapped
    // payload: messages to be wrapped have to be posted after this line.
    SystemInfoWrapper_ = MakeSystemInfoWrapper(MicroServiceID(), MicroServicePrivateEndPoint());
    // The consumer may deliver before the dispatcher runs; its messages then wait in the
    // dispatcher's queue, which exists from construction on.
    ConsumerThr_.Start();
    ProducerThr_.Start();
    Dispatcher_.Start();
    return 0;
}

void KafkaManager::Stop() {
    if (!KafkaEnabled_)
        return;
    Logger().information("Stopping...");
    // The dispatcher stops before the producer, so a message that a watcher posts during its last
    // call is queued ahead of the producer's stop notification and still goes out.
    Dispatcher_.Stop();
    ProducerThr_.Stop();
    ConsumerThr_.Stop();
    Logger().information("Stopped...");
}

// While the bus is disabled the message is dropped without a sign to the caller. Otherwise it is
// wrapped here, on the caller's thread, and queued.
void KafkaManager::PostMessage(const std::string &Topic, const std::string &Key, const std::string &Payload,
                               bool WrapMessage) {
    if (!KafkaEnabled_)
        return;
    ProducerThr_.Produce(Topic, Key, WrapMessage ? WrapSystemId(Payload) : Payload);
}

// Closes the envelope that MakeSystemInfoWrapper left open. PayLoad goes in unchanged and
// unquoted, so it must itself be valid JSON: {"a":1} works, while bare text would spoil the whole
// message.
std::string KafkaManager::WrapSystemId(const std::string &PayLoad) const {
    return SystemInfoWrapper_ + PayLoad + "}";
}

// Returns 0 and stores nothing while the bus is disabled; UnregisterTopicWatcher is then a no-op
// as well, so callers need no check of their own.
uint64_t KafkaManager::RegisterTopicWatcher(const std::string &Topic, Func &F) {
    if (!KafkaEnabled_)
        return 0;
    return Dispatcher_.RegisterTopicWatcher(Topic, F);
}

// Narrows the id in the same way as registration did, so the two values match.
void KafkaManager::UnregisterTopicWatcher(const std::string &Topic, uint64_t Id) {
    if (KafkaEnabled_)
        Dispatcher_.UnregisterTopicWatcher(Topic, static_cast<int>(Id));
}

void KafkaManager::Topics(std::vector<std::string> &T) { Dispatcher_.Topics(T); }

// Joins the consumer to the dispatcher: the consumer's loop calls it for each message that arrived
// without an error.
void KafkaManager::Dispatch(const std::string &Topic, const std::string &Key, const std::string &Payload) {
    Dispatcher_.Dispatch(Topic, Key, Payload);
}

// An empty vector has no front, so it is passed on as null, for which LogFirstPartition writes
// nothing.
void KafkaManager::PartitionAssignment(const std::vector<rd_kafka_topic_partition_t> &Partitions) {
    LogFirstPartition(Logger(), "Partition assigned", Partitions.empty() ? nullptr : &Partitions.front());
}

void KafkaManager::PartitionRevocation(const std::vector<rd_kafka_topic_partition_t> &Partitions) {
    LogFirstPartition(Logger(), "Partition revocation", Partitions.empty() ? nullptr : &Partitions.front());
}

} // namespace Tarvelo
