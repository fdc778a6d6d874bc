// In-process tests of the bus pieces that need no broker: the dispatcher, the envelope,
// the client log levels, the TLS options and the announcer with the bus disabled.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <pthread.h>

#include "Poco/Logger.h"
#include "Poco/Message.h"

#include <nlohmann/json.hpp>

#include "LogCapture.h"
#include "framework/EventBusManager.h"
#include "framework/KafkaManager.h"

using namespace Tarvelo;

namespace {

// Records what the watchers of a dispatcher saw, and on which thread.
struct Calls {
    // Guards Seen, which the dispatcher thread appends to while the test thread waits and reads.
    std::mutex M;
    std::condition_variable Cv;
    std::vector<std::string> Seen;

    void Add(const std::string &S) {
        std::lock_guard<std::mutex> L(M);
        Seen.push_back(S);
        Cv.notify_all();
    }
    // Returns false after 10 seconds, so a lost message fails the test instead of hanging it. The
    // condition is checked before sleeping, so calls that came in earlier count too.
    bool WaitFor(size_t N) {
        std::unique_lock<std::mutex> L(M);
        return Cv.wait_for(L, std::chrono::seconds(10), [&] { return Seen.size() >= N; });
    }
    // Returns a copy, so the caller can compare it without holding the lock.
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> L(M);
        return Seen;
    }
};

std::string CurrentThreadName() {
    // Linux limits a thread name to 16 bytes with its terminator, so it fits. The zero fill makes
    // the result an empty string if the call fails.
    char Name[32] = {0};
    pthread_getname_np(pthread_self(), Name, sizeof Name);
    return Name;
}

} // namespace

TEST(KafkaDispatcher, WatchersGetIdsInOrderAndRunOnTheDispatcherThread) {
    KafkaDispatcher D;
    Calls C;
    KafkaDispatcher::Func First = [&](const std::string &K, const std::string &P) {
        C.Add("first " + K + " " + P + " " + CurrentThreadName());
    };
    KafkaDispatcher::Func Second = [&](const std::string &K, const std::string &P) {
        C.Add("second " + K + " " + P + " " + CurrentThreadName());
    };
    // Ids start at 1 and rise with each registration, and the watchers are later called in that
    // same order.
    EXPECT_EQ(D.RegisterTopicWatcher("service_events", First), 1u);
    EXPECT_EQ(D.RegisterTopicWatcher("service_events", Second), 2u);
    D.Start();
    // Sent before the watched message, so if it reached a watcher by mistake it would stand first
    // in the list.
    D.Dispatch("unwatched", "k0", "dropped");
    D.Dispatch("service_events", "k1", "p1");
    // Waiting for both calls before Stop keeps the test independent of what Stop does with
    // messages still queued.
    ASSERT_TRUE(C.WaitFor(2));
    D.Stop();
    EXPECT_EQ(C.Get(), (std::vector<std::string>{"first k1 p1 kafka:dispatch", "second k1 p1 kafka:dispatch"}));
}

TEST(KafkaDispatcher, ThrowingWatcherIsLoggedAndDispatchGoesOn) {
    KafkaDispatcher D;
    Calls C;
    KafkaDispatcher::Func Thrower = [&](const std::string &, const std::string &P) {
        if (P == "bad")
            throw std::runtime_error("watcher failed");
    };
    KafkaDispatcher::Func Recorder = [&](const std::string &, const std::string &P) { C.Add(P); };
    // The throwing watcher is registered first, so it runs first. The recorder seeing "bad" shows
    // that the rest of the same message's watchers still run, and "good" that the worker thread
    // survived.
    D.RegisterTopicWatcher("t", Thrower);
    D.RegisterTopicWatcher("t", Recorder);
    D.Start();
    D.Dispatch("t", "k", "bad");
    D.Dispatch("t", "k", "good");
    ASSERT_TRUE(C.WaitFor(2));
    D.Stop();
    EXPECT_EQ(C.Get(), (std::vector<std::string>{"bad", "good"}));
}

TEST(KafkaDispatcher, TopicKeepsItsEntryAfterItsLastWatcherIsRemoved) {
    KafkaDispatcher D;
    Calls C;
    KafkaDispatcher::Func Gone = [&](const std::string &, const std::string &P) { C.Add("gone " + P); };
    KafkaDispatcher::Func Other = [&](const std::string &, const std::string &P) { C.Add("other " + P); };
    auto Id = D.RegisterTopicWatcher("b", Gone);
    D.RegisterTopicWatcher("a", Other);
    D.UnregisterTopicWatcher("b", static_cast<int>(Id));
    // Removing from a topic that was never registered must do nothing, not throw.
    D.UnregisterTopicWatcher("no-such-topic", 1);
    // The leftover entry shows that Topics replaces the contents of the vector rather than adding
    // to it. The result is sorted by name, although "b" was registered first.
    std::vector<std::string> Topics{"stale"};
    D.Topics(Topics);
    EXPECT_EQ(Topics, (std::vector<std::string>{"a", "b"}));
    D.Start();
    D.Dispatch("b", "k", "1"); // queued, reaches nobody
    D.Dispatch("a", "k", "2");
    // One call is enough to wait for: "1" was queued ahead of "2", so when "other 2" arrives the
    // message for "b" has already been handled.
    ASSERT_TRUE(C.WaitFor(1));
    D.Stop();
    EXPECT_EQ(C.Get(), (std::vector<std::string>{"other 2"}));
}

TEST(KafkaDispatcher, StopRightAfterStartIsNotLost) {
    // The worker may not be waiting yet when Stop wakes it; Stop must return all the same.
    for (int i = 0; i < 50; ++i) {
        // A new dispatcher each round gives the race between start and stop another chance to
        // happen. A lost wake-up would show as a hang in Stop, as there is no expectation here to
        // fail.
        KafkaDispatcher D;
        D.Start();
        D.Start(); // no second thread
        D.Stop();
        D.Stop();
    }
}

TEST(KafkaEnvelope, WrapperTextWithExactSpacing) {
    auto Prefix = MakeSystemInfoWrapper(7, "https://localhost:17001");
    // The wrapper is only a prefix: it ends right after the payload's colon, and the caller adds
    // the payload and the closing brace.
    EXPECT_EQ(Prefix + R"({"a":1})" + "}",
              R"({ "system" : { "id" : 7 , "host" : "https://localhost:17001" } , "payload" : {"a":1}})");
}

TEST(KafkaEnvelope, HostIsEscaped) {
    std::string Host = R"(https://odd"host\name)";
    // The id is the largest 64-bit unsigned value, which would come back changed if it passed
    // through a signed integer or a double on the way.
    auto Envelope = nlohmann::json::parse(MakeSystemInfoWrapper(18446744073709551615ull, Host) + "[1]}");
    EXPECT_EQ(Envelope["system"]["host"], Host);
    EXPECT_EQ(Envelope["system"]["id"].get<uint64_t>(), 18446744073709551615ull);
    EXPECT_EQ(Envelope["payload"], nlohmann::json::array({1}));
}

TEST(KafkaClientLog, LevelTable) {
    // Levels 1 and 2 share the critical priority, while 0 and anything outside 1 to 7 fall back to
    // error, so an unexpected level is still visible in the log.
    const std::pair<int, Poco::Message::Priority> Table[] = {
        {7, Poco::Message::PRIO_DEBUG},    {6, Poco::Message::PRIO_INFORMATION},
        {5, Poco::Message::PRIO_NOTICE},   {4, Poco::Message::PRIO_WARNING},
        {3, Poco::Message::PRIO_ERROR},    {2, Poco::Message::PRIO_CRITICAL},
        {1, Poco::Message::PRIO_CRITICAL}, {0, Poco::Message::PRIO_ERROR},
        {8, Poco::Message::PRIO_ERROR},    {9, Poco::Message::PRIO_ERROR},
        {-1, Poco::Message::PRIO_ERROR}};
    for (const auto &[Level, Priority] : Table)
        EXPECT_EQ(KafkaLogPriority(Level), Priority) << "level " << Level;
}

TEST(KafkaClientLog, CallbacksWriteTheirLinesOnTheServerLogger) {
    zutest::LogCapture Capture("KAFKA-SVR");
    // At this level the first message, level 7 and therefore debug, is filtered out, while level 3
    // is written as an error. The expected list below thus holds two lines for three calls.
    Capture.Logger().setLevel(Poco::Message::PRIO_INFORMATION);
    KafkaLoggerFun(nullptr, 7, "FAC", "hidden at information level");
    KafkaLoggerFun(nullptr, 3, "FAIL", "Connection refused");
    KafkaErrorFun(nullptr, -195, "broker down", nullptr);
    EXPECT_EQ(Capture.Texts(), (std::vector<std::string>{"kafka-log: facility: FAIL message: Connection refused",
                                                         "kafka-error: -195, reason: broker down"}));
}

TEST(KafkaSecurity, OptionsOnlyWithAllThreeLocations) {
    using V = Types::StringPairVec;
    struct Case {
        KafkaSecuritySettings In;
        V Out;
    };
    const V AllThree{
        {"ssl.ca.location", "ca"}, {"ssl.certificate.location", "cert"}, {"ssl.key.location", "key"}};
    // The result is compared as a list, so order matters: the three locations first, then the key
    // password if there is one, and the protocol last.
    auto With = [&](V Extra) {
        V R = AllThree;
        R.insert(R.end(), Extra.begin(), Extra.end());
        return R;
    };
    // The inputs are CA, certificate, key and password, with an empty string for one that is not
    // set. One missing location drops all options, even with a password given, and the client then
    // stays on plaintext.
    const Case Cases[] = {
        {{"", "", "", ""}, {}},
        {{"ca", "cert", "", "pw"}, {}},
        {{"", "cert", "key", ""}, {}},
        {{"ca", "", "key", ""}, {}},
        {{"ca", "cert", "key", ""}, With({{"security.protocol", "ssl"}})},
        {{"ca", "cert", "key", "pw"}, With({{"ssl.key.password", "pw"}, {"security.protocol", "ssl"}})},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(KafkaSecurityOptions(C.In), C.Out)
            << C.In.CaLocation << "/" << C.In.CertificateLocation << "/" << C.In.KeyLocation;
}

TEST(EventBusManager, DisabledBusStartsNothingAndStopsSilently) {
    // The rest relies on the test process having the bus disabled, so this stops the test if its
    // configuration ever changes.
    ASSERT_FALSE(KafkaManager()->Enabled());
    zutest::LogCapture Capture("EventBusManager-test");
    Capture.Logger().setLevel(Poco::Message::PRIO_DEBUG);
    {
        // The inner scope destroys the manager before the log is read, so a line written by its
        // destructor would be caught as well.
        EventBusManager Bus(Capture.Logger());
        Bus.Start();
        Bus.Stop();
    }
    EXPECT_EQ(Capture.Texts(), (std::vector<std::string>{"Starting..."}));
}
