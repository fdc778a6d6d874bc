// The UI websocket server started in-process, with real websocket clients on
// loopback and the fake security service answering the token checks.

#include <chrono>
#include <future>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "Poco/JSON/Parser.h"
#include "Poco/Logger.h"
#include "Poco/Net/NetException.h"

#include "UiWsTestSupport.h"
#include "framework/UI_WebSocketClientServer.h"

using namespace uiwstest;
using zutest::FakeSecurityService;

namespace {

constexpr int PingFrame = Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_PING;
constexpr int CloseFrame = Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_CLOSE;

class StopServerAtEnd : public ::testing::Environment {
  public:
    // Runs after the last test but before static objects are destroyed, so the server stops while
    // the shared world still exists.
    void TearDown() override { Tarvelo::UI_WebSocketClientServer()->Stop(); }
};
// The variable exists for its initialiser, which registers the environment before main runs;
// GoogleTest then owns and deletes the object.
[[maybe_unused]] auto *const StopAtEnd = ::testing::AddGlobalTestEnvironment(new StopServerAtEnd);

Poco::Logger &TestLogger() { return Poco::Logger::get("UI-WS-TEST"); }

// The frames that are not log notifications.
std::vector<std::string> Replies(const std::vector<Frame> &Frames) {
    std::vector<std::string> R;
    for (const auto &F : Frames)
        if (AsNotification(F).isNull())
            R.push_back(F.Data);
    return R;
}

bool Holds(const std::vector<std::string> &Texts, const std::string &Text) {
    return std::find(Texts.begin(), Texts.end(), Text) != Texts.end();
}

class UiWs : public ::testing::Test {
  protected:
    void SetUp() override {
        // Builds and starts everything on the first test of the process; later tests get the same
        // running server, which is why leftover clients matter.
        TheWorld();
        // Clients of earlier cases in this process must be gone first.
        ASSERT_TRUE(WaitUntilNobodyConnected());
    }
    static int Port() { return TheWorld().Upgrade.Port(); }
};

TEST_F(UiWs, ValidTokenIsWelcomedWithTheNotificationTypesAndLogged) {
    UiClient Root(Port());
    EXPECT_EQ(Root.Authenticate(FakeSecurityService::RootToken), WelcomeWithLogType);
    // The start line is written after the welcome, before the next frame is read.
    auto Messages = LogMessages(Root.Sync());
    // The 36 characters are a UUID in text form, 32 hex digits and 4 hyphens.
    const std::regex Start(
        R"(START\([0-9a-f-]{36}\): root@security\.fake UI Client is starting WS connection\.)");
    // Other log lines may arrive before the pong as well, so the start line is searched for and
    // not expected at a fixed place.
    EXPECT_TRUE(std::any_of(Messages.begin(), Messages.end(),
                            [&](const std::string &M) { return std::regex_match(M, Start); }));

    // A frame that begins with its only colon checks the text after it.
    UiClient Admin(Port());
    Admin.SendText(":" + FakeSecurityService::AdminToken);
    EXPECT_EQ(Admin.Receive().Data, WelcomeWithLogType);
}

struct RefusedFrame {
    std::string Name;
    std::string Text;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// object's raw bytes.
void PrintTo(const RefusedFrame &F, std::ostream *OS) { *OS << F.Name; }

class UiWsRefusal : public UiWs, public ::testing::WithParamInterface<RefusedFrame> {};

TEST_P(UiWsRefusal, IsAnsweredWithTheErrorAndTheConnectionEnds) {
    UiClient Client(Port());
    Client.SendText(GetParam().Text);
    auto Frames = Client.ReadUntilClosed();
    // Exactly one frame means that neither a log notification nor a close frame comes between the
    // connection's start and its end.
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_EQ(Frames[0].Data, InvalidTokenReply);
    EXPECT_EQ(Frames[0].Flags, Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_TEXT);
    EXPECT_TRUE(WaitUntilNobodyConnected());
}

// The first three cases carry a valid root token, so it is the shape of the frame that gets them
// refused. EmptyFrame still has the FIN and text flags on the wire and is therefore a real
// message, not a closed connection. The names become test name suffixes and must stay unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    MalformedOrUnknown, UiWsRefusal,
    ::testing::Values(RefusedFrame{"NoColon", FakeSecurityService::RootToken},
                      RefusedFrame{"EndsWithItsOnlyColon", FakeSecurityService::RootToken + ":"},
                      RefusedFrame{"TwoColons", "token:" + FakeSecurityService::RootToken + ":more"},
                      RefusedFrame{"EmptyFrame", ""}, RefusedFrame{"UnknownToken", "token:no-such-token-4a7b9c"},
                      RefusedFrame{"ExpiredToken", "token:" + FakeSecurityService::ExpiredToken},
                      RefusedFrame{"AnswerWithoutUserInfo", "token:" + FakeSecurityService::NoUserInfoToken},
                      RefusedFrame{"SubscriberTokenOnOrdinaryCheck",
                                   "token:" + FakeSecurityService::SubscriberToken}),
    [](const auto &Info) { return Info.param.Name; });

TEST_F(UiWs, LogNotificationsRiseCarryTheContentAndFollowTheDropFilter) {
    UiClient Client(Port());
    ASSERT_EQ(Client.Authenticate(FakeSecurityService::RootToken), WelcomeWithLogType);

    std::vector<Frame> Seen;
    TestLogger().information("ui-ws-first");
    TestLogger().warning("ui-ws-second");
    // Both calls append to the same list, so the id check below covers the two records and
    // whatever the server logged around them.
    auto First = Client.AwaitLogNotification("ui-ws-first", &Seen);
    auto Second = Client.AwaitLogNotification("ui-ws-second", &Seen);
    // Fatal checks, because a closed frame has no envelope and the code below dereferences one.
    ASSERT_FALSE(First.Closed());
    ASSERT_FALSE(Second.Closed());

    // The pattern relies on the JSON object writing its keys in alphabetical order. Type 1 is the
    // id that the welcome message gives for "log".
    const std::regex Envelope(R"(\{"notification":\{"content":\{.*\},"notification_id":[0-9]+,"type_id":1\}\})");
    EXPECT_TRUE(std::regex_match(First.Data, Envelope)) << First.Data;
    uint64_t Previous = 0;
    for (const auto &F : Seen) {
        auto Id = AsNotification(F)->getObject("notification")->getValue<uint64_t>("notification_id");
        // Ids must rise but may leave gaps; starting from 0, a sequence such as 5, 6, 9 passes and
        // 5, 5 fails.
        EXPECT_GT(Id, Previous);
        Previous = Id;
    }

    auto Content = AsNotification(First)->getObject("notification")->getObject("content");
    std::set<std::string> Keys;
    for (const auto &[K, V] : *Content)
        Keys.insert(K);
    EXPECT_EQ(Keys, (std::set<std::string>{"level", "msg", "source", "thread_id", "thread_name", "timestamp"}));
    EXPECT_EQ(Content->getValue<std::string>("level"), "information");
    EXPECT_EQ(Content->getValue<std::string>("source"), "UI-WS-TEST");
    auto Now = static_cast<uint64_t>(std::time(nullptr));
    EXPECT_LE(Content->getValue<uint64_t>("timestamp"), Now);
    // The 60 s are added on the left because subtracting unsigned values could wrap. With a
    // timestamp of 1000 and Now at 1003, both 1000 <= 1003 and 1060 >= 1003 hold.
    EXPECT_GE(Content->getValue<uint64_t>("timestamp") + 60, Now);
    EXPECT_EQ(
        AsNotification(Second)->getObject("notification")->getObject("content")->getValue<std::string>("level"),
        "warning");

    // The drop request gets no reply; records logged meanwhile are not sent.
    Client.SendText(R"({"drop-notifications":[1]})");
    // The pong shows that the server has already read the drop request, so the filter is in force
    // before the next record is logged.
    EXPECT_TRUE(Replies(Client.Sync()).empty());
    TestLogger().information("ui-ws-while-dropped");
    // A new list replaces the earlier one, so an empty list lifts the filter.
    Client.SendText(R"({"drop-notifications":[]})");
    auto WhileDropped = Client.Sync();
    EXPECT_TRUE(Replies(WhileDropped).empty());
    EXPECT_FALSE(Holds(LogMessages(WhileDropped), "ui-ws-while-dropped"));

    // Collecting everything up to the resumed record also catches a dropped one that was merely
    // held back and delivered late.
    std::vector<Frame> AfterResume;
    TestLogger().information("ui-ws-resumed");
    EXPECT_FALSE(Client.AwaitLogNotification("ui-ws-resumed", &AfterResume).Closed());
    EXPECT_FALSE(Holds(LogMessages(AfterResume), "ui-ws-while-dropped"));
}

TEST_F(UiWs, EachLogRecordReachesEveryAuthenticatedClientThatKeepsTheLogType) {
    UiClient Keeps(Port()), AlsoKeeps(Port()), Drops(Port()), Anonymous(Port());
    ASSERT_EQ(Keeps.Authenticate(FakeSecurityService::RootToken), WelcomeWithLogType);
    ASSERT_EQ(AlsoKeeps.Authenticate(FakeSecurityService::AdminToken), WelcomeWithLogType);
    ASSERT_EQ(Drops.Authenticate(FakeSecurityService::AdminToken), WelcomeWithLogType);
    Drops.SendText(R"({"drop-notifications":[7,1]})");
    // Without this wait the record could be logged before the filter applies, and the check on
    // Drops would fail by chance.
    Drops.Sync();
    // Makes sure that the server is serving this connection before the record is logged; otherwise
    // an empty result later would prove nothing.
    Anonymous.Sync();

    // Logged through the root channel that the logging set-up built; the record is
    // on every socket once the call returns.
    TestLogger().notice("ui-ws-fan-out");
    EXPECT_FALSE(Keeps.AwaitLogNotification("ui-ws-fan-out").Closed());
    EXPECT_FALSE(AlsoKeeps.AwaitLogNotification("ui-ws-fan-out").Closed());
    EXPECT_FALSE(Holds(LogMessages(Drops.Sync()), "ui-ws-fan-out"));
    // Stricter than the check on Drops: a client without a token must get no frame at all besides
    // the pong.
    EXPECT_TRUE(Anonymous.Sync().empty());
}

struct ClientMessage {
    std::string Name;
    std::string Text;
    bool EndsConnection;
};
void PrintTo(const ClientMessage &M, std::ostream *OS) { *OS << M.Name; }

class UiWsMessage : public UiWs, public ::testing::WithParamInterface<ClientMessage> {};

TEST_P(UiWsMessage, FromAnAuthenticatedClient) {
    UiClient Client(Port());
    ASSERT_EQ(Client.Authenticate(FakeSecurityService::RootToken), WelcomeWithLogType);
    Client.SendText(GetParam().Text);
    if (GetParam().EndsConnection) {
        // Log notifications still reach this client, so they are filtered out before checking that
        // the bad message itself got no reply.
        EXPECT_TRUE(Replies(Client.ReadUntilClosed()).empty());
        EXPECT_TRUE(WaitUntilNobodyConnected());
    } else {
        // One "{}" and nothing more is the answer to an object the server does nothing with.
        EXPECT_EQ(Replies(Client.Sync()), std::vector<std::string>{"{}"});
        EXPECT_TRUE(Replies(Client.Sync()).empty()); // still connected
    }
}

// A drop value of the wrong type is handled like any other object and answered, while a wrong
// element inside an array ends the connection. The last case wraps MaxFrameSize characters in 10
// more, 8 before and 2 after, so it exceeds the limit by 10 bytes.
INSTANTIATE_TEST_SUITE_P(
    Messages, UiWsMessage,
    ::testing::Values(ClientMessage{"DropValueNotAnArray", R"({"drop-notifications":"1"})", false},
                      ClientMessage{"OtherObjectWithoutProcessor", R"({"command":"hello"})", false},
                      ClientMessage{"NotJson", "hello there", true}, ClientMessage{"JsonArray", "[1,2]", true},
                      ClientMessage{"DropElementNotANumber", R"({"drop-notifications":["one"]})", true},
                      ClientMessage{"FrameLargerThan64KiB",
                                    R"({"pad":")" +
                                        std::string(Tarvelo::UI_WebSocketClientServer::MaxFrameSize, 'x') +
                                        R"("})",
                                    true}),
    [](const auto &Info) { return Info.param.Name; });

TEST_F(UiWs, PingIsAnsweredWithAnEmptyPongBeforeAuthentication) {
    UiClient Client(Port());
    for (const std::string Payload : {"are you there", ""}) {
        Client.SendFrame(Payload, PingFrame);
        auto Pong = Client.Receive();
        // 0x8A is the FIN bit 0x80 plus the pong opcode 0x0A. The payload of the ping is not
        // echoed.
        EXPECT_EQ(Pong.Flags, 0x8A) << "after a ping of '" << Payload << "'";
        EXPECT_TRUE(Pong.Data.empty());
    }
    // Pings do not use up the chance to authenticate: the first text frame is still taken as the
    // token.
    EXPECT_EQ(Client.Authenticate(FakeSecurityService::RootToken), WelcomeWithLogType);
}

TEST_F(UiWs, ClosedClientIsGoneWithinACleanerPass) {
    for (bool WithCloseFrame : {true, false}) {
        UiClient Client(Port());
        ASSERT_EQ(Client.Authenticate(FakeSecurityService::RootToken), WelcomeWithLogType);
        // Lets the server finish its work for the new client first, so the time measured below is
        // that of the removal.
        Client.Sync();
        ASSERT_TRUE(Tarvelo::UI_WebSocketClientServer()->IsAnyoneConnected());
        auto Closed = std::chrono::steady_clock::now();
        if (WithCloseFrame) {
            Client.SendFrame("", CloseFrame);
            // No close frame comes back: the socket just closes.
            for (const auto &F : Client.ReadUntilClosed())
                EXPECT_NE(F.Opcode(), Poco::Net::WebSocket::FRAME_OP_CLOSE);
        } else {
            Client.Drop();
        }
        ASSERT_TRUE(WaitUntilNobodyConnected());
        // Tighter than the 10 s of the wait above: a removal after 6 s passes that wait and fails
        // here with the kind of close in the message.
        EXPECT_LT(std::chrono::steady_clock::now() - Closed, std::chrono::milliseconds(4500))
            << (WithCloseFrame ? "close frame" : "dropped connection");
    }
}

TEST_F(UiWs, SendToUserUsesOneConnectionOfTheUserAndHonoursItsFilter) {
    auto *Server = Tarvelo::UI_WebSocketClientServer();
    UiClient RootA(Port()), RootB(Port()), Admin(Port());
    ASSERT_EQ(RootA.Authenticate(FakeSecurityService::RootToken), WelcomeWithLogType);
    ASSERT_EQ(RootB.Authenticate(FakeSecurityService::RootToken), WelcomeWithLogType);
    ASSERT_EQ(Admin.Authenticate(FakeSecurityService::AdminToken), WelcomeWithLogType);

    EXPECT_TRUE(Server->SendToUser(FakeSecurityService::RootEmail, 7, "to-root"));
    auto ToA = Replies(RootA.Sync()), ToB = Replies(RootB.Sync());
    // The two bools add up as integers, so exactly one connection must have the text; which of the
    // two is left open. 0 means it was lost and 2 that it was sent twice.
    EXPECT_EQ(Holds(ToA, "to-root") + Holds(ToB, "to-root"), 1);
    EXPECT_TRUE(Replies(Admin.Sync()).empty());

    EXPECT_FALSE(Server->SendToUser("nobody@security.fake", 7, "to-nobody"));
    Admin.SendText(R"({"drop-notifications":[7]})");
    Admin.Sync();
    // The user is connected, but the only connection filters type 7, so the call reports failure;
    // type 8 on the next line gets through.
    EXPECT_FALSE(Server->SendToUser(FakeSecurityService::AdminEmail, 7, "to-admin"));
    EXPECT_TRUE(Server->SendToUser(FakeSecurityService::AdminEmail, 8, "to-admin"));
    EXPECT_EQ(Replies(Admin.Sync()), std::vector<std::string>{"to-admin"});

    Server->SendToAll(7, "to-all");
    EXPECT_EQ(Replies(RootA.Sync()), std::vector<std::string>{"to-all"});
    EXPECT_EQ(Replies(RootB.Sync()), std::vector<std::string>{"to-all"});
    // The filter for type 7 set above is still in force on this connection.
    EXPECT_TRUE(Replies(Admin.Sync()).empty());
}

// A client that stops reading while notifications pile up never receives a misaligned
// frame: it gets whole frames in order, and the connection ends where one no longer
// fits (the library reports the cut-off frame as an error: the end of the connection).
TEST_F(UiWs, SlowReaderGetsOnlyWholeFrames) {
    auto *Server = Tarvelo::UI_WebSocketClientServer();
    UiClient Slow(Port());
    ASSERT_EQ(Slow.Authenticate(FakeSecurityService::RootToken), WelcomeWithLogType);
    // 400 payloads of 20000 characters come to about 8 MB, all sent before the client reads its
    // first frame.
    const std::string Pad(20000, 'x');
    for (int i = 0; i < 400; ++i)
        Server->SendToAll(9, "{\"n\":" + std::to_string(i) + ",\"pad\":\"" + Pad + "\"}");
    Server->SendToAll(9, "end");
    int Next = 0;
    for (;;) {
        Frame F;
        try {
            F = Slow.Receive();
        } catch (const Poco::Net::WebSocketException &) {
            break;
        }
        // "end" arrives if every frame fitted into the buffers; otherwise the loop stops at the
        // closed or cut-off connection. A receive time-out is not caught and fails the test.
        if (F.Closed() || F.Data == "end")
            break;
        ASSERT_EQ(F.Opcode(), Poco::Net::WebSocket::FRAME_OP_TEXT);
        // The numbered payloads are JSON objects too, but without a "notification" key, so they
        // give null and go on to the comparison.
        if (AsNotification(F))
            continue; // the server's own log lines reach this client too
        // A skipped frame is caught as well: if number 5 were missing, number 6 would be compared
        // with the text for 5.
        ASSERT_EQ(F.Data, "{\"n\":" + std::to_string(Next) + ",\"pad\":\"" + Pad + "\"}")
            << "frame " << Next << " is torn or out of order";
        ++Next;
    }
    // Guards against an empty pass in which the connection ended before any numbered frame was
    // compared.
    EXPECT_GT(Next, 0);
}

// While a token check waits on the security service, another thread's log call
// goes through at once and reaches the clients that are already authenticated.
TEST_F(UiWs, SlowTokenCheckDoesNotDelayALogCallOnAnotherThread) {
    UiClient Listener(Port());
    // Must come before the holding service is registered, or this client's own token check would
    // be held too.
    ASSERT_EQ(Listener.Authenticate(FakeSecurityService::RootToken), WelcomeWithLogType);

    HeldSecurityService Held;
    UiClient Waiting(Port());
    Waiting.SendText("token:slow-check-token-8c1f");
    // From here on the check is known to be in progress, so the log call really overlaps it.
    ASSERT_TRUE(Held.WaitForCheck());

    auto Logged = std::async(std::launch::async, [] { TestLogger().information("ui-ws-during-check"); });
    // The outcome is stored and judged only after the release. Leaving the test here with a
    // blocked call would make the future's destructor wait for that thread.
    bool NotDelayed = Logged.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    Held.Release();
    EXPECT_TRUE(NotDelayed) << "the log call waited for the token check";
    Logged.wait();
    EXPECT_FALSE(Listener.AwaitLogNotification("ui-ws-during-check").Closed());
    // Once released, the held service answers 403, which reaches the client as the ordinary
    // invalid token reply.
    EXPECT_EQ(Waiting.Receive().Data, InvalidTokenReply);
}

// The server's own log lines are written outside its lock: with the synchronous
// log chain (whose splitter holds a lock of its own while it hands a record to the
// websocket channel) a line written under the lock could wait on a thread that
// logs at the same time, and that thread on the lock.
TEST_F(UiWs, LoggingWhileClientsComeAndGoNeverDeadlocks) {
    UiClient Listener(Port());
    ASSERT_EQ(Listener.Authenticate(FakeSecurityService::RootToken), WelcomeWithLogType);
    // Atomic because the logging thread reads it while this one clears it.
    std::atomic_bool Logging{true};
    auto Logger = std::async(std::launch::async, [&] {
        while (Logging)
            TestLogger().information("ui-ws-background");
    });
    auto Cycles = std::async(std::launch::async, [] {
        // Each round closes without waiting for the server, so registrations and removals overlap
        // with the log calls of the other thread.
        for (int I = 0; I < 30; ++I) {
            UiClient Client(Port());
            Client.Authenticate(FakeSecurityService::AdminToken);
            Client.SendFrame("", CloseFrame);
        }
        // The last close is read before this ping.
        UiClient Last(Port());
        Last.Sync();
    });
    bool Finished = Cycles.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Has to be cleared before the wait below, since the logging loop has no other end.
    Logging = false;
    // If the clients already hung, the short circuit avoids a further 10 s of waiting.
    Finished = Finished && Logger.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!Finished) {
        // Deadlocked threads cannot be joined: report and leave.
        std::cerr << "deadlock between the server's lock and the log chain" << std::endl;
        // Leaves without running destructors, because those of the two futures would block on the
        // stuck threads.
        std::_Exit(1);
    }
    // Rethrows what the client thread threw, such as a receive time-out, which would otherwise go
    // unnoticed.
    EXPECT_NO_THROW(Cycles.get());
}

// The envelope on its own: ids per content type rising from 2, and its JSON form.
struct ProbeContent {
    int x = 0;
    void to_json(Poco::JSON::Object &Obj) const { Obj.set("x", x); }
};

TEST(UiWsNotification, IdsRiseFromTwoPerContentTypeAndTheEnvelopeIsWrittenFlat) {
    Tarvelo::WebSocketNotification<ProbeContent> First;
    Tarvelo::WebSocketNotification<ProbeContent> Second;
    // These exact ids hold only while nothing else in the process creates a notification with
    // ProbeContent before this point; another use of the type would shift them.
    EXPECT_EQ(First.notification_id, 2u);
    EXPECT_EQ(Second.notification_id, 3u);
    EXPECT_EQ(First.type_id, 0u);
    First.content.x = 4;
    First.type_id = 9;
    Poco::JSON::Object O;
    First.to_json(O);
    std::ostringstream OS;
    O.stringify(OS);
    // The keys come out in alphabetical order, not in the order they were set, and content is
    // nested as an object, not as a quoted string.
    EXPECT_EQ(OS.str(), R"({"content":{"x":4},"notification_id":2,"type_id":9})");
}

} // namespace
