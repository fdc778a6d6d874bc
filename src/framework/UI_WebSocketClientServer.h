#pragma once

// The websocket server of the user interfaces: keeps the upgraded connections,
// authenticates each by the token of its first text frame, and pushes
// notifications (log records among them) to the authenticated clients.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Poco/Event.h"
#include "Poco/JSON/Object.h"
#include "Poco/Net/SocketNotification.h"
#include "Poco/Net/SocketReactor.h"
#include "Poco/Net/WebSocket.h"
#include "Poco/Runnable.h"
#include "Poco/Thread.h"

#include "RESTObjects/RESTAPI_SecurityObjects.h"
#include "RESTObjects/RESTAPI_utils.h"
#include "framework/SubSystemServer.h"

namespace Tarvelo {

// The envelope of one notification. Each content type counts its own ids; the
// first notification of a type carries id 2.
template <typename ContentStruct> struct WebSocketNotification {
    inline static std::atomic_uint64_t xid{1};
    uint64_t notification_id = ++xid;
    uint64_t type_id = 0;
    ContentStruct content;

    void to_json(Poco::JSON::Object &Obj) const {
        RESTAPI_utils::field_to_json(Obj, "notification_id", notification_id);
        RESTAPI_utils::field_to_json(Obj, "type_id", type_id);
        RESTAPI_utils::field_to_json(Obj, "content", content);
    }
};

// Optional handler of the JSON messages of authenticated clients.
class UI_WebSocketClientProcessor {
  public:
    // Msg: the client's message; Answer: the text to send back ("{}" when left
    // empty); Done: end the connection afterwards.
    virtual void Processor(const Poco::JSON::Object::Ptr &Msg, std::string &Answer, bool &Done) = 0;

  protected:
    ~UI_WebSocketClientProcessor() = default;
};

// One UI connection.
struct UI_WebSocketClientInfo {
    std::unique_ptr<Poco::Net::WebSocket> WS_;
    std::string Id_;
    std::string UserName_;
    bool Authenticated_ = false;
    bool SocketRegistered_ = false;
    std::vector<uint64_t> Filter_; // type ids the client does not want, ascending
    SecurityObjects::UserInfoAndPolicy UserInfo_;

    UI_WebSocketClientInfo(Poco::Net::WebSocket &WS, const std::string &Id, const std::string &UserName)
        : WS_(std::make_unique<Poco::Net::WebSocket>(WS)), Id_(Id), UserName_(UserName) {}
};

class UI_WebSocketClientServer : public SubSystemServer, private Poco::Runnable {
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

    int Start() override;
    void Stop() override;
    // Whether the server has been started and not stopped since.
    [[nodiscard]] bool IsRunning() const { return Running_; }

    // Registers an upgraded connection: the websocket, the connection id, the
    // user name and the transaction id of the upgrade request.
    void NewClient(Poco::Net::WebSocket &WS, const std::string &Id, const std::string &UserName, uint64_t TID);
    void SetProcessor(UI_WebSocketClientProcessor *F) { Processor_ = F; }
    // Called once at start-up, before any client exists.
    void RegisterNotifications(const NotificationTypeIdVec &Notifications);

    template <typename T> void SendNotification(const WebSocketNotification<T> &Notification) {
        Poco::JSON::Object Payload;
        Notification.to_json(Payload);
        Poco::JSON::Object Msg;
        Msg.set("notification", Payload);
        std::ostringstream OS;
        Msg.stringify(OS);
        SendToAll(Notification.type_id, OS.str());
    }
    void SendToAll(uint64_t Id, const std::string &Payload);
    bool SendToUser(const std::string &UserName, uint64_t Id, const std::string &Payload);
    [[nodiscard]] bool IsFiltered(uint64_t Id, const UI_WebSocketClientInfo &Client) const;
    [[nodiscard]] bool IsAnyoneConnected() const { return UsersConnected_ != 0; }

    [[nodiscard]] Poco::Net::SocketReactor &Reactor() { return Reactor_; }
    [[nodiscard]] bool GeoCodeEnabled() const { return GeoCodeEnabled_; }
    [[nodiscard]] const std::string &GoogleApiKey() const { return GoogleApiKey_; }

    // Frames longer than this end the connection.
    static constexpr int MaxFrameSize = 64 * 1024;
    // Time between two passes of the cleaner.
    static constexpr long CleanerPeriodMs = 2000;

  private:
    // Shared so that a client stays alive while its token is checked without the lock.
    using ClientPtr = std::shared_ptr<UI_WebSocketClientInfo>;
    using ClientList = std::map<int, ClientPtr>;

    std::atomic_bool Running_{false};
    std::atomic_uint64_t UsersConnected_{0};
    Poco::Net::SocketReactor Reactor_;
    Poco::Thread ReactorThread_;
    Poco::Thread CleanerThread_;
    std::recursive_mutex LocalMutex_;
    bool Stopping_ = false; // under LocalMutex_: Stop has emptied the table, take no new client
    bool GeoCodeEnabled_ = false;
    std::string GoogleApiKey_;
    ClientList Clients_;
    UI_WebSocketClientProcessor *Processor_ = nullptr;
    NotificationTypeIdVec NotificationTypes_;
    Poco::JSON::Object NotificationTypesJSON_;
    std::vector<ClientList::iterator> ToBeRemoved_;
    uint64_t TID_ = 0;
    Poco::Event CleanerWakeUp_; // set by Stop to end the cleaner's sleep early

    UI_WebSocketClientServer() noexcept
        : SubSystemServer("WebSocketClientServer", "UI-WSCLNT-SVR", "websocketclients") {}

    void run() override; // the cleaner

    // What a frame asks for once the lock is released.
    struct FrameOutcome {
        std::string LogLine; // a debug line to write
        bool CheckToken = false;
        std::string Token;
        uint64_t TID = 0;
        ClientPtr Client;
    };
    void OnSocketReadable(const Poco::AutoPtr<Poco::Net::ReadableNotification> &Notification);
    void OnSocketShutdown(const Poco::AutoPtr<Poco::Net::ShutdownNotification> &Notification);
    void OnSocketError(const Poco::AutoPtr<Poco::Net::ErrorNotification> &Notification);
    // The caller holds LocalMutex_.
    void ReadFrame(ClientList::iterator Client, FrameOutcome &Outcome);
    void ProcessMessage(ClientList::iterator Client, const std::string &Text);
    // Completes the first text frame with the result of its token check; returns the
    // line to log.
    std::string FinishAuthentication(const FrameOutcome &Outcome, bool Valid,
                                     const SecurityObjects::UserInfoAndPolicy &UserInfo);
    void EndConnection(ClientList::iterator Client);
    // Adds or removes the three reactor handlers of a socket.
    void SetHandlers(Poco::Net::Socket &Socket, bool Add);
    ClientList::iterator FindWSClient(int Fd) { return Clients_.find(Fd); }
    void SortNotifications();
};

inline auto UI_WebSocketClientServer() { return UI_WebSocketClientServer::instance(); }

} // namespace Tarvelo
