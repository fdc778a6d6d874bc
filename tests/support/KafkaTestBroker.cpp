/*
 * Drives a separate broker process and reads topics back through librdkafka. The broker is
 * controlled by command line, signals and files in its directory: address and pid are read once at
 * start, and the log is polled for acknowledgements. BusDaemon runs a daemon against such a
 * broker, and its output is searched line by line. ReadKafkaTopic takes one snapshot of a topic,
 * which WaitForRecords repeats and filters by key until the test's condition holds.
 */
#include "KafkaTestBroker.h"

#include <atomic>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <dirent.h>
#include <unistd.h>

#include <librdkafka/rdkafka.h>
#include <nlohmann/json.hpp>

#include "TestSupport.h"

namespace zutest {

namespace {

std::string Trim(std::string S) {
    while (!S.empty() && (S.back() == '\n' || S.back() == '\r' || S.back() == ' '))
        S.pop_back();
    return S;
}

// Keeps blanks in paths together on the command line; S itself must hold no single quote.
std::string Quote(const std::string &S) { return "'" + S + "'"; }

size_t CountLines(const std::string &Text, const std::string &Line) {
    return LinesContaining(Text, Line).size();
}

} // namespace

// The command has to return only when the broker runs in the background, since its address and pid
// files are read straight after. If this throws, the destructor does not run.
KafkaTestBroker::KafkaTestBroker(const std::string &Dir, bool StartDown) : Dir_(Dir) {
    auto R = RunCommand(Quote(ZU_KAFKA_BROKER_BINARY) + " --background " + Quote(Dir + "/broker.log") +
                        " --address-file " + Quote(Dir + "/broker.address") + " --pid-file " +
                        Quote(Dir + "/broker.pid") + (StartDown ? " --down" : ""));
    if (R.ExitCode != 0)
        throw std::runtime_error("test broker did not start: " + R.Output);
    Bootstrap_ = Trim(ReadFile(Dir + "/broker.address"));
    Pid_ = static_cast<pid_t>(std::stol(ReadFile(Dir + "/broker.pid")));
    // A broker started down counts as the first "brokers down", so the next Down() waits for a
    // second such line in the log.
    if (StartDown)
        Downs_ = 1;
}

KafkaTestBroker::~KafkaTestBroker() {
    RunCommand(Quote(ZU_KAFKA_BROKER_BINARY) + " --stop " + Quote(Dir_ + "/broker.pid"));
}

// The log keeps old acknowledgements, so one matching line proves nothing. Count is the number of
// such changes so far: the second Down() waits for two "brokers down" lines, as the first line
// would otherwise satisfy it at once.
void KafkaTestBroker::Change(int Signal, const std::string &Ack, int &Count) {
    ++Count;
    kill(Pid_, Signal);
    auto Acknowledged = [&] {
        return CountLines(ReadFile(Dir_ + "/broker.log"), Ack) >= static_cast<size_t>(Count);
    };
    if (!Eventually(Acknowledged, std::chrono::seconds(10)))
        throw std::runtime_error("test broker did not acknowledge: " + Ack);
}

void KafkaTestBroker::Down() { Change(SIGUSR1, "brokers down", Downs_); }
void KafkaTestBroker::Up() { Change(SIGUSR2, "brokers up", Ups_); }

// The environment variable wins over the default path in the build directory.
std::string SharedKafkaBootstrap() {
    const char *File = getenv("ZU_KAFKA_BOOTSTRAP_FILE");
    std::string Path = File != nullptr ? File : std::string(ZU_TEST_BINARY_DIR) + "/bus/broker.address";
    if (!FileExists(Path))
        throw std::runtime_error("no test broker address in " + Path + " (the kafka_broker fixture starts it)");
    return Trim(ReadFile(Path));
}

// The pid separates test processes running side by side, the clock separates runs that reuse a
// pid, and the counter separates calls within one clock tick.
std::string UniqueGroupId(const std::string &Prefix) {
    static std::atomic<int> Counter{0};
    auto Now = std::chrono::system_clock::now().time_since_epoch().count();
    return Prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(Now) + "-" +
           std::to_string(++Counter);
}

Properties BusProperties(const std::string &Dir, const std::string &Bootstrap) {
    auto P = BaseProperties(Dir);
    P["tarvelo.kafka.enable"] = "true";
    P["tarvelo.kafka.brokerlist"] = Bootstrap;
    P["tarvelo.kafka.group.id"] = UniqueGroupId("zu-test-daemon");
    P["tarvelo.system.uri.private"] = "https://127.0.0.1:" + P["tarvelo.internal.restapi.host.0.port"];
    return P;
}

// Props is written only now, so a test can still change it between construction and Start().
void BusDaemon::Start() {
    WriteProperties(Dir / "zu_greeter.properties", Props);
    Process.Start({}, ConfigAndRootEnv(Dir.Path()), Dir.Path());
}

bool BusDaemon::WaitForLine(const std::string &A, const std::string &B, std::chrono::milliseconds Timeout) {
    bool Found = false;
    // The wait also ends when the process exits, so Found is returned and not the result of
    // Eventually. The output is searched before the process is checked, so a line already printed
    // by an ended daemon still counts.
    Eventually([&] { return (Found = HasLine(Process.Output(), A, B)) || !Process.Running(); }, Timeout);
    return Found;
}

bool HasLine(const std::string &Text, const std::string &A, const std::string &B) {
    for (const auto &L : LinesContaining(Text, A))
        if (L.find(B) != std::string::npos)
            return true;
    return false;
}

// Assigns the partition directly instead of subscribing, so no group rebalance delays the read and
// no stored offset moves its start. If the end is not reached in 15 seconds, the records read so
// far are returned.
std::vector<KafkaRecord> ReadKafkaTopic(const std::string &Bootstrap, const std::string &Topic) {
    char Error[512];
    rd_kafka_conf_t *Conf = rd_kafka_conf_new();
    // "enable.partition.eof" makes the end of the partition arrive as a message of its own;
    // without it the loop could not tell the end from a quiet moment and would run to its
    // deadline.
    const std::pair<const char *, std::string> Options[] = {
        {"bootstrap.servers", Bootstrap},
        {"group.id", UniqueGroupId("zu-test-reader")}, // required, but never joined: we assign
        {"enable.partition.eof", "true"},
        {"enable.auto.commit", "false"},
        {"log_level", "0"}};
    for (const auto &[Name, Value] : Options)
        if (rd_kafka_conf_set(Conf, Name, Value.c_str(), Error, sizeof Error) != RD_KAFKA_CONF_OK)
            throw std::runtime_error(Error);
    rd_kafka_t *Client = rd_kafka_new(RD_KAFKA_CONSUMER, Conf, Error, sizeof Error);
    if (Client == nullptr)
        throw std::runtime_error(Error);
    auto *Partitions = rd_kafka_topic_partition_list_new(1);
    rd_kafka_topic_partition_list_add(Partitions, Topic.c_str(), 0)->offset = RD_KAFKA_OFFSET_BEGINNING;
    rd_kafka_assign(Client, Partitions);
    // rd_kafka_assign keeps its own copy of the list, so this one can be freed at once.
    rd_kafka_topic_partition_list_destroy(Partitions);

    std::vector<KafkaRecord> Records;
    auto End = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < End) {
        rd_kafka_message_t *Msg = rd_kafka_consumer_poll(Client, 200);
        if (Msg == nullptr)
            continue;
        bool Eof = Msg->err == RD_KAFKA_RESP_ERR__PARTITION_EOF;
        // Other errors add no record, and polling goes on until the end marker or the deadline.
        if (Msg->err == RD_KAFKA_RESP_ERR_NO_ERROR) {
            KafkaRecord R;
            // A record without a key gets an empty Key, the same as one whose key is empty.
            if (Msg->key != nullptr)
                R.Key.assign(static_cast<const char *>(Msg->key), Msg->key_len);
            if (Msg->payload != nullptr)
                R.Payload.assign(static_cast<const char *>(Msg->payload), Msg->len);
            R.TimestampMs = rd_kafka_message_timestamp(Msg, nullptr);
            Records.push_back(std::move(R));
        }
        // Frees the key and payload too, which is why they are copied into R and Eof is worked out
        // beforehand.
        rd_kafka_message_destroy(Msg);
        if (Eof)
            break;
    }
    rd_kafka_consumer_close(Client);
    rd_kafka_destroy(Client);
    return Records;
}

std::string EventName(const KafkaRecord &R) {
    // With exceptions turned off, text that is not JSON gives a discarded value, which is no
    // object and so yields an empty name.
    auto J = nlohmann::json::parse(R.Payload, nullptr, false);
    return J.is_object() ? J.value("event", "") : "";
}

std::vector<KafkaRecord> RecordsWithKey(const std::vector<KafkaRecord> &Records, const std::string &Key) {
    std::vector<KafkaRecord> Mine;
    for (const auto &R : Records)
        if (R.Key == Key)
            Mine.push_back(R);
    return Mine;
}

std::vector<KafkaRecord> WaitForRecords(const std::string &Bootstrap, const std::string &Topic,
                                        const std::string &Key,
                                        const std::function<bool(const std::vector<KafkaRecord> &)> &Done,
                                        std::chrono::milliseconds Timeout) {
    std::vector<KafkaRecord> Mine;
    // Mine is assigned inside the condition, so the last read survives a time-out. The time-out
    // itself is not reported; the caller has to check the records again.
    Eventually([&] { return Done(Mine = RecordsWithKey(ReadKafkaTopic(Bootstrap, Topic), Key)); }, Timeout);
    return Mine;
}

} // namespace zutest
