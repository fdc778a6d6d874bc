#pragma once

// Interface of the UI websocket notification server; the server itself is not
// written yet, so nobody is ever connected and nothing is sent.

#include <atomic>
#include <string>
#include <vector>

#include "Poco/Net/WebSocket.h"

#include "framework/SubSystemServer.h"

namespace Tarvelo {

template <typename ContentStruct> struct WebSocketNotification {
    inline static std::atomic_uint64_t xid{1};
    uint64_t notification_id = ++xid;
    uint64_t type_id = 0;
    ContentStruct content;
};

class UI_WebSocketClientServer : public SubSystemServer {
  public:
    struct NotificationEntry {
        uint64_t id = 0;
        std::string helper;
    };
    using NotificationTypeIdVec = std::vector<NotificationEntry>;

    static auto instance() {
        static auto instance_ = new UI_WebSocketClientServer;
        return instance_;
    }

    int Start() override { return 0; }
    void Stop() override {}

    void NewClient(Poco::Net::WebSocket &, const std::string &, const std::string &, uint64_t) {}
    void RegisterNotifications(const NotificationTypeIdVec &Notifications) {
        NotificationTypes_.insert(NotificationTypes_.end(), Notifications.begin(), Notifications.end());
    }
    [[nodiscard]] bool IsAnyoneConnected() const { return UsersConnected_ != 0; }
    [[nodiscard]] bool IsRunning() const { return false; }
    template <typename T> void SendNotification(const WebSocketNotification<T> &) {}

  private:
    std::atomic_uint64_t UsersConnected_{0};
    NotificationTypeIdVec NotificationTypes_;

    UI_WebSocketClientServer() noexcept
        : SubSystemServer("WebSocketClientServer", "UI-WSCLNT-SVR", "websocketclients") {}
};

inline auto UI_WebSocketClientServer() { return UI_WebSocketClientServer::instance(); }

} // namespace Tarvelo
