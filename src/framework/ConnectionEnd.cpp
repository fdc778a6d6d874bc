#include "framework/ConnectionEnd.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "Poco/Net/SecureSocketImpl.h"
#include "Poco/Net/SecureStreamSocketImpl.h"
#include "Poco/Timestamp.h"

namespace Tarvelo::ConnectionEnd {

namespace {

// A drain ends once nothing came for this long: what the client sent before the end of our
// sending side has arrived by then.
constexpr Poco::Timestamp::TimeDiff Quiet = 250000;

// The TLS library's connection object of a socket. The HTTP library keeps it private and
// offers no half close, so it is reached through pointers to the two members, which an
// explicit instantiation may name whatever their access.
template <typename Tag, typename Tag::Type Member> struct Expose {
    friend typename Tag::Type MemberOf(Tag) { return Member; }
};
struct TlsImplTag {
    using Type = Poco::Net::SecureSocketImpl Poco::Net::SecureStreamSocketImpl::*;
    friend Type MemberOf(TlsImplTag);
};
struct SslTag {
    using Type = SSL *Poco::Net::SecureSocketImpl::*;
    friend Type MemberOf(SslTag);
};
template struct Expose<TlsImplTag, &Poco::Net::SecureStreamSocketImpl::_impl>;
template struct Expose<SslTag, &Poco::Net::SecureSocketImpl::_pSSL>;

SSL *TlsOf(const Poco::Net::StreamSocket &Socket) {
    auto *Impl = dynamic_cast<Poco::Net::SecureStreamSocketImpl *>(Socket.impl());
    return Impl == nullptr ? nullptr : (Impl->*MemberOf(TlsImplTag{})).*MemberOf(SslTag{});
}

// The close notification, once. The TLS library's own shutdown, which runs again when the
// socket closes, then sends nothing and leaves the TCP connection as it is.
void SendCloseNotify(SSL *Tls) {
    if ((SSL_get_shutdown(Tls) & SSL_SENT_SHUTDOWN) == 0 && SSL_shutdown(Tls) < 0)
        ERR_clear_error();
}

} // namespace

void Linger(const Poco::Net::StreamSocket &Socket, const Poco::Timespan &Time) {
    const auto Fd = Socket.impl()->sockfd();
    if (Fd == POCO_INVALID_SOCKET)
        return;
    if (SSL *Tls = TlsOf(Socket))
        SendCloseNotify(Tls);
    if (::shutdown(Fd, SHUT_WR) != 0)
        return;
    // What arrives from now on is dropped as it comes, undecrypted.
    const Poco::Timestamp Deadline = Poco::Timestamp() + Time.totalMicroseconds();
    char Chunk[16384];
    for (;;) {
        const auto Left = std::min(Deadline - Poco::Timestamp(), Quiet);
        if (Left <= 0)
            return;
        pollfd Ready{Fd, POLLIN, 0};
        const int Rc = ::poll(&Ready, 1, static_cast<int>((Left + 999) / 1000));
        if (Rc < 0 && errno == EINTR)
            continue;
        if (Rc <= 0)
            return;
        const auto N = ::recv(Fd, Chunk, sizeof Chunk, MSG_DONTWAIT);
        if (N == 0 || (N < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return;
    }
}

void Abort(const Poco::Net::Socket &Socket) {
    const auto Fd = Socket.impl()->sockfd();
    if (Fd != POCO_INVALID_SOCKET)
        ::shutdown(Fd, SHUT_RDWR);
}

} // namespace Tarvelo::ConnectionEnd
