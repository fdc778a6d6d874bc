// Registered notification types in the welcome message, and Stop with clients
// connected, one of them waiting for its token check. Runs in a program of its
// own: it adds types and stops the server.

#include <chrono>
#include <future>
#include <iostream>

#include <gtest/gtest.h>

#include "UiWsTestSupport.h"
#include "framework/UI_WebSocketClientServer.h"

using namespace uiwstest;
using zutest::FakeSecurityService;

TEST(UiWsLifecycle, TypesAreListedByIdAndStopEndsTheConnections) {
    auto &World = TheWorld();
    auto *Server = Tarvelo::UI_WebSocketClientServer();
    Server->RegisterNotifications({{5, "five"}});
    Server->RegisterNotifications({{2, "two"}, {5, "five"}});

    UiClient Client(World.Upgrade.Port());
    EXPECT_EQ(Client.Authenticate(FakeSecurityService::RootToken),
              R"({"notificationTypes":[{"helper":"log","id":1},{"helper":"two","id":2},)"
              R"({"helper":"five","id":5},{"helper":"five","id":5}],)"
              R"("success":"Welcome! Bienvenue! Bienvenidos!"})");
    EXPECT_TRUE(WaitForServerThreadNames({"ws:ui-cleaner", "ws:ui-reactor"})) << ServerThreadNames().size();

    // Stop while the reactor thread is inside the handler of a frame.
    HeldSecurityService Held;
    UiClient Waiting(World.Upgrade.Port());
    Waiting.SendText("token:held-check-token-3e9d");
    ASSERT_TRUE(Held.WaitForCheck());
    auto Stopped = std::async(std::launch::async, [Server] { Server->Stop(); });
    EXPECT_EQ(Stopped.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "Stop waits for the frame being handled";
    Held.Release();
    if (Stopped.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::cerr << "Stop never returned" << std::endl;
        std::_Exit(1);
    }

    EXPECT_FALSE(Server->IsRunning());
    EXPECT_FALSE(Server->IsAnyoneConnected());
    EXPECT_EQ(ServerThreadNames(), std::vector<std::string>{});
    // No reply to the held frame: the connections just close.
    EXPECT_TRUE(Waiting.ReadUntilClosed().empty());
    Client.ReadUntilClosed();
}
