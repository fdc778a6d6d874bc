#include "framework/utils.h"

namespace Tarvelo::Utils {

// Placeholder until the persistent registry file lands.
uint64_t GetSystemId() { return 1; }

} // namespace Tarvelo::Utils
