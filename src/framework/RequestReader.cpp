#include "framework/RequestReader.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "Poco/Exception.h"
#include "Poco/Net/HTTPServerRequestImpl.h"
#include "Poco/Net/HTTPServerSession.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/SecureStreamSocket.h"

namespace Tarvelo {

namespace {
constexpr int ChunkSize = 16384;

Poco::Timespan Until(const Poco::Timestamp &Deadline) {
    return Poco::Timespan(std::max<Poco::Timestamp::TimeDiff>(Deadline - Poco::Timestamp(), 0));
}
} // namespace

// Shares the connection's descriptor, which stays the connection's to close.
RequestReader::RequestReader(const Poco::Net::StreamSocket &Connection)
    : StreamSocketImpl(Connection.impl()->sockfd()), Real_(Connection), Watch_(Connection) {}

RequestReader::~RequestReader() {
    Watch_.Release();
    reset();
}

void RequestReader::close() {
    Watch_.Release();
    Real_.close();
    reset();
}

bool RequestReader::Handshake(const Poco::Timestamp &Deadline) {
    Poco::Net::SecureStreamSocket Tls(Real_);
    if (!Real_.poll(Until(Deadline), Poco::Net::Socket::SELECT_READ))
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
    return !In_.empty() || Decrypted() || Real_.poll(Wait, Poco::Net::Socket::SELECT_READ);
}

int RequestReader::Pull(char *Into, int Length, const Poco::Timestamp &Deadline) {
    if (!Decrypted() && !Real_.poll(Until(Deadline), Poco::Net::Socket::SELECT_READ))
        throw Poco::TimeoutException("request not received in time");
    Watch_.Arm(Deadline);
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
                                                                     : Mode::Through;
}

int RequestReader::PullBody(char *Into, int Length) {
    try {
        const int N = Pull(Into, Length, Limits_.BodyDeadline(HeadDone_, Received_));
        Received_ += static_cast<uint64_t>(N);
        return N;
    } catch (const Poco::TimeoutException &) {
        Failure_ = Failure::TooSlow;
        throw;
    }
}

int RequestReader::Give(std::string &From, std::size_t &Pos, void *Buffer, int Length) {
    const auto N = std::min(From.size() - Pos, static_cast<std::size_t>(Length));
    std::memcpy(Buffer, From.data() + Pos, N);
    Pos += N;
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
    case Mode::Through:
        // Nothing the library reads for a request comes here; a websocket that took the
        // connection over does.
        if (!In_.empty())
            return TakeReceived(Buffer, static_cast<std::size_t>(Length));
        return Real_.receiveBytes(Buffer, Length, Flags);
    case Mode::Length: {
        const auto Wanted = static_cast<int>(std::min<uint64_t>(Left_, static_cast<uint64_t>(Length)));
        int N = 0;
        if (!In_.empty()) {
            N = TakeReceived(Buffer, static_cast<std::size_t>(Wanted));
            Received_ += static_cast<uint64_t>(N);
        } else {
            N = PullBody(static_cast<char *>(Buffer), Wanted);
        }
        Left_ -= static_cast<uint64_t>(N);
        if (Left_ == 0)
            Mode_ = Mode::Through;
        return N;
    }
    case Mode::Chunked:
        while (Out_.empty()) {
            std::string Data;
            try {
                Decoder_.Feed(In_, Data);
            } catch (const HttpFraming::FramingError &E) {
                Failure_ = Failure::Malformed;
                throw Poco::DataFormatException("Malformed chunked request body", E.what());
            }
            if (!Data.empty()) {
                Out_ = fmt::format("{:x}\r\n", Data.size()) + Data + "\r\n";
            } else if (Decoder_.Done()) {
                Out_ = "0\r\n\r\n";
                Mode_ = Mode::Through;
            } else {
                // What is left of In_ is an unfinished line: more must come.
                char Chunk[ChunkSize];
                const int N = PullBody(Chunk, ChunkSize);
                if (N == 0)
                    return 0;
                In_.append(Chunk, static_cast<std::size_t>(N));
            }
        }
        return Give(Out_, OutPos_, Buffer, Length);
    }
    return 0;
}

void RequestReader::LingerBeforeClose(const Poco::Timespan &Time) {
    try {
        Real_.shutdownSend();
        const Poco::Timestamp Deadline = Poco::Timestamp() + Time.totalMicroseconds();
        char Chunk[ChunkSize];
        while (Pull(Chunk, ChunkSize, std::min(Deadline, Poco::Timestamp() + 250000)) > 0 &&
               Poco::Timestamp() < Deadline) {
        }
    } catch (...) {
    }
}

int RequestReader::sendBytes(const void *Buffer, int Length, int Flags) {
    return Real_.sendBytes(Buffer, Length, Flags);
}

int RequestReader::available() {
    return static_cast<int>(In_.size() + Out_.size() - OutPos_) + Real_.available();
}

RequestReader *RequestReader::Of(Poco::Net::HTTPServerRequest &Request) {
    auto *Impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl *>(&Request);
    return Impl == nullptr ? nullptr : dynamic_cast<RequestReader *>(Impl->session().socket().impl());
}

} // namespace Tarvelo
