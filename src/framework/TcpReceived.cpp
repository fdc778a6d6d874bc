#include "framework/TcpReceived.h"

// The kernel's own TCP header: the C library's lacks the byte counters. Kept apart from
// the networking library's headers, whose TCP definitions it clashes with.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Tarvelo {

uint64_t TcpBytesReceived(int Fd) {
    tcp_info Info{};
    socklen_t Size = sizeof Info;
    if (::getsockopt(Fd, IPPROTO_TCP, TCP_INFO, &Info, &Size) != 0)
        return 0;
    return Info.tcpi_bytes_received;
}

} // namespace Tarvelo
