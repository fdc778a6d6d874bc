#pragma once

// A small persistent key/value store kept as "registry.json" in the data directory;
// it keeps the service's system id across restarts.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace Tarvelo {

class AppServiceRegistry {
  public:
    // The shared registry of the data directory, made on first use and never destroyed.
    static AppServiceRegistry &instance();

    // A registry on any file; a missing file is an empty registry. A file that exists but
    // cannot be read, is not a regular file, or does not hold a JSON object whose "systemid"
    // (when present) is an unsigned integer throws a Poco::FileException naming the file and
    // the reason; the file is left as it is.
    explicit AppServiceRegistry(std::string Path);
    ~AppServiceRegistry();
    AppServiceRegistry(const AppServiceRegistry &) = delete;
    AppServiceRegistry &operator=(const AppServiceRegistry &) = delete;

    // True, with Value set, when Key holds an unsigned integer. An absent key is
    // added as null, so the next save writes it.
    bool Get(const char *Key, uint64_t &Value);
    // Sets Key and saves the file at once.
    void Set(const char *Key, uint64_t Value);
    // Writes the registry to a temporary file next to it and renames that over the
    // old one, so a crash in the middle of a write leaves the previous content.
    // A failure is logged with the file and the reason.
    void Save();

    [[nodiscard]] const std::string &Path() const { return Path_; }

  private:
    void RemoveStaleTemporaries() const;
    static bool ReadRegistryText(const std::string &Path, std::string &Text);
    static nlohmann::json ParseRegistry(const std::string &Path, const std::string &Text);

    std::string Path_;
    nlohmann::json Registry_;
};

inline AppServiceRegistry &AppServiceRegistry() { return AppServiceRegistry::instance(); }

namespace Utils {
// Makes a new system id from the host's MAC address, a random draw and the
// monotonic clock, stores it in the registry and returns it.
uint64_t InitializeSystemId();
// The MAC address of the first running, non-loopback interface that is up and has
// an address, as an integer; 0 when there is none.
uint64_t GetDefaultMacAsInt64();
} // namespace Utils

} // namespace Tarvelo
