#pragma once

// The receiving side of one HTTP connection, as the HTTP library's session reads it.
// The connection loop reads every request head here itself, strictly (HttpFraming), and
// the library is then given that head in a canonical form and the body exactly as it was
// framed: a chunked body is decoded strictly and handed on re-chunked, so the library's
// own lenient readers never meet a byte a front proxy could have read differently. Every
// read of a head or a body waits until its deadline at most (RequestTimeouts).

#include <cstdint>
#include <string>

#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Net/StreamSocketImpl.h"
#include "Poco/Timestamp.h"

#include "framework/HttpFraming.h"
#include "framework/ReadWatchdog.h"
#include "framework/RequestTimeouts.h"

namespace Tarvelo {

class RequestReader : public Poco::Net::StreamSocketImpl {
  public:
    // Why a body could not be read.
    enum class Failure { None, Malformed, TooSlow };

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

    // The connection ends with part of a request still coming: stop sending, then read
    // and drop for up to Time, so that the client reads the reply instead of a reset.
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
    Poco::Net::SocketAddress address() override { return Real_.address(); }
    Poco::Net::SocketAddress peerAddress() override { return Real_.peerAddress(); }

  private:
    enum class Mode { Through, Length, Chunked };

    Poco::Net::StreamSocket Real_;
    ReadWatchdog::Watch Watch_;
    std::string In_;  // received and not yet taken
    std::string Out_; // ready for the library
    std::size_t OutPos_ = 0;
    Mode Mode_ = Mode::Through;
    uint64_t Left_ = 0;
    HttpFraming::ChunkedDecoder Decoder_;
    RequestTimeouts::Settings Limits_;
    Poco::Timestamp HeadDone_;
    uint64_t Received_ = 0;
    Failure Failure_ = Failure::None;

    // Receives into Into what arrives by Deadline (0 at the end of the stream).
    int Pull(char *Into, int Length, const Poco::Timestamp &Deadline);
    int PullBody(char *Into, int Length);
    int Give(std::string &From, std::size_t &Pos, void *Buffer, int Length);
    // Moves up to Length bytes already received (In_) into Buffer.
    int TakeReceived(void *Buffer, std::size_t Length);
    // True when the TLS library holds decrypted bytes that polling the socket cannot see.
    bool Decrypted();
};

} // namespace Tarvelo
