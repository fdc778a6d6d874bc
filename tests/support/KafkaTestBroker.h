#pragma once

// Kafka helpers for the tests: the test broker program (tools/kafka_test_broker) and a
// plain reader of a topic's records.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "TestSupport.h"

namespace zutest {

// A broker of the test's own, for tests that take it down and up. Runs detached;
// stopped on destruction.
class KafkaTestBroker {
  public:
    explicit KafkaTestBroker(const std::string &Dir, bool StartDown = false);
    ~KafkaTestBroker();
    KafkaTestBroker(const KafkaTestBroker &) = delete;
    KafkaTestBroker &operator=(const KafkaTestBroker &) = delete;

    [[nodiscard]] const std::string &Bootstrap() const { return Bootstrap_; }
    // Both return once the broker has acknowledged the change.
    void Down();
    void Up();

  private:
    void Change(int Signal, const std::string &Ack, int &Count);

    std::string Dir_, Bootstrap_;
    pid_t Pid_ = 0;
    int Downs_ = 0, Ups_ = 0;
};

// The address of the broker that the "kafka_broker" CTest fixture started for this run.
std::string SharedKafkaBootstrap();

// A consumer group id nobody used before on any broker of this run.
std::string UniqueGroupId(const std::string &Prefix);

// BaseProperties with the bus enabled on Bootstrap, a group id of its own, and a private
// endpoint on the daemon's own internal REST port (unique among running daemons).
Properties BusProperties(const std::string &Dir, const std::string &Bootstrap);
[[nodiscard]] inline std::string PrivateEndPoint(const Properties &P) {
    return P.at("tarvelo.system.uri.private");
}

// A zu_greeter daemon on a bus of the test: its own directory, BusProperties, the process.
struct BusDaemon {
    TempDir Dir{"zu_bus"};
    Properties Props;
    DaemonProcess Process;

    explicit BusDaemon(const std::string &Bootstrap) : Props(BusProperties(Dir.Path(), Bootstrap)) {}
    [[nodiscard]] std::string EndPoint() const { return PrivateEndPoint(Props); }
    // Writes Props and starts the daemon on them.
    void Start();
    // Waits for a log line that holds both texts; false on time-out or exit.
    bool WaitForLine(const std::string &A, const std::string &B,
                     std::chrono::milliseconds Timeout = std::chrono::seconds(30));
};

// True when one line of Text holds both A and B.
bool HasLine(const std::string &Text, const std::string &A, const std::string &B);

struct KafkaRecord {
    std::string Key, Payload;
    int64_t TimestampMs = 0; // creation time given by the producer
};
// Every record of partition 0 of Topic, from the beginning to its current end.
std::vector<KafkaRecord> ReadKafkaTopic(const std::string &Bootstrap, const std::string &Topic);
// The "event" of a service-event record ("join", "keep-alive", ...); empty when it has none.
std::string EventName(const KafkaRecord &R);
// The records with this key.
std::vector<KafkaRecord> RecordsWithKey(const std::vector<KafkaRecord> &Records, const std::string &Key);
// Reads the topic again and again until Done accepts the records with Key; returns the last read.
std::vector<KafkaRecord> WaitForRecords(const std::string &Bootstrap, const std::string &Topic,
                                        const std::string &Key,
                                        const std::function<bool(const std::vector<KafkaRecord> &)> &Done,
                                        std::chrono::milliseconds Timeout);

} // namespace zutest
