#include "framework/AppServiceRegistry.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "Poco/Exception.h"
#include "Poco/File.h"
#include "Poco/Logger.h"
#include "Poco/Net/NetworkInterface.h"
#include "Poco/Path.h"
#include "Poco/Process.h"

#include "framework/MicroServiceFuncs.h"
#include "framework/utils.h"

namespace Tarvelo {

namespace {

// The file holds one small object; anything much larger is no registry of this service.
constexpr size_t MaxRegistryBytes = 65536;
// Writing the registry back recurses once per level: a deeply nested value is refused.
constexpr int MaxRegistryDepth = 64;

// The stored system id is what peers know the service by: a file that holds something
// other than a registry is never replaced by a new id, since that would throw the id away.
// The message is the operator's whole answer, so it carries no library prefix.
[[noreturn]] void RefuseRegistry(const std::string &Path, const std::string &Reason) {
    throw std::runtime_error(fmt::format(
        "The registry file {} {}. It keeps the system id, so it is left as it is: mend it, or remove "
        "it to get a new id.",
        Path, Reason));
}

// Text from the file shown in a message: printable ASCII only, and not too much of it.
std::string Printable(const std::string &Text, size_t Max = 60) {
    std::string Out;
    for (unsigned char C : Text.substr(0, Max))
        Out += (C >= 0x20 && C < 0x7F) ? static_cast<char>(C) : '?';
    return Text.size() > Max ? Out + "..." : Out;
}

} // namespace

// False when there is no file. The file is never opened before it is known to be a regular
// file, and then without blocking: a FIFO or a device in its place must not hold start-up.
bool AppServiceRegistry::ReadRegistryText(const std::string &Path, std::string &Text) {
    struct stat Status {};
    if (::stat(Path.c_str(), &Status) != 0) {
        const int Error = errno;
        // No file, or no data directory (nothing could be read from it, nor written).
        if (Error == ENOENT || Error == ENOTDIR)
            return false;
        RefuseRegistry(Path, fmt::format("cannot be read ({})", std::strerror(Error)));
    }
    if (!S_ISREG(Status.st_mode))
        RefuseRegistry(Path, "is not a regular file");
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Fd < 0) {
        const int Error = errno;
        RefuseRegistry(Path, fmt::format("cannot be opened ({})", std::strerror(Error)));
    }
    std::string Reason;
    // Replaced between the check and the open: the open file decides.
    if (::fstat(Fd, &Status) != 0 || !S_ISREG(Status.st_mode))
        Reason = "is not a regular file";
    char Buffer[4096];
    while (Reason.empty()) {
        const ssize_t Got = ::read(Fd, Buffer, sizeof Buffer);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0)
            Reason = fmt::format("cannot be read ({})", std::strerror(errno));
        else if (Got == 0)
            break;
        else if (Text.size() + static_cast<size_t>(Got) > MaxRegistryBytes)
            Reason = fmt::format("is larger than {} bytes", MaxRegistryBytes);
        else
            Text.append(Buffer, static_cast<size_t>(Got));
    }
    ::close(Fd);
    if (!Reason.empty())
        RefuseRegistry(Path, Reason);
    return true;
}

nlohmann::json AppServiceRegistry::ParseRegistry(const std::string &Path, const std::string &Text) {
    if (Text.empty())
        RefuseRegistry(Path, "is empty");
    nlohmann::json Document;
    bool TooDeep = false;
    try {
        Document =
            nlohmann::json::parse(Text, [&TooDeep](int Depth, nlohmann::json::parse_event_t, nlohmann::json &) {
                TooDeep = TooDeep || Depth > MaxRegistryDepth;
                return true;
            });
    } catch (const nlohmann::json::exception &E) {
        // The library's text begins with its own tag in brackets.
        std::string What = E.what();
        if (auto End = What.find("] "); What.rfind("[json.exception", 0) == 0 && End != std::string::npos)
            What.erase(0, End + 2);
        RefuseRegistry(Path, "is not valid JSON (" + Printable(What, 200) + ")");
    }
    if (TooDeep)
        RefuseRegistry(Path, fmt::format("nests values more than {} levels deep", MaxRegistryDepth));
    if (!Document.is_object())
        RefuseRegistry(Path, "does not hold a JSON object");
    if (auto Id = Document.find("systemid"); Id != Document.end() && !Id->is_number_unsigned())
        RefuseRegistry(Path, "holds a \"systemid\" that is not an unsigned integer: " + Printable(Id->dump()));
    return Document;
}

class AppServiceRegistry &AppServiceRegistry::instance() {
    // The word "class" is needed because the inline function of the same name hides the type.
    static auto *Instance = new class AppServiceRegistry(MicroServiceDataDirectory() + "/registry.json");
    return *Instance;
}

AppServiceRegistry::AppServiceRegistry(std::string Path) : Path_(std::move(Path)) {
    RemoveStaleTemporaries();
    std::string Text;
    if (!ReadRegistryText(Path_, Text))
        return;
    Registry_ = ParseRegistry(Path_, Text);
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
