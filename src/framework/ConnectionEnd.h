#pragma once

// How a server ends a TCP connection, plain or TLS.
//
// Closing a socket while the client's bytes are still unread makes the kernel answer with a
// reset, and the reset throws away the replies that are written but not yet received. So a
// connection that ends while its client may still be sending (pipelined requests behind a
// reply that said "close", the rest of a refused request) first ends its sending side and
// reads on for a while (RFC 9112, section 9.6). Over TLS that is the close notification,
// then the end of the TCP sending side: the TLS library's own shutdown ends both sides of the
// TCP connection, after which every byte the client still sends is answered with a reset.

#include "Poco/Net/Socket.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Timespan.h"

namespace Tarvelo::ConnectionEnd {

// Sends the close notification (TLS) and ends the TCP sending side, then reads and drops what
// the client still sends until it closes, Time has passed, or nothing came for a quarter of a
// second. The owner closes the socket afterwards, which then sends nothing more. Never throws.
void Linger(const Poco::Net::StreamSocket &Socket, const Poco::Timespan &Time);

// Ends both sides of the TCP connection at once, from any thread: every read or write that
// waits on it, a TLS handshake too, returns. The TLS library's state is not touched; it stays
// the serving thread's. Never throws.
void Abort(const Poco::Net::Socket &Socket);

} // namespace Tarvelo::ConnectionEnd
