#pragma once

namespace Tarvelo {

// Thrown where start-up must end the process with a given exit code (for example
// a missing properties file): the process entry turns it into that exit code, so
// the stack unwinds normally instead of leaving from deep inside initialisation.
struct MicroServiceExit {
    int Code;
    explicit MicroServiceExit(int C) : Code(C) {}
};

} // namespace Tarvelo
