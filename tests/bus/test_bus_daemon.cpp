// The real daemon on the run's test broker: announcements, peers finding each other,
// and the bus switched off.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "KafkaTestBroker.h"
#include "TestSupport.h"

using namespace zutest;

namespace {

const std::string Topic = "service_events";
// Used to check that none of these threads exists when the bus is disabled. The names must match
// those the running threads carry, or that check would pass without testing anything.
const std::vector<std::string> BusThreads{"Kafka:Prod", "Kafka:Cons", "kafka:dispatch", "fmwk:EventMgr"};

// Keeps the order of the records, so comparing the result with a list checks the sequence as well
// as the set of events.
std::vector<std::string> Events(const std::vector<KafkaRecord> &Records) {
    std::vector<std::string> E;
    for (const auto &R : Records)
        E.push_back(EventName(R));
    return E;
}

bool HasThread(const std::vector<std::string> &Names, const std::string &Name) {
    return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

} // namespace

TEST(BusDaemon, AnnouncesJoinKeepAlivesAtThePeriodAndLeave) {
    BusDaemon D(SharedKafkaBootstrap());
    D.Start();
    // Three records are the join and two keep-alives, which takes about 20 seconds at a 10 second
    // period. The 45 second limit leaves room for start-up and for the first connection to the
    // broker.
    auto Running = WaitForRecords(
        SharedKafkaBootstrap(), Topic, D.EndPoint(), [](const auto &R) { return R.size() >= 3; },
        std::chrono::seconds(45));
    ASSERT_GE(Running.size(), 3u) << D.Process.Output();
    // Thread names can only be read while the process lives, so this comes before Terminate.
    auto Threads = ThreadNames(D.Process.Pid());
    for (const auto *Name : {"Kafka:Prod", "Kafka:Cons", "fmwk:EventMgr"})
        EXPECT_TRUE(HasThread(Threads, Name)) << Name;
    ASSERT_EQ(D.Process.Terminate(), 0) << D.Process.Output();

    // The topic is read again because the leave is sent during shutdown. Records are picked by
    // this daemon's endpoint, since the other tests here announce on the same topic.
    auto Records = WaitForRecords(
        SharedKafkaBootstrap(), Topic, D.EndPoint(), [](const auto &R) { return R.size() >= 4; },
        std::chrono::seconds(15));
    // The list is exact: a third keep-alive would fail it, so the shutdown above has to follow the
    // third record within one period.
    ASSERT_EQ(Events(Records), (std::vector<std::string>{"join", "keep-alive", "keep-alive", "leave"}))
        << D.Process.Output();
    const std::set<std::string> Keys{"event",          "id",   "key",    "privateEndPoint",
                                     "publicEndPoint", "type", "version"};
    for (const auto &R : Records) {
        auto J = nlohmann::json::parse(R.Payload);
        // Comparing whole sets catches an added field as well as a missing one.
        std::set<std::string> Seen;
        for (const auto &Item : J.items())
            Seen.insert(Item.key());
        EXPECT_EQ(Seen, Keys) << R.Payload; // unwrapped: no "system" envelope
        EXPECT_EQ(R.Payload, J.dump());     // compact, keys sorted
        EXPECT_EQ(J["privateEndPoint"], D.EndPoint());
        EXPECT_EQ(J["publicEndPoint"], D.Props["tarvelo.system.uri.public"]);
        EXPECT_EQ(J["type"], "zu_greeter");
        // The id must stay the same from join to leave, so each record is compared with the first.
        EXPECT_EQ(J["id"], nlohmann::json::parse(Records[0].Payload)["id"]);
    }
    // Join and the keep-alives are posted one bus period (10000 ms) apart.
    for (size_t i = 1; i < 3; ++i) {
        // Only the gaps before records 1 and 2 are measured. Record 3 is the leave, whose time
        // depends on when the test stopped the daemon. The bounds allow half a second early and
        // two seconds late around the 10000 ms period.
        auto Gap = Records[i].TimestampMs - Records[i - 1].TimestampMs;
        EXPECT_GE(Gap, 9500) << "record " << i;
        EXPECT_LE(Gap, 12000) << "record " << i;
    }
    auto Out = D.Process.Output();
    for (const auto *Logger : {"EventBusManager: [Information]", "KAFKA-SVR: [Information]"})
        for (const auto *Line : {"Stopping...", "Stopped..."})
            EXPECT_TRUE(HasLine(Out, Logger, Line)) << Logger << " " << Line << "\n" << Out;
}

TEST(BusDaemon, StopRightAfterStartSendsJoinAndLeaveOnly) {
    BusDaemon D(SharedKafkaBootstrap());
    D.Start();
    // The manager's first log line is the earliest sign that the bus is starting, so the stop
    // lands as close to the start as the test can place it.
    ASSERT_TRUE(D.Process.WaitForOutput("EventBusManager: [Information]")) << D.Process.Output();
    ASSERT_EQ(D.Process.Terminate(), 0) << D.Process.Output();
    // A wake-up lost before the announcer's first sleep would add a keep-alive.
    auto Records = WaitForRecords(
        SharedKafkaBootstrap(), Topic, D.EndPoint(), [](const auto &R) { return R.size() >= 2; },
        std::chrono::seconds(15));
    EXPECT_EQ(Events(Records), (std::vector<std::string>{"join", "leave"})) << D.Process.Output();
}

TEST(BusDaemon, ConfiguredTlsIsReallyUsed) {
    // The test broker speaks plaintext only: a client that really uses TLS fails its handshake.
    BusDaemon D(SharedKafkaBootstrap());
    // All three locations are set below because TLS is only switched on when the CA, the
    // certificate and the key are all given.
    auto Certs = MakeTestCertificates(D.Dir.Path());
    D.Props["tarvelo.kafka.ssl.ca.location"] = Certs.CA;
    D.Props["tarvelo.kafka.ssl.certificate.location"] = Certs.Cert;
    D.Props["tarvelo.kafka.ssl.key.location"] = Certs.Key;
    D.Start();
    // The broker cannot answer a TLS handshake, so an SSL line from the client is the proof that
    // the settings reached it. A plaintext client would connect without one.
    EXPECT_TRUE(D.WaitForLine("kafka-", "SSL")) << D.Process.Output();
    // A failed handshake is the client's problem only: the daemon keeps running and still exits
    // with 0.
    EXPECT_TRUE(D.Process.Running());
    EXPECT_EQ(D.Process.Terminate(), 0);
    // This warning belongs to an incomplete set of TLS settings, as in the next test, and must not
    // appear for a complete one.
    EXPECT_EQ(D.Process.Output().find("Kafka TLS is not used"), std::string::npos);
}

// TLS files that exist but hold no certificate pass start-up and fail each client the
// workers make: both keep running and try again after a growing delay, and stop cleanly.
// (The key is read at start-up: one that does not load ends it.)
TEST(BusDaemon, WorkersRetryAClientThatCannotBeMade) {
    BusDaemon D(SharedKafkaBootstrap());
    for (const auto *Name : {"ca", "certificate"}) {
        const auto File = D.Dir / (std::string(Name) + ".pem");
        WriteFile(File, "not PEM\n");
        D.Props[std::string("tarvelo.kafka.ssl.") + Name + ".location"] = File;
    }
    D.Props["tarvelo.kafka.ssl.key.location"] = MakeTestCertificates(D.Dir.Path()).Key;
    D.Start();
    for (const auto *Worker : {"KAFKA-PRODUCER: [Error]", "KAFKA-CONSUMER: [Error]"})
        for (const auto *Retry : {"Retrying in 1000 ms.", "Retrying in 2000 ms."})
            EXPECT_TRUE(D.WaitForLine(Worker, Retry)) << Worker << " " << Retry << "\n" << D.Process.Output();
    EXPECT_TRUE(D.WaitForLine("The producer failed: ", "Cannot create the Kafka client")) << D.Process.Output();
    auto Threads = ThreadNames(D.Process.Pid());
    for (const auto *Name : {"Kafka:Prod", "Kafka:Cons"})
        EXPECT_TRUE(HasThread(Threads, Name)) << Name;
    EXPECT_EQ(D.Process.Terminate(), 0) << D.Process.Output();
    for (const auto *Worker : {"KAFKA-PRODUCER: [Information]", "KAFKA-CONSUMER: [Information]"})
        EXPECT_TRUE(HasLine(D.Process.Output(), Worker, "Stopped...")) << Worker;
}

TEST(BusDaemon, TwoDaemonsFindEachOtherAndDropOnLeave) {
    BusDaemon A(SharedKafkaBootstrap()), B(SharedKafkaBootstrap());
    // Part of the TLS settings only: said in the log, and the bus still runs in plaintext.
    A.Props["tarvelo.kafka.ssl.ca.location"] = A.Dir / "ca.pem";
    // A batch size below one still reads one message per poll.
    B.Props["tarvelo.kafka.consumer.batchsize"] = "-1";
    A.Start();
    B.Start();
    // Both directions are checked, because A hearing B does not prove that B, which started later,
    // has heard of A.
    for (auto [Self, Peer] : {std::pair{&A, &B}, std::pair{&B, &A}}) {
        EXPECT_TRUE(Self->WaitForLine("Service " + Peer->EndPoint() + " ID=", "joining system."))
            << Self->Process.Output();
        EXPECT_TRUE(Self->WaitForLine("Current list of microservices: ", "zu_greeter"))
            << Self->Process.Output();
    }
    EXPECT_TRUE(A.WaitForLine("KAFKA-SVR: [Warning]", "Kafka TLS is not used")) << A.Process.Output();
    // B stops while A still runs, since only a live peer can log that B has left.
    ASSERT_EQ(B.Process.Terminate(), 0);
    EXPECT_TRUE(A.WaitForLine("Service " + B.EndPoint() + " ID=", "leaving system.")) << A.Process.Output();
    EXPECT_TRUE(A.Process.Running());
    EXPECT_EQ(A.Process.Terminate(), 0);
}

// Without a consumer group the client has no consumer queue to read: start-up ends before
// anything runs, with a reachable broker and with a closed port alike.
TEST(BusDaemon, EnabledBusWithoutGroupIdEndsStartUpNamingTheKey) {
    // The second address has no listener. Getting the same result for both shows that the check
    // does not depend on reaching a broker.
    for (const auto &Bootstrap : {SharedKafkaBootstrap(), "127.0.0.1:" + std::to_string(FreePort())}) {
        SCOPED_TRACE(Bootstrap);
        BusDaemon D(Bootstrap);
        D.Props.erase("tarvelo.kafka.group.id");
        D.Start();
        // The test waits without sending a signal: the daemon has to end by itself, and with
        // status 70 rather than 0.
        EXPECT_EQ(D.Process.Wait(std::chrono::seconds(20)), 70) << D.Process.Output();
        EXPECT_NE(D.Process.Output().find("tarvelo.kafka.group.id: must be set"), std::string::npos)
            << D.Process.Output();
        EXPECT_FALSE(FileExists(D.Dir / "data/pidfile"));
    }
}

TEST(BusDaemon, DisabledBusRunsNoWorkerAndAnnouncesNothing) {
    BusDaemon D(SharedKafkaBootstrap());
    D.Props["tarvelo.kafka.enable"] = "false";
    D.Start();
    ASSERT_TRUE(D.Process.WaitForOutput("EventBusManager: [Information]")) << D.Process.Output();
    ASSERT_TRUE(D.Process.WaitForOutput("Starting..."));
    // Absence cannot be waited for, so a worker started by mistake gets one second to show itself
    // before the threads are listed.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto Threads = ThreadNames(D.Process.Pid());
    // An empty list would pass every check in the loop below, so it has to be ruled out first.
    ASSERT_FALSE(Threads.empty());
    for (const auto &Name : BusThreads)
        EXPECT_FALSE(HasThread(Threads, Name)) << Name;
    ASSERT_EQ(D.Process.Terminate(), 0);

    auto Out = D.Process.Output();
    EXPECT_TRUE(LinesContaining(Out, "KAFKA-").empty()) << Out;
    // The shortened word matches both "Stopping..." and "Stopped...", the two lines an enabled bus
    // writes on shutdown.
    for (const auto &Line : LinesContaining(Out, "EventBusManager"))
        EXPECT_EQ(Line.find("Stopp"), std::string::npos) << Line;
    // Read once and without waiting: the process has already ended, so no later record can follow.
    EXPECT_TRUE(RecordsWithKey(ReadKafkaTopic(SharedKafkaBootstrap(), Topic), D.EndPoint()).empty());
}
