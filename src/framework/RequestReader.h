#pragma once

// The receiving side of one HTTP connection, as the HTTP library's session reads it.
// The connection loop reads every request head here itself, strictly (HttpFraming), and
// the library is then given that head in a canonical form and the body exactly as it was
// framed: a chunked body is decoded strictly and handed on re-chunked, so the library's
// own lenient readers never meet a byte a front proxy could have read differently. Once
// the body is done the library reads the end of input until the next request is presented.
// Every read of a head or a body waits until its deadline at most, and every write of a
// reply makes progress within the send time (RequestTimeouts).
//
// The library reads heads and chunk-size lines a byte at a time through its session, as
// a plain char, so a byte 0xFF comes back as its end of input. The heads it is given carry
// no such byte (HttpFraming::RequestHead), the chunk-size lines are written here, and
// trailers are never handed on; bodies are copied as bytes. What the library read of a
// head is compared with the strict reading all the same (Reconcile) before any handler
// sees the request.

#include <cstdint>
#include <string>

#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerSession.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Net/StreamSocketImpl.h"
#include "Poco/Timestamp.h"

#include "framework/HttpFraming.h"
#include "framework/ReadWatchdog.h"
#include "framework/RequestTimeouts.h"

namespace Tarvelo {

// The library's server session, which also tells how much of what it received it has not
// read yet.
class ReaderSession : public Poco::Net::HTTPServerSession {
  public:
    using HTTPServerSession::buffered;
    using HTTPServerSession::HTTPServerSession;
};

class RequestReader : public Poco::Net::StreamSocketImpl {
  public:
    // Why a body could not be read.
    enum class Failure { None, Malformed, TooSlow, Incomplete };

    // Reads from Connection, an accepted socket, plain or TLS.
    explicit RequestReader(const Poco::Net::StreamSocket &Connection);
    ~RequestReader() override;

    // Completes the TLS handshake by Deadline: false when it did not finish in time.
    // Other failures of the handshake are thrown.
    bool Handshake(const Poco::Timestamp &Deadline);
    // The wait between two requests on a kept connection: true when the next one starts
    // within Wait (or the client closed, which reading the head then finds).
    bool WaitForRequest(const Poco::Timespan &Wait);
    // Reads and checks the next request head by Deadline. Throws HttpFraming::FramingError,
    // Poco::TimeoutException, or Poco::Net::NoMessageException when the client closed.
    HttpFraming::RequestHead ReadHead(const Poco::Timestamp &Deadline,
                                      const HttpFraming::HeadRules &Rules = {});
    // What the library reads from now on: the canonical Head, then its body alone, which
    // must arrive within the body deadline of Limits, counted from now.
    void Present(const HttpFraming::RequestHead &Head, const RequestTimeouts::Settings &Limits);
    // Compares Read, the library's reading (through Session) of the Head presented last,
    // with the strict one: the same method, target and version, the same fields in the
    // library's order, and no byte more or less of the head. When they agree, Read is given
    // the field values as they were sent and the result is empty; else it names the first
    // part that differs.
    std::string Reconcile(const HttpFraming::RequestHead &Head, Poco::Net::HTTPRequest &Read,
                          const ReaderSession &Session) const;
    // A write of a reply that makes no progress for Time fails, and SendFailed tells so.
    void LimitSends(const Poco::Timespan &Time);
    [[nodiscard]] bool SendFailed() const { return SendFailed_; }

    // The connection ends while the client may still be sending (the rest of a request, or
    // requests behind a reply that said "close"): stop sending, then read and drop for up to
    // Time (ConnectionEnd::Linger), so that the client reads every reply instead of a reset.
    void LingerBeforeClose(const Poco::Timespan &Time);

    [[nodiscard]] Failure BodyFailure() const { return Failure_; }
    // True once a read was cut at its deadline: the connection cannot be read any more.
    [[nodiscard]] bool Cut() const { return Watch_.Fired(); }

    // The reader of a request served by the connection loop; null for any other.
    static RequestReader *Of(Poco::Net::HTTPServerRequest &Request);

    // What the HTTP session calls.
    using StreamSocketImpl::receiveBytes;
    using StreamSocketImpl::sendBytes;
    int receiveBytes(void *Buffer, int Length, int Flags = 0) override;
    int sendBytes(const void *Buffer, int Length, int Flags = 0) override;
    int available() override;
    void close() override;
    void shutdownReceive() override { Real_.shutdownReceive(); }
    void shutdownSend() override { Real_.shutdownSend(); }
    void shutdown() override { Real_.shutdown(); }
    bool secure() const override { return Real_.secure(); }
    // Asked for every request: known from the accept on.
    Poco::Net::SocketAddress address() override { return Address_; }
    Poco::Net::SocketAddress peerAddress() override { return Peer_; }

  private:
    // Ended: the body is done; Raw: the request has no body, so only a websocket that takes
    // the connection over reads on.
    enum class Mode { Ended, Raw, Length, Chunked };

    Poco::Net::StreamSocket Real_;
    Poco::Net::SocketAddress Address_, Peer_;
    ReadWatchdog::Watch Watch_;
    std::string In_;  // received and not yet taken
    std::string Out_; // ready for the library
    std::size_t OutPos_ = 0;
    Mode Mode_ = Mode::Ended;
    uint64_t Left_ = 0;
    HttpFraming::ChunkedDecoder Decoder_;
    RequestTimeouts::Settings Limits_;
    Poco::Timestamp HeadDone_;
    uint64_t Received_ = 0; // what moved the body deadline on
    Failure Failure_ = Failure::None;
    bool SendFailed_ = false;
    Poco::Timespan SendTime_{RequestTimeouts::Settings().Send};

    // Receives into Into what arrives by Deadline (0 at the end of the stream).
    // A body read passes its minimum rate: over TLS, bytes of a record still arriving
    // move the deadline on before any of them can be decrypted.
    int Pull(char *Into, int Length, const Poco::Timestamp &Deadline, uint64_t MinRate = 0);
    int PullPlain(char *Into, int Length, const Poco::Timestamp &Deadline);
    int PullDecrypted(char *Into, int Length, const Poco::Timestamp &Deadline, uint64_t MinRate);
    // True when the connection is ready for Events (POLLIN, POLLOUT) within Wait.
    bool Ready(short Events, const Poco::Timespan &Wait);
    int SendPlain(const void *Buffer, int Length, int Flags);
    int PullBody(char *Into, int Length);
    int ReceiveChunked(void *Buffer, int Length);
    // The body ended before its last byte.
    [[noreturn]] void CutShort();
    int Give(std::string &From, std::size_t &Pos, void *Buffer, int Length);
    // Moves up to Length bytes already received (In_) into Buffer.
    int TakeReceived(void *Buffer, std::size_t Length);
    // True when the TLS library holds decrypted bytes that polling the socket cannot see.
    bool Decrypted();
};

} // namespace Tarvelo
