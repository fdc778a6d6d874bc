// The daemon against a broker of the test's own that goes down and comes back: the daemon
// keeps running, logs the client's errors, and its announcements reach the broker again.

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "KafkaTestBroker.h"
#include "TestSupport.h"

using namespace zutest;

namespace {

const std::string Topic = "service_events";

struct Outage : ::testing::Test {
    TempDir Dir{"zu_bus_outage"};
    DaemonProcess Process;
    std::string EndPoint;

    void StartDaemon(const std::string &Bootstrap) {
        auto Props = BusProperties(Dir.Path(), Bootstrap);
        EndPoint = PrivateEndPoint(Props);
        WriteProperties(Dir / "zu_greeter.properties", Props);
        Process.Start({}, {{"ZUGREETER_CONFIG", Dir.Path()}, {"ZUGREETER_ROOT", Dir.Path()}}, Dir.Path());
    }
    size_t ClientErrorLines() const { return LinesContaining(Process.Output(), "kafka-error: ").size(); }
    bool WaitForMoreClientErrors(size_t Before) const {
        auto End = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < End) {
            if (ClientErrorLines() > Before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

bool HasEvent(const std::vector<KafkaRecord> &Records, const std::string &Event, int64_t NotBeforeMs = 0) {
    for (const auto &R : Records)
        if (R.TimestampMs >= NotBeforeMs && nlohmann::json::parse(R.Payload).value("event", "") == Event)
            return true;
    return false;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

TEST_F(Outage, BrokerDownAtStartThenBack) {
    KafkaTestBroker Broker(Dir / ".", true);
    StartDaemon(Broker.Bootstrap());
    ASSERT_TRUE(WaitForMoreClientErrors(0)) << Process.Output();
    EXPECT_TRUE(Process.Running());

    Broker.Up();
    auto Records = WaitForRecords(
        Broker.Bootstrap(), Topic, EndPoint,
        [](const auto &R) { return HasEvent(R, "join") && HasEvent(R, "keep-alive"); }, std::chrono::seconds(45));
    EXPECT_TRUE(HasEvent(Records, "join")) << Process.Output();
    EXPECT_TRUE(HasEvent(Records, "keep-alive")) << Process.Output();
    ASSERT_EQ(Process.Terminate(), 0);
    Records = WaitForRecords(Broker.Bootstrap(), Topic, EndPoint,
                             [](const auto &R) { return HasEvent(R, "leave"); }, std::chrono::seconds(15));
    EXPECT_TRUE(HasEvent(Records, "leave"));
}

TEST_F(Outage, BrokerDownAndUpWhileRunning) {
    KafkaTestBroker Broker(Dir / ".");
    StartDaemon(Broker.Bootstrap());
    auto Records = WaitForRecords(Broker.Bootstrap(), Topic, EndPoint,
                                  [](const auto &R) { return HasEvent(R, "join"); }, std::chrono::seconds(30));
    ASSERT_TRUE(HasEvent(Records, "join")) << Process.Output();

    auto Before = ClientErrorLines();
    Broker.Down();
    EXPECT_TRUE(WaitForMoreClientErrors(Before)) << Process.Output();
    EXPECT_TRUE(Process.Running());

    Broker.Up();
    auto BackAt = NowMs();
    Records = WaitForRecords(
        Broker.Bootstrap(), Topic, EndPoint, [&](const auto &R) { return HasEvent(R, "keep-alive", BackAt); },
        std::chrono::seconds(45));
    EXPECT_TRUE(HasEvent(Records, "keep-alive", BackAt)) << Process.Output();
    EXPECT_EQ(Process.Terminate(), 0);
}
