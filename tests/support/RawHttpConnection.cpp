#include "RawHttpConnection.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <sys/socket.h>

#include "Poco/Exception.h"
#include "Poco/Net/SecureStreamSocket.h"
#include "Poco/Net/SocketAddress.h"

namespace zutest {

RawConnection::RawConnection(int Port, const Poco::Net::Context::Ptr &Tls, int ReceiveBuffer) {
    Poco::Net::SocketAddress Address("127.0.0.1", static_cast<Poco::UInt16>(Port));
    Poco::Net::StreamSocket Plain(Address.family());
    if (ReceiveBuffer > 0)
        Plain.setReceiveBufferSize(ReceiveBuffer);
    Plain.connect(Address);
    Socket_ = Tls ? Poco::Net::SecureStreamSocket::attach(Plain, Tls) : Plain;
    Socket_.setReceiveTimeout(Poco::Timespan(5, 0));
}

void RawConnection::CloseSending() { ::shutdown(Socket_.impl()->sockfd(), SHUT_WR); }

void RawConnection::Send(const std::string &Bytes) {
    std::size_t Sent = 0;
    while (Sent < Bytes.size())
        Sent += static_cast<std::size_t>(
            Socket_.sendBytes(Bytes.data() + Sent, static_cast<int>(Bytes.size() - Sent)));
}

RawReply RawConnection::Read() {
    RawReply R;
    std::size_t End;
    while ((End = Buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!Fill())
            return R;
    const std::string Head = Buffer_.substr(0, End);
    Buffer_.erase(0, End + 4);
    // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 give 200.
    R.Status = std::stoi(Head.substr(Head.find(' ') + 1, 3));
    for (std::size_t Pos = Head.find("\r\n"); Pos != std::string::npos;) {
        const auto Next = Head.find("\r\n", Pos + 2);
        const auto Line = Head.substr(Pos + 2, Next == std::string::npos ? std::string::npos : Next - Pos - 2);
        const auto Colon = Line.find(':');
        R.Headers[Line.substr(0, Colon)] = Line.substr(Line.find_first_not_of(' ', Colon + 1));
        Pos = Next;
    }
    if (R.Header("Transfer-Encoding") == "chunked") {
        for (;;) {
            std::size_t LineEnd;
            while ((LineEnd = Buffer_.find("\r\n")) == std::string::npos)
                if (!Fill())
                    return R;
            const auto Size = std::stoul(Buffer_.substr(0, LineEnd), nullptr, 16);
            // For "5\r\nhello\r\n" LineEnd is 1 and Size is 5: 10 bytes are needed and the data
            // starts at 3.
            if (!Take(LineEnd + 2 + Size + 2))
                return R;
            R.Body += Buffer_.substr(LineEnd + 2, Size);
            Buffer_.erase(0, LineEnd + 2 + Size + 2);
            if (Size == 0)
                return R;
        }
    }
    if (R.Has("Content-Length")) {
        const auto Size = std::stoul(R.Header("Content-Length"));
        // A body cut short is not returned: Body stays empty and the bytes stay in Buffer_.
        if (Take(Size)) {
            R.Body = Buffer_.substr(0, Size);
            Buffer_.erase(0, Size);
        }
        return R;
    }
    // With neither header the body runs until Fill gives up, at the close or after a receive
    // time-out.
    while (Fill()) {
    }
    R.Body.swap(Buffer_);
    return R;
}

// Unread bytes in Buffer_ count as still open, without asking the socket. Wait stays in force as
// the receive time-out afterwards.
bool RawConnection::ClosedByServer(Poco::Timespan Wait) {
    if (!Buffer_.empty())
        return false;
    try {
        char Byte;
        Socket_.setReceiveTimeout(Wait);
        return Socket_.receiveBytes(&Byte, 1) == 0;
    } catch (const Poco::TimeoutException &) {
        return false;
    } catch (const Poco::Exception &) {
        return true;
    }
}

void RawConnection::ReadSlowly(int Bytes, const Poco::Timespan &Pause) {
    ReadSize_ = Bytes;
    Pause_ = Pause;
}

std::string RawConnection::HowItEnds(Poco::Timespan Wait) {
    if (Buffer_.empty() && Ended_.empty()) {
        Socket_.setReceiveTimeout(Wait);
        Fill();
    }
    if (!Buffer_.empty())
        return "more bytes";
    return Ended_.empty() ? "still open" : Ended_;
}

bool RawConnection::Fill() {
    char Chunk[16384];
    try {
        const int N = Socket_.receiveBytes(Chunk, std::min<int>(ReadSize_, sizeof Chunk));
        if (N <= 0) {
            Ended_ = "end of stream";
            return false;
        }
        Buffer_.append(Chunk, static_cast<std::size_t>(N));
        if (Pause_.totalMicroseconds() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(Pause_.totalMicroseconds()));
        return true;
    } catch (const Poco::TimeoutException &) {
        return false;
    } catch (const Poco::Exception &E) {
        Ended_ = E.displayText();
        return false;
    }
}

// Only makes sure that Size bytes are buffered; the caller removes them.
bool RawConnection::Take(std::size_t Size) {
    while (Buffer_.size() < Size)
        if (!Fill())
            return false;
    return true;
}

std::string RequestHead(const std::string &Method, const std::string &Path, const std::string &Version,
                        const std::map<std::string, std::string> &Headers) {
    std::string Text = Method + " " + Path + " " + Version + "\r\nHost: 127.0.0.1\r\n";
    for (const auto &[K, V] : Headers)
        Text += K + ": " + V + "\r\n";
    return Text + "\r\n";
}

} // namespace zutest
