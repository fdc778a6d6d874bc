// Stop right after Start ends both threads of the UI websocket server.

#include <gtest/gtest.h>

#include "InProcessApp.h"
#include "TestSupport.h"
#include "UiWsTestSupport.h"
#include "framework/UI_WebSocketClientServer.h"

using namespace uiwstest;

TEST(UiWsLifecycle, StopRightAfterStartEndsBothThreads) {
    zutest::InProcessApp();
    auto *Server = Tarvelo::UI_WebSocketClientServer();
    const auto ThreadsBefore = ThreadCount();
    EXPECT_FALSE(Server->IsRunning());
    StartUiServer();
    EXPECT_TRUE(Server->IsRunning());
    Server->Stop();
    EXPECT_FALSE(Server->IsRunning());
    // Both threads were joined, named or not. A joined thread can still be listed by
    // the kernel for a moment after it ended, so the count may take that long to drop.
    EXPECT_TRUE(zutest::Eventually([&] { return ThreadCount() == ThreadsBefore; }, std::chrono::seconds(2)))
        << ThreadCount() << " threads, " << ThreadsBefore << " before";
}

// A connection handed over once the server has stopped is not kept: nobody would
// serve it or erase it, so it is closed at once and not counted.
TEST(UiWsLifecycle, ClientHandedOverAfterStopIsClosedAndNotCounted) {
    zutest::InProcessApp();
    auto *Server = Tarvelo::UI_WebSocketClientServer();
    ASSERT_FALSE(Server->IsRunning());
    UpgradeServer Upgrade;
    UiClient Late(Upgrade.Port());
    auto F = Late.Receive();
    EXPECT_TRUE(F.Opcode() == Poco::Net::WebSocket::FRAME_OP_CLOSE || F.Closed());
    EXPECT_FALSE(Server->IsAnyoneConnected());
}
