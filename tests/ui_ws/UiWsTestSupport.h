#pragma once

// Shared set-up of the UI websocket server tests: the in-process application with
// the fake security service registered, a small HTTP server whose handler upgrades
// and hands the connection to the UI server (as "/api/v1/ws" does), and a
// websocket client on loopback.

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Poco/JSON/Object.h"
#include "Poco/Net/HTTPClientSession.h"
#include "Poco/Net/HTTPServer.h"
#include "Poco/Net/WebSocket.h"

#include "FakeSecurityService.h"
#include "LoopbackHttpServer.h"

namespace uiwstest {

// Upgrades every request to a websocket and registers it with the UI server.
class UpgradeServer {
  public:
    UpgradeServer();
    ~UpgradeServer();
    UpgradeServer(const UpgradeServer &) = delete;
    UpgradeServer &operator=(const UpgradeServer &) = delete;

    [[nodiscard]] int Port() const { return Port_; }

  private:
    int Port_ = 0;
    std::unique_ptr<Poco::Net::HTTPServer> Server_;
};

// Initialises and starts the UI server as the application would if the server
// were in its subsystem list (its logger exists only after initialize).
void StartUiServer();

// The application, the fake security service as the registered "zusec" peer, and
// the upgrade server; built on first use, once per process.
struct World {
    zutest::FakeSecurityService Security;
    UpgradeServer Upgrade;

    World();
};
World &TheWorld();
// Sends the service event ("join", "leave") of a "zusec" peer to the application.
void AnnounceSecurityPeer(const std::string &Event, const std::string &EndPoint, const std::string &Key,
                          uint64_t Id);

// A security service that holds every token check until released and then
// refuses it. While it lives it is the registered "zusec" peer in place of the
// fake of TheWorld().
class HeldSecurityService {
  public:
    HeldSecurityService();
    ~HeldSecurityService();
    HeldSecurityService(const HeldSecurityService &) = delete;
    HeldSecurityService &operator=(const HeldSecurityService &) = delete;

    // True once a check is being held; false after 10 s.
    bool WaitForCheck();
    void Release();

  private:
    static inline const std::string Key{"held-security-access-key"};
    static constexpr uint64_t Id = 7002;
    std::promise<void> Arrived_, Released_;
    std::shared_future<void> ReleasedFuture_;
    std::once_flag ArrivedOnce_, ReleasedOnce_;
    zutest::LoopbackHttpServer Server_; // last: its handler uses the members above
};

struct Frame {
    int Flags = 0;
    std::string Data;

    [[nodiscard]] int Opcode() const { return Flags & Poco::Net::WebSocket::FRAME_OP_BITMASK; }
    // The server closed the connection: no frame, no bytes.
    [[nodiscard]] bool Closed() const { return Flags == 0 && Data.empty(); }
};

class UiClient {
  public:
    explicit UiClient(int Port);

    void SendText(const std::string &Text);
    void SendFrame(const std::string &Payload, int Flags);
    // The next frame; a reset connection counts as closed. Raises on time-out.
    Frame Receive();
    // Sends "token:" + Token and returns the reply.
    std::string Authenticate(const std::string &Token);
    // Sends a ping and returns the frames that arrived before its pong. Frames the
    // server sent before it read the ping all come first.
    std::vector<Frame> Sync();
    // Reads frames until the log notification whose message is Msg and returns it
    // (closed when the connection ends first); every notification read on the way,
    // that one included, is appended to Seen.
    Frame AwaitLogNotification(const std::string &Msg, std::vector<Frame> *Seen = nullptr);
    // Reads until the server closes the connection; returns the frames before it.
    std::vector<Frame> ReadUntilClosed();
    // Closes the TCP connection without a close frame.
    void Drop() { WS_->close(); }

  private:
    Poco::Net::HTTPClientSession Session_;
    std::unique_ptr<Poco::Net::WebSocket> WS_;
};

// The parsed envelope of a notification frame, or null for any other frame.
Poco::JSON::Object::Ptr AsNotification(const Frame &F);
// The "msg" of a log notification's content.
std::string MessageOf(const Poco::JSON::Object::Ptr &Envelope);
// Texts of the frames that are log notifications.
std::vector<std::string> LogMessages(const std::vector<Frame> &Frames);

// The number of threads of this process.
size_t ThreadCount();
// The names of this process's threads that begin with "ws:ui-", sorted.
std::vector<std::string> ServerThreadNames();
// Waits until ServerThreadNames() gives Names; false after 10 s.
bool WaitForServerThreadNames(const std::vector<std::string> &Names);

// Waits until no client is registered with the UI server; false after 10 s.
bool WaitUntilNobodyConnected();

inline const std::string WelcomeWithLogType{
    R"({"notificationTypes":[{"helper":"log","id":1}],"success":"Welcome! Bienvenue! Bienvenidos!"})"};
inline const std::string InvalidTokenReply{R"({"error":"Invalid token. Closing connection."})"};

} // namespace uiwstest
