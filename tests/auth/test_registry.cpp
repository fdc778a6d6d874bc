// The peer registry fed through BusMessageReceived, with a controlled clock.

#include <gtest/gtest.h>

#include "Poco/JSON/Object.h"
#include "Poco/JSON/Parser.h"

#include "InProcessApp.h"
#include "ProcessLogCapture.h"
#include "framework/MicroService.h"
#include "framework/MicroServiceFuncs.h"
#include "framework/ServiceClock.h"

using namespace zutest;

namespace {

// Feeds JSON events straight into the application's message handler and compares the resulting
// registry and log lines with what each case expects. Event builds a payload, Feed sets the clock
// and delivers one step after another, and EndPoints reads the registry back in its own order.
// Application, registry and clock are shared by the whole test process, so the fixture empties the
// registry before each test and clears the clock after it. Step times are given relative to T0.
constexpr uint64_t T0 = 1'900'000'000;

// A service event of a peer, as JSON text; fields listed in Drop are left out.
std::string Event(const std::string &Name, uint64_t Id, const std::string &PrivateEndPoint,
                  const std::string &Type = "zusec", const std::string &Key = "key-1",
                  const std::vector<std::string> &Drop = {}) {
    Poco::JSON::Object O;
    O.set("event", Name);
    O.set("id", Id);
    O.set("type", Type);
    O.set("publicEndPoint", PrivateEndPoint + "/public");
    O.set("privateEndPoint", PrivateEndPoint);
    O.set("key", Key);
    O.set("version", "3.1");
    // Fields are removed after all of them have been set, so a case can drop any one, including
    // "event" and "id", without the rest changing.
    for (const auto &D : Drop)
        O.remove(D);
    std::ostringstream OS;
    O.stringify(OS);
    return OS.str();
}

// A sorts before B as text. The expected lists rely on this, because the registry returns peers in
// end point order and not in the order they joined.
const std::string A = "https://a.peer:17001";
const std::string B = "https://b.peer:17001";
// Stands for a keep-alive of this service itself; its id is only known once the app runs.
const std::string OwnEvent = "<own keep-alive>";

struct Step {
    uint64_t At;
    std::string Payload;
};

struct RegistryCase {
    std::string Name;
    std::vector<Step> Steps;
    std::vector<std::string> EndPointsAfter; // registry order
    std::vector<std::string> LogLines;       // each must appear
};
// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const RegistryCase &C, std::ostream *Out) { *Out << C.Name; }

class Registry : public ::testing::TestWithParam<RegistryCase> {
  protected:
    // Peers left by earlier cases carry times near T0, so at T0 + 1'000'000 they are far older
    // than the 60 seconds a peer may go without an update. The clock has to be set before the
    // message, since the purge runs while the message is handled. The final check stops a test
    // that would start with a filled registry.
    void SetUp() override {
        InProcessApp();
        // A far-future message of our own id purges whatever earlier cases left behind.
        Tarvelo::ServiceClock::SetForTests([] { return T0 + 1'000'000; });
        Tarvelo::MicroService::instance().BusMessageReceived("", Own());
        ASSERT_TRUE(Tarvelo::MicroServiceGetServices().empty());
    }
    void TearDown() override { Tarvelo::ServiceClock::SetForTests({}); }

    static std::string Own() { return Event("keep-alive", Tarvelo::MicroServiceID(), "https://own:1"); }

    // Sets the clock before each delivery, because the handler reads it for both the purge and the
    // time of the last update. The marker for an own event is replaced here, at run time, since
    // the cases themselves are built before the application starts. The time is captured by value
    // so that the clock does not depend on the step.
    static void Feed(const std::vector<Step> &Steps) {
        for (const auto &S : Steps) {
            Tarvelo::ServiceClock::SetForTests([At = S.At] { return At; });
            Tarvelo::MicroService::instance().BusMessageReceived("key",
                                                                 S.Payload == OwnEvent ? Own() : S.Payload);
        }
    }

    static std::vector<std::string> EndPoints() {
        std::vector<std::string> R;
        for (const auto &S : Tarvelo::MicroServiceGetServices())
            R.push_back(S.PrivateEndPoint);
        return R;
    }
};

// Log capture starts after SetUp, so nothing logged by the clean-up counts. A listed line must
// appear exactly once, which also catches a peer announced twice; a case with an empty list says
// nothing about the log.
TEST_P(Registry, Case) {
    const auto &C = GetParam();
    ProcessLogCapture Logs;
    Feed(C.Steps);
    EXPECT_EQ(EndPoints(), C.EndPointsAfter);
    for (const auto &Line : C.LogLines)
        EXPECT_EQ(Logs.Containing(Line).size(), 1u) << "expected once: " << Line << "\n" << Logs.All();
}

// Age is measured from the last update. A peer joined at T0 is 60 seconds old at T0 + 60 and
// stays, but goes at T0 + 61. A keep-alive at T0 + 50 makes it only 50 seconds old at T0 + 100.
// Own events and events with a missing field still trigger the purge, while a payload that is not
// a JSON object does not: there A remains at T0 + 62.
INSTANTIATE_TEST_SUITE_P(
    Events, Registry,
    ::testing::Values(
        RegistryCase{"JoinAddsOnePeerAndListsTypes",
                     {{T0, Event("join", 10, A)}},
                     {A},
                     {"Service " + A + " ID=10 joining system.", "Current list of microservices: zusec"}},
        RegistryCase{"TypeListFollowsEndPointOrder",
                     {{T0, Event("join", 11, B, "ZUGW")}, {T0, Event("join", 10, A)}},
                     {A, B},
                     {"Current list of microservices: zusec, zugw"}},
        RegistryCase{"KeepAliveOfUnknownPeerJoins",
                     {{T0, Event("keep-alive", 10, A)}},
                     {A},
                     {"Service " + A + " ID=10 joining system."}},
        RegistryCase{"LeaveRemovesKnownPeer",
                     {{T0, Event("join", 10, A)}, {T0, Event("join", 11, B)}, {T0 + 1, Event("leave", 10, A)}},
                     {B},
                     {"Service " + A + " ID=10 leaving system."}},
        RegistryCase{"LeaveOfUnknownPeerStillLogs",
                     {{T0, Event("leave", 12, B)}},
                     {},
                     {"Service " + B + " ID=12 leaving system."}},
        RegistryCase{"RestartUnderSameEndPointReplacesEntry",
                     {{T0, Event("join", 10, A)}, {T0 + 5, Event("join", 99, A)}},
                     {A},
                     {"Service " + A + " ID=99 joining system."}},
        RegistryCase{"MissingFieldInsertsNothing",
                     {{T0, Event("join", 10, A, "zusec", "k", {"version"})}},
                     {},
                     {"KAFKA-MSG: invalid event 'join', missing a field."}},
        RegistryCase{"MissingIdOrEventIsBadMessage",
                     {{T0, Event("join", 10, A, "zusec", "k", {"id"})},
                      {T0, Event("join", 10, B, "zusec", "k", {"event"})}},
                     {},
                     {}},
        RegistryCase{"UnknownEventNamesItsSource",
                     {{T0, Event("reboot", 42, A)}},
                     {},
                     {"Unknown Event: reboot Source: 42"}},
        RegistryCase{"RemoveTokenWithoutToken",
                     {{T0, R"({"event":"remove-token","id":42})"}},
                     {},
                     {"KAFKA-MSG: invalid event 'remove-token', missing token"}},
        RegistryCase{"OwnEventIgnored", {{T0, OwnEvent}}, {}, {}},
        RegistryCase{
            "PeerSixtySecondsOldStays", {{T0, Event("join", 10, A)}, {T0 + 60, Event("join", 11, B)}}, {A, B}, {}},
        RegistryCase{"PeerSixtyOneSecondsOldIsPurged",
                     {{T0, Event("join", 10, A)}, {T0 + 61, Event("join", 11, B)}},
                     {B},
                     {}},
        RegistryCase{"OwnEventStillPurges", {{T0, Event("join", 10, A)}, {T0 + 61, OwnEvent}}, {}, {}},
        RegistryCase{"MissingFieldStillPurges",
                     {{T0, Event("join", 10, A)}, {T0 + 61, Event("join", 11, B, "zusec", "k", {"key"})}},
                     {},
                     {"KAFKA-MSG: invalid event 'join', missing a field."}},
        RegistryCase{
            "KeepAliveRefreshesAgainstPurge",
            {{T0, Event("join", 10, A)}, {T0 + 50, Event("keep-alive", 10, A)}, {T0 + 100, Event("join", 11, B)}},
            {A, B},
            {}},
        RegistryCase{"PayloadNotAnObjectSkipsPurge",
                     {{T0, Event("join", 10, A)}, {T0 + 61, "[1,2]"}, {T0 + 62, "not json"}},
                     {A},
                     {}}),
    [](const auto &Info) { return Info.param.Name; });

// Uses the fixture without a parameter, so neither this test nor the helpers it calls may use
// GetParam().
TEST_F(Registry, BadMessageLinesAndLibraryExceptionsAreLogged) {
    ProcessLogCapture Logs;
    Feed({{T0, R"({"event":"join"})"}, {T0, R"({"id":3})"}});
    // The first message lacks the id and the second lacks the event name; either gap alone makes
    // the message bad.
    EXPECT_EQ(Logs.Containing("Bad bus message.").size(), 2u) << Logs.All();

    Logs.Clear();
    // Three different failures: valid JSON that is not an object, text that does not parse, and an
    // id that is not a number. The log was cleared first, so the total of three lines belongs to
    // these alone.
    Feed({{T0, "[1,2]"}, {T0, "not json"}, {T0, R"({"id":"abc","event":"join"})"}});
    // One error line each, from the application's logger.
    ASSERT_EQ(Logs.Lines().size(), 3u) << Logs.All();
    for (const auto &L : Logs.Lines())
        EXPECT_EQ(L.Priority, Poco::Message::PRIO_ERROR) << L.Text;
}

// The keep-alive comes from a known end point but with another id, type and key. The entry is
// found by its end point and keeps the values from the join; only LastUpdate moves, from T0 to T0
// + 30.
TEST_F(Registry, KeepAliveRefreshesOnlyTheTime) {
    Feed({{T0, Event("join", 10, A, "zusec", "old-key")},
          {T0 + 30, Event("keep-alive", 77, A, "zugw", "new-key")}});
    auto All = Tarvelo::MicroServiceGetServices();
    ASSERT_EQ(All.size(), 1u);
    EXPECT_EQ(All[0].AccessKey, "old-key");
    EXPECT_EQ(All[0].Type, "zusec");
    EXPECT_EQ(All[0].Id, 10u);
    EXPECT_EQ(All[0].LastUpdate, T0 + 30);
}

// B joins first and A last, yet A must be returned first. The peer of another type in between has
// to be left out.
TEST_F(Registry, GetServicesByTypeIgnoresCaseAndKeepsEndPointOrder) {
    Feed({{T0, Event("join", 12, B, "ZuSec")},
          {T0, Event("join", 13, "https://c.peer:1", "zugw")},
          {T0, Event("join", 11, A, "zusec", "key-a")}});
    auto Sec = Tarvelo::MicroServiceGetServices("ZUSEC");
    ASSERT_EQ(Sec.size(), 2u);
    EXPECT_EQ(Sec[0].PrivateEndPoint, A);
    EXPECT_EQ(Sec[1].PrivateEndPoint, B);
    EXPECT_EQ(Sec[0].Type, "zusec");
    // This peer joined as "ZuSec"; the registry stores the type in lower case, so the query in
    // capitals matches it as well.
    EXPECT_EQ(Sec[1].Type, "zusec");
    EXPECT_EQ(Sec[0].Id, 11u);
    EXPECT_EQ(Sec[0].AccessKey, "key-a");
    EXPECT_EQ(Sec[0].PublicEndPoint, A + "/public");
    EXPECT_EQ(Sec[0].Version, "3.1");
    EXPECT_EQ(Sec[0].LastUpdate, T0);
    EXPECT_TRUE(Tarvelo::MicroServiceGetServices("zufms").empty());
}

// Compares the whole text, so a changed key order or an added space fails the test. The "key"
// field carries the application's hash, and a receiver stores that field as the peer's AccessKey.
TEST(SystemEvent, MessageIsCompactJsonWithSortedKeys) {
    auto &App = InProcessApp();
    auto Text = Tarvelo::MicroServiceMakeSystemEventMessage("keep-alive");
    EXPECT_EQ(Text, "{\"event\":\"keep-alive\",\"id\":" + std::to_string(App.ID()) + ",\"key\":\"" +
                        App.Hash() + "\",\"privateEndPoint\":\"" + App.PrivateEndPoint() +
                        "\",\"publicEndPoint\":\"" + App.PublicEndPoint() +
                        "\",\"type\":\"zu_greeter\",\"version\":\"" + App.Version() + "\"}");
    Poco::JSON::Parser P;
    auto O = P.parse(Text).extract<Poco::JSON::Object::Ptr>();
    // Parsing shows that the text is valid JSON and that its seven keys are distinct.
    EXPECT_EQ(O->size(), 7u);
}

} // namespace
