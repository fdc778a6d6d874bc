#include "framework/UI_WebSocketClientServer.h"

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>

#include "Poco/Buffer.h"
#include "Poco/JSON/Array.h"
#include "Poco/JSON/Parser.h"
#include "Poco/NObserver.h"

#include "fmt/format.h"

#include "framework/AuthClient.h"
#include "framework/MicroServiceFuncs.h"
#include "framework/utils.h"

namespace Tarvelo {

namespace {

constexpr int TextFrame = Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_TEXT;
constexpr int PongFrame = Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_PONG;

const std::string InvalidTokenReply{R"({"error":"Invalid token. Closing connection."})"};

// Sends Text as one unmasked text frame, whole or not at all as far as the client can
// tell. The socket is non-blocking and the library reports a partly written frame as
// sent, which would leave the rest of the stream misaligned; so the frame is written
// here, and a connection that took only part of it is shut down (its reactor events
// then end it). True when the whole frame went out.
bool SendText(Poco::Net::WebSocket &WS, const std::string &Text) {
    std::string Frame;
    Frame.reserve(Text.size() + 10);
    Frame.push_back(static_cast<char>(TextFrame));
    const uint64_t Length = Text.size();
    if (Length < 126) {
        Frame.push_back(static_cast<char>(Length));
    } else if (Length <= 0xFFFF) {
        Frame.push_back(static_cast<char>(126));
        Frame.push_back(static_cast<char>(Length >> 8));
        Frame.push_back(static_cast<char>(Length & 0xFF));
    } else {
        Frame.push_back(static_cast<char>(127));
        for (int Shift = 56; Shift >= 0; Shift -= 8)
            Frame.push_back(static_cast<char>((Length >> Shift) & 0xFF));
    }
    Frame += Text;

    const int Fd = WS.impl()->sockfd();
    size_t Sent = 0;
    while (Sent < Frame.size()) {
        auto N = ::send(Fd, Frame.data() + Sent, Frame.size() - Sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (N > 0) {
            Sent += static_cast<size_t>(N);
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        break;
    }
    if (Sent > 0 && Sent < Frame.size())
        ::shutdown(Fd, SHUT_RDWR);
    return Sent == Frame.size();
}

std::string ClosingLine(const UI_WebSocketClientInfo &Client) {
    return fmt::format("CLOSE({}): {} UI Client is closing WS connection.", Client.Id_, Client.UserName_);
}

} // namespace

// The running flag is set before the threads start, so that a Stop right after
// Start always finds it and joins both threads.
int UI_WebSocketClientServer::Start() {
    if (Running_.exchange(true))
        return 0;
    Logger().information("Starting...");
    {
        std::lock_guard G(LocalMutex_);
        Stopping_ = false;
    }
    GoogleApiKey_ = MicroServiceConfigGetString("google.apikey", "");
    GeoCodeEnabled_ = !GoogleApiKey_.empty();
    CleanerWakeUp_.reset();
    ReactorThread_.setName("ws:ui-reactor");
    ReactorThread_.startFunc([this] {
        Utils::SetThreadName("ws:ui-reactor");
        Reactor_.run();
    });
    CleanerThread_.setName("ws:ui-cleaner");
    CleanerThread_.start(*this);
    return 0;
}

void UI_WebSocketClientServer::Stop() {
    if (!Running_)
        return;
    Logger().information("Stopping...");
    std::vector<ClientPtr> Registered;
    {
        std::lock_guard G(LocalMutex_);
        Stopping_ = true;
        for (auto &[Fd, Client] : Clients_) {
            if (Client->SocketRegistered_)
                Registered.push_back(Client);
            Client->SocketRegistered_ = false;
        }
        ToBeRemoved_.clear();
        Clients_.clear();
        UsersConnected_ = 0;
    }
    Reactor_.stop();
    ReactorThread_.join();
    // A handler runs under a lock of its observer, which removing the observer
    // takes too: the handlers go once the reactor thread has ended. Without them
    // the reactor drops its copies of the sockets, so the connections close here.
    for (auto &Client : Registered)
        SetHandlers(*Client->WS_, false);
    Registered.clear();
    Running_ = false;
    CleanerWakeUp_.set();
    CleanerThread_.join();
    Logger().information("Stopped...");
}

void UI_WebSocketClientServer::run() {
    Utils::SetThreadName("ws:ui-cleaner");
    while (Running_) {
        CleanerWakeUp_.tryWait(CleanerPeriodMs);
        if (!Running_)
            break;
        std::lock_guard G(LocalMutex_);
        for (auto Client : ToBeRemoved_)
            Clients_.erase(Client);
        ToBeRemoved_.clear();
        UsersConnected_ = Clients_.size();
    }
}

void UI_WebSocketClientServer::NewClient(Poco::Net::WebSocket &WS, const std::string &Id,
                                         const std::string &UserName, uint64_t TID) {
    std::lock_guard G(LocalMutex_);
    if (Stopping_ || !Running_) {
        // Nobody will serve or erase it: end the connection now.
        try {
            WS.shutdown();
        } catch (...) {
        }
        return;
    }
    auto Client = std::make_shared<UI_WebSocketClientInfo>(WS, Id, UserName);
    TID_ = TID;
    auto &Socket = *Client->WS_;
    Socket.setNoDelay(true);
    Socket.setKeepAlive(true);
    Socket.setBlocking(false);
    Socket.setMaxPayloadSize(MaxFrameSize);
    SetHandlers(Socket, true);
    Client->SocketRegistered_ = true;
    Clients_[Socket.impl()->sockfd()] = std::move(Client);
    UsersConnected_ = Clients_.size();
}

void UI_WebSocketClientServer::SetHandlers(Poco::Net::Socket &Socket, bool Add) {
    auto Apply = [&](const Poco::AbstractObserver &Observer) {
        if (Add)
            Reactor_.addEventHandler(Socket, Observer);
        else
            Reactor_.removeEventHandler(Socket, Observer);
    };
    using Self = UI_WebSocketClientServer;
    Apply(Poco::NObserver<Self, Poco::Net::ReadableNotification>(*this, &Self::OnSocketReadable));
    Apply(Poco::NObserver<Self, Poco::Net::ShutdownNotification>(*this, &Self::OnSocketShutdown));
    Apply(Poco::NObserver<Self, Poco::Net::ErrorNotification>(*this, &Self::OnSocketError));
}

// The handlers go at the first end, so a client is queued for the cleaner once.
// Called on the reactor thread only.
void UI_WebSocketClientServer::EndConnection(ClientList::iterator Client) {
    auto &Info = *Client->second;
    if (!Info.SocketRegistered_)
        return;
    Info.SocketRegistered_ = false;
    SetHandlers(*Info.WS_, false);
    ToBeRemoved_.push_back(Client);
}

// Log lines are written, and tokens checked, only once LocalMutex_ is released:
// every thread that logs takes that lock to hand its record to the clients.
void UI_WebSocketClientServer::OnSocketReadable(
    const Poco::AutoPtr<Poco::Net::ReadableNotification> &Notification) {
    FrameOutcome Outcome;
    {
        std::lock_guard G(LocalMutex_);
        auto Client = FindWSClient(Notification->socket().impl()->sockfd());
        if (Client == Clients_.end())
            return;
        try {
            ReadFrame(Client, Outcome);
        } catch (...) {
            Outcome.CheckToken = false;
            EndConnection(Client);
        }
    }
    if (Outcome.CheckToken) {
        SecurityObjects::UserInfoAndPolicy UserInfo;
        bool Expired = false, Contacted = false, Valid = false;
        try {
            Valid = AuthClient()->IsAuthorized(Outcome.Token, UserInfo, Outcome.TID, Expired, Contacted, false);
        } catch (...) {
        }
        Outcome.LogLine = FinishAuthentication(Outcome, Valid, UserInfo);
    }
    if (!Outcome.LogLine.empty())
        Logger().debug(Outcome.LogLine);
}

void UI_WebSocketClientServer::ReadFrame(ClientList::iterator Client, FrameOutcome &Outcome) {
    auto &Info = *Client->second;
    Poco::Buffer<char> Frame(0);
    int Flags = 0;
    int N = Info.WS_->receiveFrame(Frame, Flags);
    // No bytes and no frame header: the peer closed the connection. An empty
    // frame still carries its opcode and is handled by it.
    if (N == 0 && Flags == 0) {
        Outcome.LogLine = ClosingLine(Info);
        EndConnection(Client);
        return;
    }
    switch (Flags & Poco::Net::WebSocket::FRAME_OP_BITMASK) {
    case Poco::Net::WebSocket::FRAME_OP_PING:
        Info.WS_->sendFrame("", 0, PongFrame);
        break;
    case Poco::Net::WebSocket::FRAME_OP_CLOSE:
        Outcome.LogLine = ClosingLine(Info);
        EndConnection(Client);
        break;
    case Poco::Net::WebSocket::FRAME_OP_TEXT: {
        Frame.append('\0');
        std::string Text(Frame.begin());
        if (Info.Authenticated_) {
            ProcessMessage(Client, Text);
            break;
        }
        auto Pieces = Utils::Split(Text, ':');
        if (Pieces.size() != 2) {
            SendText(*Info.WS_, InvalidTokenReply);
            EndConnection(Client);
            break;
        }
        Outcome.CheckToken = true;
        Outcome.Token = Pieces[1];
        Outcome.TID = TID_;
        Outcome.Client = Client->second;
        break;
    }
    default:
        break;
    }
}

std::string UI_WebSocketClientServer::FinishAuthentication(const FrameOutcome &Outcome, bool Valid,
                                                           const SecurityObjects::UserInfoAndPolicy &UserInfo) {
    std::lock_guard G(LocalMutex_);
    // The table may have been emptied (Stop) while the token was checked.
    auto Client = FindWSClient(Outcome.Client->WS_->impl()->sockfd());
    if (Client == Clients_.end() || Client->second != Outcome.Client || !Outcome.Client->SocketRegistered_)
        return "";
    auto &Info = *Client->second;
    try {
        if (!Valid) {
            SendText(*Info.WS_, InvalidTokenReply);
            EndConnection(Client);
            return "";
        }
        Info.Authenticated_ = true;
        Info.UserInfo_ = UserInfo;
        Info.UserName_ = UserInfo.userinfo.email;
        Poco::JSON::Object Welcome(NotificationTypesJSON_);
        Welcome.set("success", "Welcome! Bienvenue! Bienvenidos!");
        std::ostringstream OS;
        Welcome.stringify(OS);
        SendText(*Info.WS_, OS.str());
        return fmt::format("START({}): {} UI Client is starting WS connection.", Info.Id_, Info.UserName_);
    } catch (...) {
        EndConnection(Client);
        return "";
    }
}

void UI_WebSocketClientServer::ProcessMessage(ClientList::iterator Client, const std::string &Text) {
    auto &Info = *Client->second;
    Poco::JSON::Parser Parser;
    auto Msg = Parser.parse(Text).extract<Poco::JSON::Object::Ptr>();
    if (auto Drop = Msg->getArray("drop-notifications"); !Drop.isNull()) {
        Info.Filter_.clear();
        for (const auto &Id : *Drop)
            Info.Filter_.push_back(Id.convert<uint64_t>());
        std::sort(Info.Filter_.begin(), Info.Filter_.end());
        return;
    }
    std::string Answer;
    bool Done = false;
    if (Processor_ != nullptr)
        Processor_->Processor(Msg, Answer, Done);
    SendText(*Info.WS_, Answer.empty() ? std::string("{}") : Answer);
    if (Done)
        EndConnection(Client);
}

void UI_WebSocketClientServer::OnSocketShutdown(
    const Poco::AutoPtr<Poco::Net::ShutdownNotification> &Notification) {
    try {
        std::lock_guard G(LocalMutex_);
        if (auto Client = FindWSClient(Notification->socket().impl()->sockfd()); Client != Clients_.end())
            EndConnection(Client);
    } catch (...) {
    }
}

void UI_WebSocketClientServer::OnSocketError(const Poco::AutoPtr<Poco::Net::ErrorNotification> &Notification) {
    std::lock_guard G(LocalMutex_);
    if (auto Client = FindWSClient(Notification->socket().impl()->sockfd()); Client != Clients_.end())
        EndConnection(Client);
}

void UI_WebSocketClientServer::RegisterNotifications(const NotificationTypeIdVec &Notifications) {
    NotificationTypes_.insert(NotificationTypes_.end(), Notifications.begin(), Notifications.end());
    SortNotifications();
}

void UI_WebSocketClientServer::SortNotifications() {
    std::sort(NotificationTypes_.begin(), NotificationTypes_.end(),
              [](const NotificationEntry &A, const NotificationEntry &B) { return A.id < B.id; });
    Poco::JSON::Array Types;
    for (const auto &E : NotificationTypes_) {
        Poco::JSON::Object O;
        O.set("helper", E.helper);
        O.set("id", E.id);
        Types.add(O);
    }
    NotificationTypesJSON_.clear();
    NotificationTypesJSON_.set("notificationTypes", Types);
}

bool UI_WebSocketClientServer::IsFiltered(uint64_t Id, const UI_WebSocketClientInfo &Client) const {
    return std::binary_search(Client.Filter_.begin(), Client.Filter_.end(), Id);
}

void UI_WebSocketClientServer::SendToAll(uint64_t Id, const std::string &Payload) {
    std::lock_guard G(LocalMutex_);
    for (auto &[Fd, Client] : Clients_) {
        if (!Client->Authenticated_ || IsFiltered(Id, *Client))
            continue;
        try {
            SendText(*Client->WS_, Payload);
        } catch (...) {
        }
    }
}

bool UI_WebSocketClientServer::SendToUser(const std::string &UserName, uint64_t Id, const std::string &Payload) {
    std::lock_guard G(LocalMutex_);
    for (auto &[Fd, Client] : Clients_) {
        if (Client->UserName_ != UserName)
            continue;
        if (!Client->Authenticated_ || IsFiltered(Id, *Client))
            return false;
        return SendText(*Client->WS_, Payload);
    }
    return false;
}

} // namespace Tarvelo
