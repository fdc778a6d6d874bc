#include "framework/ALBserver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "Poco/DateTimeFormat.h"
#include "Poco/DateTimeFormatter.h"
#include "Poco/Exception.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/String.h"
#include "Poco/Timestamp.h"

#include "framework/ConfigurationException.h"
#include "framework/HttpFraming.h"
#include "framework/MicroServiceFuncs.h"
#include "framework/RequestBody.h"
#include "framework/RequestTimeouts.h"
#include "framework/utils.h"

namespace Tarvelo {

namespace {

const std::string Alive{"process Alive and kicking!"};

constexpr std::size_t ReadChunk = 16384;
// Request bytes a connection holds: a whole head and one read behind it.
constexpr std::size_t MaxBuffered = HttpFraming::MaxHeadBytes + ReadChunk;
// Replies a connection may have waiting for its client before it reads no further request.
constexpr std::size_t MaxPendingReply = 16384;
// What a closing connection still reads of what the client sends: at most this long, and
// until it has been quiet this long.
constexpr Poco::Timestamp::TimeDiff LingerTime = 2000000;
constexpr Poco::Timestamp::TimeDiff LingerQuiet = 250000;
// What the framing of one chunk (its size line and CRLF) may add to the body deadline, in
// bytes: padding in chunk extensions must not buy time.
constexpr uint64_t ChunkFramingAllowance = 32;
// How long accepting rests when the process is out of descriptors.
constexpr Poco::Timestamp::TimeDiff AcceptRest = 100000;

const Poco::Timestamp Never(Poco::Timestamp::TIMEVAL_MAX);

// Appends as std::string does, but lets the buffer grow no larger than Bound while its
// content stays within it: what a connection buffers is bounded by its memory too.
void Append(std::string &To, std::string_view Bytes, std::size_t Bound) {
    if (To.size() + Bytes.size() > To.capacity())
        To.reserve(std::max(To.size() + Bytes.size(), std::min(Bound, 2 * To.capacity())));
    To.append(Bytes);
}

std::string Date() {
    return Poco::DateTimeFormatter::format(Poco::Timestamp(), Poco::DateTimeFormat::HTTP_FORMAT);
}

// A refusal with an empty body that ends the connection; one made while a request was
// served carries that request's version and the date.
std::string Refusal(int Status, bool Http11 = true, bool Dated = false) {
    return fmt::format(
        "HTTP/1.{} {} {}\r\n{}Connection: Close\r\nContent-Length: 0\r\n\r\n", Http11 ? 1 : 0, Status,
        Poco::Net::HTTPResponse::getReasonForStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(Status)),
        Dated ? "Date: " + Date() + "\r\n" : std::string());
}

// Chunks for an HTTP/1.1 client that keeps its connection; a length otherwise.
std::string Answer(bool Http11, bool KeepAlive, bool WithBody) {
    const bool Chunks = Http11 && KeepAlive;
    std::string Text =
        fmt::format("HTTP/1.{} 200 OK\r\nDate: {}\r\nConnection: {}\r\n{}\r\nContent-Type: text/html\r\n\r\n",
                    Http11 ? 1 : 0, Date(), KeepAlive ? "keep-alive" : "close",
                    Chunks ? "Transfer-Encoding: chunked" : fmt::format("Content-Length: {}", Alive.size()));
    if (WithBody)
        Text += Chunks ? fmt::format("{:X}\r\n{}\r\n0\r\n\r\n", Alive.size(), Alive) : Alive;
    return Text;
}

// What a request asks of its connection, read from its canonical head (single spaces in
// the request line, one "name: value" per line, values trimmed).
struct Asked {
    std::string_view Method, Target;
    bool Http11 = true;
    bool KeepAlive = true;
    bool Continue = false;
};

Asked Read(std::string_view Canonical) {
    Asked A;
    const auto LineEnd = Canonical.find("\r\n");
    const auto Line = Canonical.substr(0, LineEnd);
    const auto Sp1 = Line.find(' '), Sp2 = Line.rfind(' ');
    A.Method = Line.substr(0, Sp1);
    A.Target = Line.substr(Sp1 + 1, Sp2 - Sp1 - 1);
    A.Http11 = Line.substr(Sp2 + 1) == "HTTP/1.1";
    bool Close = false, Keep = false, ExpectSeen = false;
    for (auto Pos = LineEnd + 2; Pos < Canonical.size();) {
        const auto End = Canonical.find("\r\n", Pos);
        const auto Field = Canonical.substr(Pos, End - Pos);
        Pos = End + 2;
        const auto Colon = Field.find(':');
        if (Colon == std::string_view::npos)
            continue;
        const std::string Name(Field.substr(0, Colon));
        const auto Value = Field.substr(Colon + 2);
        if (Poco::icompare(Name, "Expect") == 0 && !ExpectSeen) {
            ExpectSeen = true;
            A.Continue = Poco::icompare(std::string(Value), "100-continue") == 0;
        } else if (Poco::icompare(Name, "Connection") == 0) {
            for (const auto &Option : Utils::Split(std::string(Value), ',')) {
                const auto Token = Poco::trim(Option);
                Close = Close || Poco::icompare(Token, "close") == 0;
                Keep = Keep || Poco::icompare(Token, "keep-alive") == 0;
            }
        }
    }
    // RFC 9112 section 9.3: "close" ends an HTTP/1.1 connection; an HTTP/1.0 one persists
    // only when asked to.
    A.KeepAlive = !Close && (A.Http11 || Keep);
    return A;
}

} // namespace

// Every connection of the health check, served by one thread: epoll over non-blocking
// sockets, each request head and body read by the strict framing (HttpFraming) as it
// arrives. Each connection has one deadline for what it waits for (its head, from the
// accept or from its first byte on a kept connection; its body, which moves on with the
// data; the keep-alive wait; a lingering close) and one for a reply it does not take.
class ALBConnections {
  public:
    ALBConnections(int Listener, Poco::Logger &Log) : Listener_(Listener), Log_(Log) {
        Epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        Wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (Epoll_ < 0 || Wake_ < 0 || !Watch(Listener_, EPOLLIN, EPOLL_CTL_ADD) ||
            !Watch(Wake_, EPOLLIN, EPOLL_CTL_ADD)) {
            const int Error = errno;
            Release();
            throw Poco::SystemException(fmt::format("health check event loop: {}", std::strerror(Error)));
        }
    }
    ~ALBConnections() { Release(); }
    ALBConnections(const ALBConnections &) = delete;
    ALBConnections &operator=(const ALBConnections &) = delete;

    // Serves until Stop; every connection is closed when it returns.
    void Run();
    // Ends Run from any thread.
    void Stop() {
        Stopping_ = true;
        const uint64_t One = 1;
        [[maybe_unused]] const auto N = ::write(Wake_, &One, sizeof One);
    }

  private:
    enum class State {
        Head,    // reading a request head
        Idle,    // kept, waiting for the next request
        Body,    // reading and dropping a request body
        Closing, // writing its last reply
        Linger   // sending side shut down, reading and dropping what still comes
    };

    struct Connection {
        int Fd = -1;
        std::string Peer;
        RequestTimeouts::Settings Limits;
        State St = State::Head;
        Poco::Timestamp Deadline; // of what it waits for; not while Closing or Paused
        Poco::Timestamp Since;    // when its request, or its wait for one, began
        bool Paused = false;      // replies wait for the client: no further request is read
        bool PeerEnded = false;
        bool LingerAfter = true; // while Closing: linger once the reply is out, or close
        uint32_t Events = 0;
        std::string In;
        std::size_t Scanned = 0;
        std::string Out;
        std::size_t OutPos = 0;
        Poco::Timestamp LastSent;
        Poco::Timestamp LingerEnd;
        // The request whose body is read.
        HttpFraming::Body Framing = HttpFraming::Body::None;
        HttpFraming::ChunkedDecoder Decoder;
        uint64_t Left = 0, Taken = 0, Received = 0, MaxBody = 0;
        Poco::Timestamp HeadDone;
        bool Http11 = true, KeepAlive = true, HeadOnly = false;

        [[nodiscard]] bool Pending() const { return OutPos < Out.size(); }
        [[nodiscard]] Poco::Timestamp Due() const {
            Poco::Timestamp D = Pending() ? LastSent + Limits.Send.totalMicroseconds() : Never;
            return St == State::Closing || Paused ? D : std::min(D, Deadline);
        }
    };

    int Listener_, Epoll_ = -1, Wake_ = -1;
    Poco::Logger &Log_;
    std::atomic_bool Stopping_{false};
    std::unordered_map<int, Connection> Connections_;
    Poco::Timestamp NextDue_ = Never;
    Poco::Timestamp AcceptResumes_ = Never;
    HttpFraming::HeadRules Rules_ = [] {
        // Load balancers probe with HTTP/1.1 without a "Host"; every other framing rule holds.
        HttpFraming::HeadRules R;
        R.HostRequired = false;
        return R;
    }();
    inline static std::atomic_uint64_t req_id_{1};

    void Release() {
        for (auto &[Fd, C] : Connections_)
            ::close(Fd);
        Connections_.clear();
        if (Epoll_ >= 0)
            ::close(Epoll_);
        if (Wake_ >= 0)
            ::close(Wake_);
        Epoll_ = Wake_ = -1;
    }

    bool Watch(int Fd, uint32_t Events, int Op) {
        epoll_event E{};
        E.events = Events;
        E.data.fd = Fd;
        return ::epoll_ctl(Epoll_, Op, Fd, &E) == 0;
    }

    void Accept();
    void EvictLongestWaiting();
    void Close(int Fd) {
        ::close(Fd);
        Connections_.erase(Fd);
    }
    // Reads, serves and writes what it can; false when the connection is to be closed now.
    bool Step(Connection &C, bool Readable);
    bool Advance(Connection &C, bool Readable);
    bool Receive(Connection &C);
    void Take(Connection &C, const char *Bytes, std::size_t N);
    void Process(Connection &C);
    void Serve(Connection &C, const HttpFraming::RequestHead &Head);
    void ReadBody(Connection &C);
    void Answered(Connection &C);
    void NextRequest(Connection &C);
    void EndWith(Connection &C, const std::string &Reply, bool Linger);
    void Send(Connection &C, const std::string &Text) {
        if (!C.Pending())
            C.LastSent = Poco::Timestamp();
        Append(C.Out, Text, MaxPendingReply + 1024);
    }
    bool Flush(Connection &C);
    // What the connection waits for has passed; false when it is to be closed now.
    bool Expired(Connection &C, const Poco::Timestamp &Now);
    void Sweep();
    void Update(Connection &C);
};

void ALBConnections::Run() {
    Utils::SetThreadName("alb-request");
    epoll_event Events[64];
    while (!Stopping_) {
        const auto Left =
            NextDue_ == Never ? -1 : std::max<Poco::Timestamp::TimeDiff>(NextDue_ - Poco::Timestamp(), 0);
        const int Wait =
            Left < 0 ? -1 : static_cast<int>(std::min<Poco::Timestamp::TimeDiff>((Left + 999) / 1000, 60000));
        const int N = ::epoll_wait(Epoll_, Events, 64, Wait);
        if (N < 0 && errno != EINTR)
            break;
        for (int I = 0; I < N && !Stopping_; ++I) {
            const int Fd = Events[I].data.fd;
            if (Fd == Listener_) {
                try {
                    Accept();
                } catch (const std::exception &) {
                    // A connection that could not be set up is dropped; the others go on.
                }
                continue;
            }
            const auto It = Connections_.find(Fd);
            if (Fd == Wake_ || It == Connections_.end())
                continue;
            auto &C = It->second;
            const auto Ready = Events[I].events;
            // A connection that failed or is shut both ways is read and written once more.
            if (!Step(C, (Ready & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) || (Ready & (EPOLLHUP | EPOLLERR)) != 0)
                Close(Fd);
            else
                Update(C);
        }
        if (Poco::Timestamp() >= NextDue_)
            Sweep();
    }
    Release();
}

void ALBConnections::Accept() {
    for (int I = 0; I < 64; ++I) {
        sockaddr_storage Address{};
        socklen_t Length = sizeof Address;
        const int Fd = ::accept4(Listener_, reinterpret_cast<sockaddr *>(&Address), &Length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (Fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: rest, rather than be woken for the same connection again.
                Watch(Listener_, 0, EPOLL_CTL_MOD);
                AcceptResumes_ = Poco::Timestamp() + AcceptRest;
                NextDue_ = std::min(NextDue_, AcceptResumes_);
            }
            return;
        }
        std::string Peer;
        try {
            Peer = Poco::Net::SocketAddress(reinterpret_cast<const sockaddr *>(&Address), Length).toString();
        } catch (const std::exception &) {
        }
        if (Connections_.size() >= ALBHealthCheckServer::MaxConnections)
            EvictLongestWaiting();
        const int One = 1;
        ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
        if (!Watch(Fd, EPOLLIN, EPOLL_CTL_ADD)) {
            ::close(Fd);
            continue;
        }
        auto &C = Connections_[Fd];
        C.Fd = Fd;
        C.Events = EPOLLIN;
        C.Peer = std::move(Peer);
        // As read when the connection starts: a reload of a REST server sets them anew.
        C.Limits = RequestTimeouts::Current();
        C.Since = Poco::Timestamp();
        C.Deadline = C.Since + C.Limits.Head.totalMicroseconds();
        NextDue_ = std::min(NextDue_, C.Deadline);
    }
}

void ALBConnections::EvictLongestWaiting() {
    const auto Oldest =
        std::min_element(Connections_.begin(), Connections_.end(),
                         [](const auto &A, const auto &B) { return A.second.Since < B.second.Since; });
    if (Oldest != Connections_.end())
        Close(Oldest->first);
}

bool ALBConnections::Step(Connection &C, bool Readable) {
    // A failure serving one connection (out of memory, say) ends that connection only.
    try {
        return Advance(C, Readable);
    } catch (const std::exception &E) {
        try {
            Log_.error(fmt::format("Health check connection from {}: {}", C.Peer, E.what()));
        } catch (...) {
        }
        return false;
    }
}

bool ALBConnections::Advance(Connection &C, bool Readable) {
    if (Readable && !Receive(C))
        return false;
    for (;;) {
        Process(C);
        if (!Flush(C))
            return false;
        if (C.St == State::Closing && !C.Pending()) {
            if (!C.LingerAfter || C.PeerEnded)
                return false;
            // The client may still be sending: a close now would answer it with a reset,
            // which can destroy the reply before it is read.
            ::shutdown(C.Fd, SHUT_WR);
            C.St = State::Linger;
            C.LingerEnd = Poco::Timestamp() + LingerTime;
            C.Deadline = std::min(C.LingerEnd, Poco::Timestamp() + LingerQuiet);
        }
        if (C.St == State::Linger && C.PeerEnded)
            return false;
        if (!C.Paused || C.Out.size() - C.OutPos >= MaxPendingReply)
            return true;
        C.Paused = false;
        NextRequest(C);
    }
}

bool ALBConnections::Receive(Connection &C) {
    char Buffer[ReadChunk];
    while (!C.PeerEnded) {
        const bool Dropping = C.St == State::Closing || C.St == State::Linger;
        const auto Room = Dropping ? sizeof Buffer : std::min(sizeof Buffer, MaxBuffered - C.In.size());
        if (Room == 0)
            return true;
        const auto N = ::recv(C.Fd, Buffer, Room, MSG_DONTWAIT);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (N == 0) {
            C.PeerEnded = true;
            return true;
        }
        if (Dropping) {
            if (C.St == State::Linger)
                C.Deadline = std::min(C.LingerEnd, Poco::Timestamp() + LingerQuiet);
        } else {
            Take(C, Buffer, static_cast<std::size_t>(N));
        }
        if (static_cast<std::size_t>(N) < Room)
            return true;
    }
    return true;
}

void ALBConnections::Take(Connection &C, const char *Bytes, std::size_t N) {
    Append(C.In, std::string_view(Bytes, N), MaxBuffered);
    if (C.St == State::Idle) {
        // The head time starts when the request does.
        C.St = State::Head;
        C.Since = Poco::Timestamp();
        C.Deadline = C.Since + C.Limits.Head.totalMicroseconds();
    }
}

void ALBConnections::Process(Connection &C) {
    for (;;) {
        switch (C.St) {
        case State::Idle:
            if (C.PeerEnded)
                EndWith(C, "", false);
            return;
        case State::Head: {
            if (C.Paused)
                return;
            try {
                const auto End = HttpFraming::HeadEnd(C.In, C.Scanned);
                if (End == std::string::npos) {
                    // A client that ends its connection with a head unfinished gets no reply.
                    if (C.PeerEnded)
                        EndWith(C, "", false);
                    return;
                }
                const auto Head = HttpFraming::ParseHead(std::string_view(C.In).substr(0, End), Rules_);
                C.In.erase(0, End);
                C.Scanned = 0;
                Serve(C, Head);
            } catch (const HttpFraming::FramingError &E) {
                EndWith(C, Refusal(E.Status()), true);
            }
            break;
        }
        case State::Body:
            ReadBody(C);
            if (C.St == State::Body)
                return;
            break;
        case State::Closing:
        case State::Linger:
            C.In.clear();
            return;
        }
    }
}

void ALBConnections::Serve(Connection &C, const HttpFraming::RequestHead &Head) {
    const auto A = Read(Head.Canonical);
    C.Http11 = A.Http11;
    C.KeepAlive = A.KeepAlive;
    // Only the exact target "/" is answered (no query string, no longer path).
    if (A.Target != "/") {
        EndWith(C, Refusal(501), true);
        return;
    }
    const auto Id = req_id_.fetch_add(1);
    if ((Id % 100) == 0) {
        try {
            Log_.debug(fmt::format("ALB-REQUEST({}): ALB Request {}.", C.Peer, Id));
        } catch (...) {
        }
    }
    C.HeadOnly = A.Method == "HEAD";
    C.MaxBody = RequestBody::Limit();
    C.Framing = Head.Framing;
    C.Left = Head.Length;
    C.Taken = C.Received = 0;
    C.Decoder = HttpFraming::ChunkedDecoder();
    C.HeadDone = C.Since = Poco::Timestamp();
    // A body the limit refuses is neither asked for nor read.
    if (C.Framing == HttpFraming::Body::Length && C.Left > C.MaxBody) {
        EndWith(C, Refusal(413, C.Http11, true), true);
        return;
    }
    if (A.Continue && A.Http11)
        Send(C, "HTTP/1.1 100 Continue\r\n\r\n");
    if (C.Framing == HttpFraming::Body::Chunked || C.Left > 0) {
        C.St = State::Body;
        C.Deadline = C.Limits.BodyDeadline(C.HeadDone, 0);
        return;
    }
    Answered(C);
}

// A body is read and dropped before the answer: one that is too long, malformed, cut short
// or too slow ends the connection with the reply it deserves, never with the greeting.
void ALBConnections::ReadBody(Connection &C) {
    if (C.Framing == HttpFraming::Body::Length) {
        const auto Take = static_cast<std::size_t>(std::min<uint64_t>(C.Left, C.In.size()));
        C.In.erase(0, Take);
        C.Left -= Take;
        C.Received += Take;
    } else {
        std::string Data;
        const auto Before = C.In.size();
        try {
            C.Decoder.Feed(C.In, Data);
        } catch (const HttpFraming::FramingError &) {
            EndWith(C, Refusal(400, C.Http11, true), true);
            return;
        }
        // The deadline moves on with the data, and with a little of the framing only where
        // some data or the end came with it.
        const uint64_t Framing = Before - C.In.size() - Data.size();
        if (!Data.empty() || C.Decoder.Done())
            C.Received += Data.size() + std::min(Framing, ChunkFramingAllowance);
        C.Taken += Data.size();
        if (C.Taken > C.MaxBody) {
            EndWith(C, Refusal(413, C.Http11, true), true);
            return;
        }
        C.Left = C.Decoder.Done() ? 0 : 1;
    }
    if (C.Left == 0) {
        Answered(C);
    } else if (C.PeerEnded) {
        try {
            Log_.debug(fmt::format("Request from {}: body ended before its last byte.", C.Peer));
        } catch (...) {
        }
        EndWith(C, Refusal(400, C.Http11, true), false);
    } else {
        C.Deadline = C.Limits.BodyDeadline(C.HeadDone, C.Received);
    }
}

void ALBConnections::Answered(Connection &C) {
    Send(C, Answer(C.Http11, C.KeepAlive, !C.HeadOnly));
    if (C.KeepAlive)
        NextRequest(C);
    else
        EndWith(C, "", true);
}

// Past a full measure of replies the client has not taken, the next request waits for it.
void ALBConnections::NextRequest(Connection &C) {
    C.St = State::Head;
    C.Since = Poco::Timestamp();
    if (C.Out.size() - C.OutPos >= MaxPendingReply) {
        C.Paused = true;
    } else if (!C.In.empty()) {
        C.Deadline = C.Since + C.Limits.Head.totalMicroseconds();
    } else {
        C.St = State::Idle;
        C.Deadline = C.Since + Poco::Timespan(ALBHealthCheckServer::KeepAliveSeconds, 0).totalMicroseconds();
    }
}

void ALBConnections::EndWith(Connection &C, const std::string &Reply, bool Linger) {
    Send(C, Reply);
    C.St = State::Closing;
    C.LingerAfter = Linger;
    C.In.clear();
}

bool ALBConnections::Flush(Connection &C) {
    while (C.Pending()) {
        const auto N =
            ::send(C.Fd, C.Out.data() + C.OutPos, C.Out.size() - C.OutPos, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            // What was written goes, so that what waits is all the buffer holds.
            C.Out.erase(0, C.OutPos);
            C.OutPos = 0;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        C.OutPos += static_cast<std::size_t>(N);
        C.LastSent = Poco::Timestamp();
    }
    C.Out.clear();
    C.OutPos = 0;
    return true;
}

bool ALBConnections::Expired(Connection &C, const Poco::Timestamp &Now) {
    // A reply that the client does not take within the send time ends the connection.
    if (C.Pending() && Now >= C.LastSent + C.Limits.Send.totalMicroseconds())
        return false;
    if (C.St == State::Closing || C.Paused || Now < C.Deadline)
        return true;
    switch (C.St) {
    case State::Head:
        EndWith(C, Refusal(408), true);
        break;
    case State::Body:
        EndWith(C, Refusal(408, C.Http11, true), true);
        break;
    default:
        return false;
    }
    return Step(C, false);
}

void ALBConnections::Sweep() {
    const Poco::Timestamp Now;
    if (Now >= AcceptResumes_) {
        Watch(Listener_, EPOLLIN, EPOLL_CTL_MOD);
        AcceptResumes_ = Never;
    }
    NextDue_ = AcceptResumes_;
    for (auto It = Connections_.begin(); It != Connections_.end();) {
        auto &C = It->second;
        if (C.Due() <= Now && !Expired(C, Now)) {
            ::close(It->first);
            It = Connections_.erase(It);
            continue;
        }
        Update(C);
        ++It;
    }
}

// What the connection is watched for, and when it is next due.
void ALBConnections::Update(Connection &C) {
    const bool Dropping = C.St == State::Closing || C.St == State::Linger;
    uint32_t Events = 0;
    if (!C.PeerEnded && (Dropping || C.In.size() < MaxBuffered))
        Events |= EPOLLIN;
    if (C.Pending())
        Events |= EPOLLOUT;
    if (Events != C.Events && Watch(C.Fd, Events, EPOLL_CTL_MOD))
        C.Events = Events;
    NextDue_ = std::min(NextDue_, C.Due());
}

ALBHealthCheckServer::ALBHealthCheckServer() noexcept
    : SubSystemServer("ALBHealthCheckServer", "ALB-SVR", "alb") {}

ALBHealthCheckServer::~ALBHealthCheckServer() {
    if (Server_)
        Server_->Stop();
    if (Thread_.joinable())
        Thread_.join();
    Socket_.reset();
    Server_.reset();
}

int ALBHealthCheckServer::Start() {
    if (!MicroServiceConfigGetBool("alb.enable", false))
        return 0;

    Logger().information("Starting...");
    Running_ = true;
    Port_ = ConfigGetPort("alb.port", 15015);
    Socket_ = std::make_unique<Poco::Net::ServerSocket>();
    try {
        Utils::BindAndListen(*Socket_, Poco::Net::SocketAddress(static_cast<Poco::UInt16>(Port_)), 64);
    } catch (const Poco::Exception &E) {
        // Named like the REST endpoints' failures, so the operator knows which setting to change.
        throw ConfigurationException(fmt::format("alb.port: {}", E.displayText()));
    }
    // The port bound, which differs from "alb.port" when that is 0 (any free port).
    Port_ = Socket_->address().port();
    Logger().information(fmt::format("Listening on port {}.", Port_));
    Socket_->setBlocking(false);
    Server_ = std::make_unique<ALBConnections>(Socket_->impl()->sockfd(), Logger());
    Thread_ = std::thread([Server = Server_.get()] { Server->Run(); });
    return 0;
}

void ALBHealthCheckServer::Stop() {
    Logger().information("Stopping...");
    if (Running_ && Server_) {
        // Every connection is closed as the loop ends; the port then refuses new ones.
        Server_->Stop();
        if (Thread_.joinable())
            Thread_.join();
        Server_.reset();
        Socket_->close();
    }
    Logger().information("Stopped...");
}

} // namespace Tarvelo
