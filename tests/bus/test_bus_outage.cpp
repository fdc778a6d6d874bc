// The daemon against a broker of the test's own that goes down and comes back: the daemon
// keeps running and serving REST, logs the client's errors, and its announcements
// reach the broker again.

#include <gtest/gtest.h>

#include <thread>

#include "KafkaTestBroker.h"
#include "TestSupport.h"

using namespace zutest;

namespace {

const std::string Topic = "service_events";

// Counts over all output so far, so the number only grows. To detect a new error, take the count
// first and look for a larger one afterwards.
size_t ClientErrorLines(const BusDaemon &D) {
    return LinesContaining(D.Process.Output(), "kafka-error: ").size();
}

bool WaitForMoreClientErrors(const BusDaemon &D, size_t Before) {
    return Eventually([&] { return ClientErrorLines(D) > Before; }, std::chrono::seconds(30));
}

// With the default limit of 0 every record counts. A later limit leaves out events stamped before
// it, even when they are still in the topic.
bool HasEvent(const std::vector<KafkaRecord> &Records, const std::string &Event, int64_t NotBeforeMs = 0) {
    for (const auto &R : Records)
        if (R.TimestampMs >= NotBeforeMs && EventName(R) == Event)
            return true;
    return false;
}

// Kafka timestamps are milliseconds since the Unix epoch, so this uses the system clock; a steady
// clock has no such fixed origin and could not be compared with them.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The daemon's REST API still answers while the bus is unreachable.
void ExpectRestServing(BusDaemon &D) {
    auto Port = std::stoi(D.Props["tarvelo.restapi.host.0.port"]);
    auto R = HttpRequest("GET", Port, "/api/v1/hello");
    EXPECT_EQ(R.Status, 200) << D.Process.Output();
    EXPECT_NE(R.Body.find("World!"), std::string::npos);
}

} // namespace

TEST(Outage, BrokerDownAtStartThenBack) {
    TempDir Dir{"zu_bus_outage"};
    // The second argument starts the broker down, yet its address is already fixed, so the daemon
    // can be configured with it now and find it there after Up().
    KafkaTestBroker Broker(Dir.Path(), true);
    BusDaemon D(Broker.Bootstrap());
    D.Start();
    ASSERT_TRUE(WaitForMoreClientErrors(D, 0)) << D.Process.Output();
    EXPECT_TRUE(D.Process.Running());
    ExpectRestServing(D);

    Broker.Up();
    // The daemon started with no broker to talk to, so the join has to survive the outage. The
    // keep-alive shows that the periodic announcements go on after it.
    auto Records = WaitForRecords(
        Broker.Bootstrap(), Topic, D.EndPoint(),
        [](const auto &R) { return HasEvent(R, "join") && HasEvent(R, "keep-alive"); },
        std::chrono::seconds(45));
    EXPECT_TRUE(HasEvent(Records, "join")) << D.Process.Output();
    EXPECT_TRUE(HasEvent(Records, "keep-alive")) << D.Process.Output();
    ASSERT_EQ(D.Process.Terminate(), 0);
    Records = WaitForRecords(
        Broker.Bootstrap(), Topic, D.EndPoint(), [](const auto &R) { return HasEvent(R, "leave"); },
        std::chrono::seconds(15));
    EXPECT_TRUE(HasEvent(Records, "leave"));
}

TEST(Outage, BrokerDownAndUpWhileRunning) {
    TempDir Dir{"zu_bus_outage"};
    KafkaTestBroker Broker(Dir.Path());
    BusDaemon D(Broker.Bootstrap());
    D.Start();
    // Seeing the join first proves a working connection, so errors counted later come from taking
    // the broker down and not from start-up.
    auto Records = WaitForRecords(
        Broker.Bootstrap(), Topic, D.EndPoint(), [](const auto &R) { return HasEvent(R, "join"); },
        std::chrono::seconds(30));
    ASSERT_TRUE(HasEvent(Records, "join")) << D.Process.Output();

    // Taken before Down(), otherwise errors logged in between would be counted as old and the wait
    // could miss them.
    auto Before = ClientErrorLines(D);
    Broker.Down();
    EXPECT_TRUE(WaitForMoreClientErrors(D, Before)) << D.Process.Output();
    EXPECT_TRUE(D.Process.Running());
    ExpectRestServing(D);

    Broker.Up();
    // Taken once the broker is back, so a keep-alive stamped before or during the outage does not
    // satisfy the wait below.
    auto BackAt = NowMs();
    Records = WaitForRecords(
        Broker.Bootstrap(), Topic, D.EndPoint(),
        [&](const auto &R) { return HasEvent(R, "keep-alive", BackAt); }, std::chrono::seconds(45));
    EXPECT_TRUE(HasEvent(Records, "keep-alive", BackAt)) << D.Process.Output();
    EXPECT_EQ(D.Process.Terminate(), 0);
}
