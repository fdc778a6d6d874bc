#pragma once

// The real application object inside a test program: initialised once, on a
// generated properties file, without starting its subsystems' servers.

#include <string>
#include <vector>

#include "TestSupport.h"

namespace Tarvelo {
class MicroService;
}

namespace zutest {

// Initialises the application on the first call with BaseProperties plus Extra, less
// the keys in Removed (later calls return the same object and ignore both); throws when
// it fails to start.
Tarvelo::MicroService &InProcessApp(const Properties &Extra = {}, const std::vector<std::string> &Removed = {});
// The temporary directory that holds its properties file and data directory.
const std::string &InProcessAppDir();

} // namespace zutest
