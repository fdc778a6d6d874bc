#pragma once

// In-process storage tests: one application object for the whole test program
// (configuration and data directory), configuration keys set per test, a storage
// class that shows its pool, and the state files of the throw-away database servers.

#include <map>
#include <string>

#include "Poco/Data/SessionPool.h"

#include "StorageService.h"

namespace zutest {

// The application object, initialised once from a generated properties file.
const std::string &AppDataDirectory();

// Sets configuration keys for the lifetime of the object; removes them afterwards.
class ScopedKeys {
  public:
    explicit ScopedKeys(const std::map<std::string, std::string> &Keys);
    ~ScopedKeys();
    ScopedKeys(const ScopedKeys &) = delete;
    ScopedKeys &operator=(const ScopedKeys &) = delete;

  private:
    std::map<std::string, std::string> Keys_;
};

// The program's storage subsystem, initialised by the application, stopped and
// started again with the keys of the test.
Tarvelo::Storage &RestartedStorage();

// True when the storage subsystem has a pool that hands out sessions.
bool HasActivePool();

// Waits (30 s at most) until the pool holds no more than Count sessions; returns
// how many it holds.
int WaitForAllocatedAtMost(Poco::Data::SessionPool &Pool, int Count);

// key=value lines written by pg_server.sh / mariadb_server.sh.
std::map<std::string, std::string> ReadServerState(const std::string &Path);

} // namespace zutest
