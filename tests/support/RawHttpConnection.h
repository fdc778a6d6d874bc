#pragma once

// A client connection for black-box HTTP tests: it writes bytes exactly as given (plain
// or TLS) and reads replies as the server sent them.

#include <cstddef>
#include <map>
#include <string>

#include "Poco/Net/Context.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Timespan.h"

namespace zutest {

struct RawReply {
    int Status = 0;
    std::map<std::string, std::string> Headers;
    std::string Body;
    [[nodiscard]] bool Has(const std::string &Name) const { return Headers.count(Name) != 0; }
    [[nodiscard]] std::string Header(const std::string &Name) const {
        auto It = Headers.find(Name);
        return It == Headers.end() ? "" : It->second;
    }
};

class RawConnection {
  public:
    // A ReceiveBuffer (bytes, 0 for the system's) small enough makes the server's writes
    // block soon once the client stops reading.
    explicit RawConnection(int Port, const Poco::Net::Context::Ptr &Tls = nullptr, int ReceiveBuffer = 0);

    void Send(const std::string &Bytes);
    // A Send that cannot go on for Time throws Poco::TimeoutException.
    void SetSendTimeout(const Poco::Timespan &Time) { Socket_.setSendTimeout(Time); }
    // A send buffer large enough takes a whole pipeline at once, however slowly the server reads.
    void SetSendBuffer(int Bytes) { Socket_.setSendBufferSize(Bytes); }
    // From now on every receive takes at most Bytes and is followed by Pause: a slow reader.
    void ReadSlowly(int Bytes, const Poco::Timespan &Pause);
    // Ends the sending side of the TCP connection (over TLS too, without a close
    // notification, which would end both sides); replies can still be read.
    void CloseSending();
    // One reply: head, then a body by its length, its chunks, or up to the close.
    RawReply Read();
    // True when the server ends the connection (end of stream or reset) within Wait.
    bool ClosedByServer(Poco::Timespan Wait = Poco::Timespan(5, 0));
    // How the server ends the connection within Wait, once every reply has been read: "end of
    // stream" (over TLS after its close notification), the error of a receive that failed
    // (a reset), "more bytes", or "still open".
    std::string HowItEnds(Poco::Timespan Wait = Poco::Timespan(5, 0));

  private:
    Poco::Net::StreamSocket Socket_;
    std::string Buffer_;
    int ReadSize_ = 16384;
    Poco::Timespan Pause_;
    std::string Ended_; // how a receive found the connection ended

    bool Fill();
    bool Take(std::size_t Size);
};

// A request head with "Host: 127.0.0.1" and Headers, ended by its empty line.
std::string RequestHead(const std::string &Method, const std::string &Path, const std::string &Version,
                        const std::map<std::string, std::string> &Headers);

} // namespace zutest
