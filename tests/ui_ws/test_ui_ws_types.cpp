// Registered notification types in the welcome message, and Stop with clients
// connected. Runs in a process of its own: it adds types and stops the server.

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

    UiClient Anonymous(World.Upgrade.Port());
    Anonymous.Sync();
    Server->Stop();
    EXPECT_FALSE(Server->IsRunning());
    EXPECT_FALSE(Server->IsAnyoneConnected());
    EXPECT_EQ(ServerThreadNames(), std::vector<std::string>{});
    Client.ReadUntilClosed();
    Anonymous.ReadUntilClosed();
}
