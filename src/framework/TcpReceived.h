#pragma once

#include <cstdint>

namespace Tarvelo {

// How many bytes the kernel has received on the TCP socket Fd since it was opened, read
// by the application or not; 0 where it cannot tell.
[[nodiscard]] uint64_t TcpBytesReceived(int Fd);

} // namespace Tarvelo
