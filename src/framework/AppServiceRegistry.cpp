/*
 * Holds a JSON object in memory, mirrors it to a file, and makes the system id stored there. The
 * constructor loads the file, and Set changes an entry and saves at once. GetSystemId returns the
 * stored id and creates one only when Get finds no unsigned integer. The class takes no lock, so
 * calls on one registry must not overlap.
 */
#include "framework/AppServiceRegistry.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "Poco/File.h"
#include "Poco/Logger.h"
#include "Poco/Net/NetworkInterface.h"
#include "Poco/Path.h"
#include "Poco/Process.h"

#include "framework/MicroServiceFuncs.h"
#include "framework/utils.h"

namespace Tarvelo {

class AppServiceRegistry &AppServiceRegistry::instance() {
    // The word "class" is needed because the inline function of the same name hides the type.
    static auto *Instance = new class AppServiceRegistry(MicroServiceDataDirectory() + "/registry.json");
    return *Instance;
}

AppServiceRegistry::AppServiceRegistry(std::string Path) : Path_(std::move(Path)) {
    RemoveStaleTemporaries();
    // Without a file Registry_ stays null, which both Get and Set turn into an object.
    if (!Poco::File(Path_).exists())
        return;
    try {
        std::ifstream In(Path_, std::ios::binary);
        std::stringstream Text;
        Text << In.rdbuf();
        Registry_ = nlohmann::json::parse(Text.str());
    } catch (...) {
        Registry_ = nlohmann::json::object();
    }
}

AppServiceRegistry::~AppServiceRegistry() { Save(); }

bool AppServiceRegistry::Get(const char *Key, uint64_t &Value) {
    // Only an object can be indexed by key; anything else read from the file is no registry.
    if (!Registry_.is_null() && !Registry_.is_object())
        Registry_ = nlohmann::json::object();
    const auto &Entry = Registry_[Key];
    // A stored 5 is accepted, but -5, 5.0 or "5" is not, and Value is then left untouched.
    if (!Entry.is_number_unsigned())
        return false;
    Value = Entry.get<uint64_t>();
    return true;
}

void AppServiceRegistry::Set(const char *Key, uint64_t Value) {
    if (!Registry_.is_object())
        Registry_ = nlohmann::json::object();
    Registry_[Key] = Value;
    Save();
}

void AppServiceRegistry::Save() {
    const std::string Text = Registry_.dump();
    // The process id gives each process its own temporary, such as "registry.json.tmp.812". The
    // part before the id must match the prefix RemoveStaleTemporaries looks for.
    const std::string Temp = Path_ + ".tmp." + std::to_string(Poco::Process::id());
    const char *Failed = nullptr;
    int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Fd < 0) {
        Failed = "create";
    } else {
        // Cleared so that a short write, which sets no error number, can be told from a real error
        // below.
        errno = 0;
        // The sync must come before the rename; otherwise a power loss could leave the registry's
        // name on content that never reached the disk.
        if (::write(Fd, Text.data(), Text.size()) != static_cast<ssize_t>(Text.size()))
            Failed = "write";
        else if (::fsync(Fd) != 0)
            Failed = "sync";
        // The descriptor is closed whatever happened before. A close error is kept apart, so it
        // cannot hide an earlier failure.
        const int CloseError = ::close(Fd) == 0 ? 0 : errno;
        if (Failed == nullptr && CloseError != 0) {
            errno = CloseError;
            Failed = "close";
        }
        if (Failed == nullptr && std::rename(Temp.c_str(), Path_.c_str()) != 0)
            Failed = "rename";
    }
    if (Failed == nullptr)
        return;
    // A short write leaves errno alone: report it as the full disk it nearly always is.
    const int Error = errno != 0 ? errno : ENOSPC;
    // Removing the file may change errno, which is why Error is taken first.
    std::remove(Temp.c_str());
    Poco::Logger::get("REGISTRY")
        .error(fmt::format(
            "Cannot save registry file {} ({} failed: {}): the system id will not survive a restart.", Path_,
            Failed, std::strerror(Error)));
}

// A write interrupted by a crash or a kill leaves its temporary file behind.
void AppServiceRegistry::RemoveStaleTemporaries() const {
    const Poco::Path Registry(Path_);
    const std::string Prefix = Registry.getFileName() + ".tmp.";
    try {
        std::vector<std::string> Names;
        Poco::File(Registry.parent()).list(Names);
        // rfind with position 0 matches only at the start of the name, so "registry.json" itself
        // stays.
        for (const auto &Name : Names)
            if (Name.rfind(Prefix, 0) == 0)
                Poco::File(Poco::Path(Registry.parent(), Name)).remove();
    } catch (const Poco::Exception &) {
        // No directory yet, or one that cannot be read: nothing can be left in it.
    }
}

namespace Utils {

uint64_t GetSystemId() {
    uint64_t Id = 0;
    if (AppServiceRegistry().Get("systemid", Id))
        return Id;
    return InitializeSystemId();
}

uint64_t InitializeSystemId() {
    std::random_device Device;
    std::srand(Device());
    auto Clock = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count());
    // The sum is unsigned and wraps on overflow, which does no harm to an id.
    uint64_t Id = GetDefaultMacAsInt64() + static_cast<uint64_t>(std::rand()) + Clock;
    // Set stores the id in memory before it saves, so later calls in this process get the same id
    // even if the save fails.
    AppServiceRegistry().Set("systemid", Id);
    return Id;
}

uint64_t GetDefaultMacAsInt64() {
    uint64_t Value = 0;
    auto Interfaces = Poco::Net::NetworkInterface::list(true, true);
    for (const auto &Interface : Interfaces) {
        if (!Interface.isRunning() || Interface.isLoopback())
            continue;
        // The bytes are read as base-256 digits, the first being the highest: 02:00:00:00:00:01
        // gives 2 * 256^5 + 1 = 2199023255553.
        for (unsigned char Byte : Interface.macAddress())
            Value = Value * 256 + Byte;
        // An empty or all-zero address leaves Value at 0, so the next interface is tried from a
        // clean start.
        if (Value != 0)
            break;
    }
    return Value;
}

} // namespace Utils

} // namespace Tarvelo
