/*
 * Runs one application per test process and drives its UI websocket server from both ends. An HTTP
 * server on loopback upgrades each request and passes the socket to the UI server, while UiClient
 * connects to that port and reads raw frames back. The shared world is built in a fixed order:
 * application, fake security service, upgrade server, join event, UI server. A holding security
 * service can later take the fake's place through the same leave and join events, and must put it
 * back when it ends.
 */
#include "UiWsTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "Poco/JSON/Parser.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerResponse.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/ServerSocket.h"

#include "InProcessApp.h"
#include "TestSupport.h"
#include "framework/MicroService.h"
#include "framework/MicroServiceFuncs.h"
#include "framework/UI_WebSocketClientServer.h"

namespace uiwstest {

namespace {

// Atomic because the HTTP server may run handlers on several threads at once; the first connection
// gets 1.
std::atomic_uint64_t UpgradeTID{0};

class UpgradeHandler : public Poco::Net::HTTPRequestHandler {
  public:
    void handleRequest(Poco::Net::HTTPServerRequest &Request, Poco::Net::HTTPServerResponse &Response) override {
        try {
            // This constructor performs the handshake and throws when the request is no websocket
            // upgrade, which leads to the 400 below.
            Poco::Net::WebSocket WS(Request, Response);
            Tarvelo::UI_WebSocketClientServer()->NewClient(WS, Tarvelo::MicroServiceCreateUUID(), "",
                                                           ++UpgradeTID);
        } catch (const Poco::Exception &) {
            Response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
            Response.send();
        }
    }
};

class UpgradeFactory : public Poco::Net::HTTPRequestHandlerFactory {
  public:
    Poco::Net::HTTPRequestHandler *createRequestHandler(const Poco::Net::HTTPServerRequest &) override {
        return new UpgradeHandler;
    }
};

} // namespace

UpgradeServer::UpgradeServer() {
    // Port 0 lets the system pick a free port, so the real number has to be read back from the
    // bound socket.
    Poco::Net::ServerSocket Socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    Port_ = Socket.address().port();
    Server_ =
        std::make_unique<Poco::Net::HTTPServer>(new UpgradeFactory, Socket, new Poco::Net::HTTPServerParams);
    Server_->start();
}

UpgradeServer::~UpgradeServer() { Server_->stopAll(true); }

void AnnounceSecurityPeer(const std::string &Event, const std::string &EndPoint, const std::string &Key,
                          uint64_t Id) {
    Tarvelo::MicroService::instance().BusMessageReceived(
        "", zutest::ServiceEventMessage(Event, "zusec", EndPoint, Key, Id));
}

void StartUiServer() {
    auto *Server = Tarvelo::UI_WebSocketClientServer();
    Server->initialize(Tarvelo::MicroService::instance());
    Server->Start();
}

World::World()
    : Security([] {
          // Members are initialised in declaration order, so this lambda runs before anything else
          // in World: the application has to exist before its public endpoint can be read.
          zutest::InProcessApp();
          return zutest::FakeSecurityService::Options{Tarvelo::MicroServicePublicEndPoint()};
      }()) {
    // The peer is registered before any test can learn the upgrade port, so the first token check
    // already finds it.
    Tarvelo::MicroService::instance().BusMessageReceived("", Security.EventMessage("join"));
    StartUiServer();
}

World &TheWorld() {
    static World W;
    return W;
}

HeldSecurityService::HeldSecurityService()
    : ReleasedFuture_(Released_.get_future().share()),
      Server_([this](const zutest::LoopbackHttpServer::Request &) {
          // Only the first request may fulfil the promise, since a second set_value would throw.
          std::call_once(ArrivedOnce_, [this] { Arrived_.set_value(); });
          // The limit keeps a handler from blocking forever if Release is not called; after 30 s
          // the refusal goes out anyway.
          ReleasedFuture_.wait_for(std::chrono::seconds(30));
          return zutest::LoopbackHttpServer::Reply{403, "{}"};
      }) {
    const auto &Fake = TheWorld().Security;
    AnnounceSecurityPeer("leave", Fake.EndPoint(), zutest::FakeSecurityService::AccessKey, 7001);
    AnnounceSecurityPeer("join", Server_.EndPoint(), Key, Id);
}

HeldSecurityService::~HeldSecurityService() {
    // Released first, so that no handler is still waiting on members that are about to be
    // destroyed.
    Release();
    const auto &Fake = TheWorld().Security;
    AnnounceSecurityPeer("leave", Server_.EndPoint(), Key, Id);
    AnnounceSecurityPeer("join", Fake.EndPoint(), zutest::FakeSecurityService::AccessKey, 7001);
}

// May be called once per object: a promise gives out its future a single time and throws on the
// second request.
bool HeldSecurityService::WaitForCheck() {
    return Arrived_.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

void HeldSecurityService::Release() {
    std::call_once(ReleasedOnce_, [this] { Released_.set_value(); });
}

UiClient::UiClient(int Port) : Session_("127.0.0.1", static_cast<Poco::UInt16>(Port)) {
    Poco::Net::HTTPRequest Request(Poco::Net::HTTPRequest::HTTP_GET, "/api/v1/ws",
                                   Poco::Net::HTTPRequest::HTTP_1_1);
    Poco::Net::HTTPResponse Response;
    WS_ = std::make_unique<Poco::Net::WebSocket>(Session_, Request, Response);
    WS_->setReceiveTimeout(Poco::Timespan(15, 0));
}

void UiClient::SendFrame(const std::string &Payload, int Flags) {
    WS_->sendFrame(Payload.data(), static_cast<int>(Payload.size()), Flags);
}

void UiClient::SendText(const std::string &Text) {
    SendFrame(Text, Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_TEXT);
}

Frame UiClient::Receive() {
    Frame F;
    // The library appends the payload to the buffer, so it has to start empty for the data to
    // begin at its front.
    Poco::Buffer<char> Buffer(0);
    try {
        int N = WS_->receiveFrame(Buffer, F.Flags);
        // A negative count would turn into a huge size_t, hence the lower bound of 0.
        F.Data.assign(Buffer.begin(), static_cast<size_t>(std::max(N, 0)));
    } catch (const Poco::Net::ConnectionResetException &) {
        F = {};
    }
    return F;
}

// Takes the next frame as the reply whatever it is, so it suits a connection on which nothing else
// is pending; a closed connection gives an empty string.
std::string UiClient::Authenticate(const std::string &Token) {
    SendText("token:" + Token);
    return Receive().Data;
}

std::vector<Frame> UiClient::Sync() {
    SendFrame("sync", Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_PING);
    std::vector<Frame> Before;
    for (;;) {
        auto F = Receive();
        // A connection that ends also stops the loop, so the result alone does not tell a pong
        // from a close.
        if (F.Opcode() == Poco::Net::WebSocket::FRAME_OP_PONG || F.Closed())
            return Before;
        Before.push_back(F);
    }
}

Frame UiClient::AwaitLogNotification(const std::string &Msg, std::vector<Frame> *Seen) {
    for (;;) {
        auto F = Receive();
        if (F.Closed())
            return F;
        auto Envelope = AsNotification(F);
        // Frames skipped here are lost to the caller; they are not added to Seen either.
        if (Envelope.isNull())
            continue;
        if (Seen != nullptr)
            Seen->push_back(F);
        if (MessageOf(Envelope) == Msg)
            return F;
    }
}

std::vector<Frame> UiClient::ReadUntilClosed() {
    std::vector<Frame> Before;
    for (;;) {
        auto F = Receive();
        if (F.Closed())
            return Before;
        Before.push_back(F);
    }
}

Poco::JSON::Object::Ptr AsNotification(const Frame &F) {
    if (F.Opcode() != Poco::Net::WebSocket::FRAME_OP_TEXT)
        return nullptr;
    // Text that is not JSON fails in parse and an array such as [1,2] fails in extract; both raise
    // a Poco exception and give null.
    try {
        auto O = Poco::JSON::Parser().parse(F.Data).extract<Poco::JSON::Object::Ptr>();
        return O->has("notification") ? O : nullptr;
    } catch (const Poco::Exception &) {
        return nullptr;
    }
}

std::string MessageOf(const Poco::JSON::Object::Ptr &Envelope) {
    return Envelope->getObject("notification")->getObject("content")->getValue<std::string>("msg");
}

std::vector<std::string> LogMessages(const std::vector<Frame> &Frames) {
    std::vector<std::string> R;
    for (const auto &F : Frames)
        if (auto E = AsNotification(F); !E.isNull())
            R.push_back(MessageOf(E));
    return R;
}

size_t ThreadCount() { return zutest::ThreadNames(getpid()).size(); }

std::vector<std::string> ServerThreadNames() {
    std::vector<std::string> Names;
    for (auto &Name : zutest::ThreadNames(getpid()))
        if (Name.rfind("ws:ui-", 0) == 0)
            Names.push_back(Name);
    std::sort(Names.begin(), Names.end());
    return Names;
}

// Names must be sorted and hold duplicates as often as they occur, because the vectors are
// compared element by element.
bool WaitForServerThreadNames(const std::vector<std::string> &Names) {
    return zutest::Eventually([&] { return ServerThreadNames() == Names; }, std::chrono::seconds(10));
}

bool WaitUntilNobodyConnected() {
    return zutest::Eventually([] { return !Tarvelo::UI_WebSocketClientServer()->IsAnyoneConnected(); },
                              std::chrono::seconds(10));
}

} // namespace uiwstest
