#include "framework/RequestReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include "Poco/Exception.h"
#include "Poco/Net/HTTPServerRequestImpl.h"
#include "Poco/Net/HTTPServerSession.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/SecureStreamSocket.h"
#include "Poco/String.h"

#include "framework/ConnectionEnd.h"

namespace Tarvelo {

namespace {
constexpr int ChunkSize = 16384;
// What the framing of one chunk (its size line and CRLF) may add to the body deadline, in
// bytes: padding in chunk extensions must not buy time.
constexpr uint64_t ChunkFramingAllowance = 32;

Poco::Timespan Until(const Poco::Timestamp &Deadline) {
    return Poco::Timespan(std::max<Poco::Timestamp::TimeDiff>(Deadline - Poco::Timestamp(), 0));
}

struct FieldView {
    std::string_view Name, Value;
};

bool SameName(std::string_view A, std::string_view B) { return Poco::icompare(A, B) == 0; }

// The library keeps the fields of one name together, in the place of the first of them:
// Fields in the order it holds them.
std::vector<FieldView> InLibraryOrder(HttpFraming::CanonicalReader Strict) {
    std::vector<FieldView> Sent, Ordered;
    for (FieldView F; Strict.Next(F.Name, F.Value);)
        Sent.push_back(F);
    std::vector<bool> Taken(Sent.size());
    for (std::size_t I = 0; I < Sent.size(); ++I) {
        if (Taken[I])
            continue;
        for (std::size_t J = I; J < Sent.size(); ++J) {
            if (!Taken[J] && SameName(Sent[I].Name, Sent[J].Name)) {
                Ordered.push_back(Sent[J]);
                Taken[J] = true;
            }
        }
    }
    return Ordered;
}

// The first field of Read that is not the one Expected holds in its place, or "".
std::string FieldDifference(const Poco::Net::HTTPRequest &Read, const std::vector<FieldView> &Expected) {
    std::size_t Index = 0;
    for (const auto &[Name, Value] : Read) {
        if (Index == Expected.size())
            return fmt::format("field {} (none expected)", Index + 1);
        const auto &E = Expected[Index++];
        if (Name != E.Name || Value != E.Value)
            return fmt::format("field {} (\"{}\")", Index, E.Name);
    }
    return Index == Expected.size()
               ? std::string()
               : fmt::format("field {} (\"{}\", missing)", Index + 1, Expected[Index].Name);
}
} // namespace

// Shares the connection's descriptor, which stays the connection's to close.
RequestReader::RequestReader(const Poco::Net::StreamSocket &Connection)
    : StreamSocketImpl(Connection.impl()->sockfd()), Real_(Connection), Address_(Real_.address()),
      Peer_(Real_.peerAddress()), Watch_(Connection) {}

// reset() makes the base class forget the shared descriptor, which its destructor would otherwise
// close as well.
RequestReader::~RequestReader() {
    Watch_.Release();
    reset();
}

// The watch goes first: once Real_ is closed, the system may give the same descriptor number to
// another connection, which the watchdog could then shut down.
void RequestReader::close() {
    Watch_.Release();
    Real_.close();
    reset();
}

bool RequestReader::Handshake(const Poco::Timestamp &Deadline) {
    Poco::Net::SecureStreamSocket Tls(Real_);
    if (!Ready(POLLIN, Until(Deadline)))
        return false;
    Watch_.Arm(Deadline);
    try {
        const int Done = Tls.completeHandshake();
        Watch_.Disarm();
        if (Done != 1)
            return false;
        // What the library checks after a handshake it runs itself.
        Tls.verifyPeerCertificate();
        return true;
    } catch (const Poco::Exception &) {
        Watch_.Disarm();
        if (Watch_.Fired())
            return false;
        throw;
    }
}

// Bytes the TLS library has decrypted already are not seen by polling the socket.
bool RequestReader::Decrypted() { return Real_.secure() && Real_.available() > 0; }

bool RequestReader::WaitForRequest(const Poco::Timespan &Wait) {
    return !In_.empty() || Decrypted() || Ready(POLLIN, Wait);
}

// poll(2) on the one descriptor: the library's Socket::poll builds an epoll set on every
// call, which costs more than the request it waits for.
bool RequestReader::Ready(short Events, const Poco::Timespan &Wait) {
    const Poco::Timestamp Deadline = Poco::Timestamp() + Wait.totalMicroseconds();
    pollfd Fd{sockfd(), Events, 0};
    for (;;) {
        const auto Left = Until(Deadline).totalMicroseconds();
        const int Rc = ::poll(&Fd, 1, static_cast<int>((Left + 999) / 1000));
        if (Rc >= 0)
            return Rc > 0;
        if (errno != EINTR)
            error(errno);
    }
}

int RequestReader::Pull(char *Into, int Length, const Poco::Timestamp &Deadline, uint64_t MinRate) {
    return Real_.secure() ? PullDecrypted(Into, Length, Deadline, MinRate) : PullPlain(Into, Length, Deadline);
}

// Takes what is there without waiting, and waits only when nothing is: one receive per
// read while bytes keep coming, and no read can block past the deadline.
int RequestReader::PullPlain(char *Into, int Length, const Poco::Timestamp &Deadline) {
    for (;;) {
        const auto N = ::recv(sockfd(), Into, static_cast<std::size_t>(Length), MSG_DONTWAIT);
        if (N >= 0)
            return static_cast<int>(N);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            error(errno);
        if (!Ready(POLLIN, Until(Deadline)))
            throw Poco::TimeoutException("request not received in time");
    }
}

// The TLS library blocks until a whole record is in, however slowly it comes: the
// watchdog ends such a read at the deadline, which bytes of the record still arriving
// move on at MinRate (when not 0).
int RequestReader::PullDecrypted(char *Into, int Length, const Poco::Timestamp &Deadline, uint64_t MinRate) {
    if (!Decrypted() && !Ready(POLLIN, Until(Deadline)))
        throw Poco::TimeoutException("request not received in time");
    Watch_.Arm(Deadline, MinRate);
    int N = 0;
    try {
        N = Real_.receiveBytes(Into, Length);
    } catch (const Poco::Exception &) {
        Watch_.Disarm();
        if (Watch_.Fired())
            throw Poco::TimeoutException("request not received in time");
        throw;
    }
    Watch_.Disarm();
    if (Watch_.Fired())
        throw Poco::TimeoutException("request not received in time");
    return std::max(N, 0);
}

HttpFraming::RequestHead RequestReader::ReadHead(const Poco::Timestamp &Deadline,
                                                 const HttpFraming::HeadRules &Rules) {
    std::size_t Scanned = 0;
    char Chunk[ChunkSize];
    for (;;) {
        const auto End = HttpFraming::HeadEnd(In_, Scanned);
        if (End != std::string::npos) {
            auto Head = HttpFraming::ParseHead(std::string_view(In_).substr(0, End), Rules);
            In_.erase(0, End);
            return Head;
        }
        const int N = Pull(Chunk, ChunkSize, Deadline);
        if (N == 0)
            throw Poco::Net::NoMessageException();
        In_.append(Chunk, static_cast<std::size_t>(N));
    }
}

void RequestReader::Present(const HttpFraming::RequestHead &Head, const RequestTimeouts::Settings &Limits) {
    Out_ = Head.Canonical;
    OutPos_ = 0;
    Limits_ = Limits;
    HeadDone_ = Poco::Timestamp();
    Received_ = 0;
    Failure_ = Failure::None;
    Decoder_ = HttpFraming::ChunkedDecoder();
    Left_ = Head.Length;
    Mode_ = Head.Framing == HttpFraming::Body::Chunked               ? Mode::Chunked
            : Head.Framing == HttpFraming::Body::Length && Left_ > 0 ? Mode::Length
            : Head.Framing == HttpFraming::Body::Length              ? Mode::Ended
                                                                     : Mode::Raw;
}

std::string RequestReader::Reconcile(const HttpFraming::RequestHead &Head, Poco::Net::HTTPRequest &Read,
                                     const ReaderSession &Session) const {
    if (!Out_.empty() || Session.buffered() != 0)
        return "the end of the head";
    const HttpFraming::CanonicalReader Strict(Head.Canonical);
    if (Read.getMethod() != Strict.Method)
        return "the method";
    if (Read.getURI() != Strict.Target)
        return "the target";
    if (Read.getVersion() != Strict.Version)
        return "the version";
    // Side by side first: the orders differ only where a name comes back after others.
    auto Fields = Strict;
    bool Same = true;
    std::string_view Name, Value;
    for (const auto &[LibraryName, LibraryValue] : Read) {
        if (!Fields.Next(Name, Value) || LibraryName != Name || LibraryValue != Value) {
            Same = false;
            break;
        }
    }
    if (!Same || Fields.Next(Name, Value)) {
        if (auto Difference = FieldDifference(Read, InLibraryOrder(Strict)); !Difference.empty())
            return Difference;
    }
    if (!Head.AsSent.empty()) {
        // Every field again, in the order sent, each value as it was sent.
        Fields = Strict;
        auto AsSent = Head.AsSent.begin();
        Read.clear();
        for (std::size_t Index = 0; Fields.Next(Name, Value); ++Index) {
            if (AsSent != Head.AsSent.end() && AsSent->first == Index)
                Read.add(std::string(Name), (AsSent++)->second);
            else
                Read.add(std::string(Name), std::string(Value));
        }
    }
    return {};
}

void RequestReader::LimitSends(const Poco::Timespan &Time) {
    SendTime_ = Time;
    // The TLS library writes by itself, and waits once more, as long again, after a write
    // that timed out.
    if (Real_.secure())
        Real_.setSendTimeout(Poco::Timespan(Time.totalMicroseconds() / 2));
}

int RequestReader::PullBody(char *Into, int Length) {
    try {
        return Pull(Into, Length, Limits_.BodyDeadline(HeadDone_, Received_), Limits_.BodyMinRate);
    } catch (const Poco::TimeoutException &) {
        Failure_ = Failure::TooSlow;
        throw;
    } catch (const Poco::Exception &) {
        // The TLS library reports the end of the stream before a close notification.
        Failure_ = Failure::Incomplete;
        throw;
    }
}

void RequestReader::CutShort() {
    Failure_ = Failure::Incomplete;
    Mode_ = Mode::Ended;
    throw Poco::IOException("request body ended before its last byte");
}

int RequestReader::Give(std::string &From, std::size_t &Pos, void *Buffer, int Length) {
    const auto N = std::min(From.size() - Pos, static_cast<std::size_t>(Length));
    std::memcpy(Buffer, From.data() + Pos, N);
    Pos += N;
    // Emptying From matters: receiveBytes serves Out_ until it is empty and only then looks at the
    // mode.
    if (Pos == From.size()) {
        From.clear();
        Pos = 0;
    }
    return static_cast<int>(N);
}

int RequestReader::TakeReceived(void *Buffer, std::size_t Length) {
    const auto N = std::min(In_.size(), Length);
    std::memcpy(Buffer, In_.data(), N);
    In_.erase(0, N);
    return static_cast<int>(N);
}

int RequestReader::receiveBytes(void *Buffer, int Length, int Flags) {
    if (Length <= 0)
        return 0;
    if (!Out_.empty())
        return Give(Out_, OutPos_, Buffer, Length);
    switch (Mode_) {
    case Mode::Ended:
        // What follows a body belongs to the next request.
        return 0;
    case Mode::Raw:
        // The library reads nothing for a request without a body; a websocket that took
        // the connection over does.
        if (!In_.empty())
            return TakeReceived(Buffer, static_cast<std::size_t>(Length));
        return Real_.receiveBytes(Buffer, Length, Flags);
    case Mode::Length: {
        const auto Wanted = static_cast<int>(std::min<uint64_t>(Left_, static_cast<uint64_t>(Length)));
        const int N = !In_.empty() ? TakeReceived(Buffer, static_cast<std::size_t>(Wanted))
                                   : PullBody(static_cast<char *>(Buffer), Wanted);
        if (N == 0)
            CutShort();
        Received_ += static_cast<uint64_t>(N);
        Left_ -= static_cast<uint64_t>(N);
        if (Left_ == 0)
            Mode_ = Mode::Ended;
        return N;
    }
    case Mode::Chunked:
        return ReceiveChunked(Buffer, Length);
    }
    return 0;
}

int RequestReader::ReceiveChunked(void *Buffer, int Length) {
    while (Out_.empty()) {
        std::string Data;
        const auto Before = In_.size();
        try {
            Decoder_.Feed(In_, Data);
        } catch (const HttpFraming::FramingError &E) {
            Failure_ = Failure::Malformed;
            throw Poco::DataFormatException("Malformed chunked request body", E.what());
        }
        // The deadline moves on with the data, and with a little of the framing only
        // where some data or the end came with it.
        const uint64_t Framing = Before - In_.size() - Data.size();
        if (!Data.empty() || Decoder_.Done())
            Received_ += Data.size() + std::min(Framing, ChunkFramingAllowance);
        if (!Data.empty()) {
            Out_ = fmt::format("{:x}\r\n", Data.size()) + Data + "\r\n";
        } else if (Decoder_.Done()) {
            Out_ = "0\r\n\r\n";
            Mode_ = Mode::Ended;
        } else {
            // What is left of In_ is an unfinished line: more must come.
            char Chunk[ChunkSize];
            const int N = PullBody(Chunk, ChunkSize);
            if (N == 0)
                CutShort();
            In_.append(Chunk, static_cast<std::size_t>(N));
        }
    }
    return Give(Out_, OutPos_, Buffer, Length);
}

void RequestReader::LingerBeforeClose(const Poco::Timespan &Time) { ConnectionEnd::Linger(Real_, Time); }

int RequestReader::sendBytes(const void *Buffer, int Length, int Flags) {
    try {
        return Real_.secure() ? Real_.sendBytes(Buffer, Length, Flags) : SendPlain(Buffer, Length, Flags);
    } catch (const Poco::Exception &) {
        SendFailed_ = true;
        throw;
    }
}

// Writes what the socket takes and waits for room only when it takes nothing: the kernel
// can take a few bytes at a time into a full buffer, so a blocking write with a time-out
// would go on for as long as that lasts, while the client reads nothing.
int RequestReader::SendPlain(const void *Buffer, int Length, int Flags) {
    const auto *Bytes = static_cast<const char *>(Buffer);
    int Sent = 0;
    while (Sent < Length) {
        const auto N = ::send(sockfd(), Bytes + Sent, static_cast<std::size_t>(Length - Sent),
                              Flags | MSG_DONTWAIT | MSG_NOSIGNAL);
        if (N >= 0) {
            Sent += static_cast<int>(N);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            error(errno);
        if (!Ready(POLLOUT, SendTime_))
            throw Poco::TimeoutException("reply not taken in time");
    }
    return Sent;
}

int RequestReader::available() {
    return static_cast<int>(In_.size() + Out_.size() - OutPos_) + Real_.available();
}

RequestReader *RequestReader::Of(Poco::Net::HTTPServerRequest &Request) {
    auto *Impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl *>(&Request);
    return Impl == nullptr ? nullptr : dynamic_cast<RequestReader *>(Impl->session().socket().impl());
}

} // namespace Tarvelo
