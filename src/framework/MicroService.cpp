#include "framework/MicroService.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <iostream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "Poco/Environment.h"
#include "Poco/File.h"
#include "Poco/Net/FTPSStreamFactory.h"
#include "Poco/Net/FTPStreamFactory.h"
#include "Poco/Net/HTTPSStreamFactory.h"
#include "Poco/Net/HTTPStreamFactory.h"
#include "Poco/Net/NetSSL.h"
#include "Poco/Net/Socket.h"
#include "Poco/Path.h"
#include "Poco/Process.h"
#include "Poco/String.h"
#include "Poco/TemporaryFile.h"
#include "Poco/Util/HelpFormatter.h"
#include "Poco/Util/Option.h"
#include "Poco/Util/PropertyFileConfiguration.h"

#include "Daemon.h"
#include "framework/ALBserver.h"
#include "framework/AuthClient.h"
#include "framework/ConfigurationException.h"
#include "framework/ConfigurationValues.h"
#include "framework/EventBusManager.h"
#include "framework/KafkaManager.h"
#include "framework/MicroServiceErrorHandler.h"
#include "framework/MicroServiceExit.h"
#include "framework/RESTAPI_ExtServer.h"
#include "framework/RESTAPI_IntServer.h"
#include "framework/RESTAPI_SystemCommand.h"
#include "framework/StopSignals.h"
#include "framework/zu_constants.h"

namespace Tarvelo {

// Derives from Poco::DataException, so the Poco::Exception handlers in initialize and main catch
// it and report its message.
POCO_IMPLEMENT_EXCEPTION(ConfigurationException, Poco::DataException, "Configuration error")

namespace {

// The release and build number, and the source revision when the build names one.
std::string VersionText() {
    std::string Text = std::string(ZU_VERSION::VERSION) + "(" + ZU_VERSION::BUILD + ")";
    if (*ZU_VERSION::HASH != '\0')
        Text += std::string(" - ") + ZU_VERSION::HASH;
    return Text;
}

} // namespace

MicroService::MicroService(std::string PropFile, std::string RootEnv, std::string ConfigVar,
                           std::string AppName, uint64_t BusTimer, SubSystemVec Subsystems)
    : Version_(VersionText()), PropertiesFileName_(std::move(PropFile)), RootEnvVar_(std::move(RootEnv)),
      ConfigEnvVar_(std::move(ConfigVar)), AppName_(std::move(AppName)), BusTimer_(BusTimer),
      SubSystems_(std::move(Subsystems)) {
    instance_ = this;
    RandomEngine_.seed(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

// Defaulted here rather than in the class because deleting through the unique_ptr to
// EventBusManager needs the complete type, which this file includes.
MicroService::~MicroService() = default;

// The framework's own run() would swallow what escapes initialize and exit with 78;
// a failed start-up must print the reason on standard error and end with its own code.
void MicroService::initialize(Poco::Util::Application &self) {
    // "--help" and "--version" have answered already: they read no configuration and
    // leave no file behind.
    if (HelpRequested_)
        return;
    try {
        InitializeApplication(self);
    } catch (const MicroServiceExit &E) {
        StartupExitCode_ = E.Code;
    } catch (const Poco::Exception &E) {
        AbandonInitialization(E.displayText());
    } catch (const std::exception &E) {
        AbandonInitialization(E.what());
    }
}

// A start that fails while it reads its settings is told like one that fails in a
// subsystem, the activity log included. That log is written only into a data directory
// that the configuration names and that exists: nothing is created for it.
void MicroService::AbandonInitialization(const std::string &Reason) {
    ReportStartupFailure(Reason);
    StartupExitCode_ = Poco::Util::Application::EXIT_SOFTWARE;
    try {
        if (DataDir_.empty())
            DataDir_ = ConfigPath("tarvelo.system.data", "");
        // The activity log of a directory that another instance holds is that one's.
        if (DataDir_.find_first_not_of(" \t") != std::string::npos && Poco::File(DataDir_).isDirectory() &&
            DataDirLock_.Acquire(DataDir_).Result != DataDirectoryLock::State::HeldByOther)
            AddActivity("Start failed");
    } catch (const Poco::Exception &) {
        // No usable data directory: there is no activity log to write.
    }
}

// Standard error is where an operator at a terminal looks, the log where one looks after
// "--daemon" (whose standard error is gone): a failure goes to both, once.
void MicroService::ReportStartupFailure(const std::string &Text) const {
    // Before logging is ready the text goes to standard error alone. Afterwards it goes to the
    // log, and also to standard error unless the log itself is written there, which would show it
    // twice.
    if (LoggingReady_)
        Poco::Logger::get(AppName_).fatal(Text);
    if (!LoggingReady_ || !LogsOnStandardError_)
        std::cerr << Text << std::endl;
}

void MicroService::InitializeApplication(Poco::Util::Application &self) {
    LoadConfigurationFile();
    InitializeLoggingSystem();

    SubSystems_.push_back(KafkaManager());
    SubSystems_.push_back(ALBHealthCheckServer());
    SubSystems_.push_back(RESTAPI_ExtServer());
    SubSystems_.push_back(RESTAPI_IntServer());
    SubSystems_.push_back(AuthClient());

    Poco::Net::initializeSSL();
    Poco::Net::HTTPStreamFactory::registerFactory();
    Poco::Net::HTTPSStreamFactory::registerFactory();
    Poco::Net::FTPStreamFactory::registerFactory();
    Poco::Net::FTPSStreamFactory::registerFactory();

    DataDir_ = ConfigPath("tarvelo.system.data");
    // An empty directory would put the data files at the root of the file system.
    if (Poco::trim(DataDir_).empty())
        throw ConfigurationException("tarvelo.system.data: must name the data directory (it is empty)");
    CreateDataDirectory();
    LockDataDirectory();
    WriteOptionPidFile();
    WWWAssetsDir_ = ConfigPath("tarvelo.restapi.wwwassets", "");
    if (WWWAssetsDir_.empty())
        WWWAssetsDir_ = DataDir_;

    LoadMyConfig();
    InitializeSubSystemServers();
    Poco::Util::Application::initialize(self);
    DaemonPostInitialization(self);

    KafkaManager()->RegisterTopicWatcher(
        KafkaTopics::SERVICE_EVENTS,
        [this](const std::string &Key, const std::string &Payload) { BusMessageReceived(Key, Payload); });
}

void MicroService::CreateDataDirectory() {
    try {
        Poco::File DataDir(DataDir_);
        if (!DataDir.exists())
            DataDir.createDirectory();
    } catch (const Poco::FileExistsException &) {
        // Made by another process between the look and the making: only something else is a fault.
        if (!Poco::File(DataDir_).isDirectory())
            Poco::Logger::get(AppName_).error(
                fmt::format("Cannot create {}: it exists and is no directory", DataDir_));
    } catch (const Poco::Exception &E) {
        // The application's own logger, which writes through the channel just set up.
        Poco::Logger::get(AppName_).log(E);
    }
}

// Two processes on one data directory would overwrite each other's PID file and could
// store different system ids: the second one ends here, before it reads or writes anything
// in the directory. A directory where no lock can be taken (missing, read-only) is reported
// and start-up goes on, as for the PID file and the activity log.
void MicroService::LockDataDirectory() {
    const auto Lock = DataDirLock_.Acquire(DataDir_);
    if (Lock.Result == DataDirectoryLock::State::HeldByOther) {
        ReportStartupFailure(fmt::format(
            "The data directory {} is in use by {} (it holds the lock on {}/{}): one instance runs per data "
            "directory. Stop that one, or give this one its own tarvelo.system.data.",
            DataDir_,
            Lock.Holder > 0 ? "process " + std::to_string(Lock.Holder) : std::string("another process"),
            DataDir_, DataDirectoryLock::FileName));
        throw MicroServiceExit(Poco::Util::Application::EXIT_SOFTWARE);
    }
    if (Lock.Result == DataDirectoryLock::State::Unavailable)
        Poco::Logger::get(AppName_).warning(
            fmt::format("Cannot lock the data directory {} ({}/{}: {}): a second instance on it would not be "
                        "refused.",
                        DataDir_, DataDir_, DataDirectoryLock::FileName, Lock.Reason));
}

void MicroService::uninitialize() { Poco::Util::Application::uninitialize(); }

void MicroService::reinitialize(Poco::Util::Application &self) {
    Poco::Util::Application::reinitialize(self);
}

void MicroService::defineOptions(Poco::Util::OptionSet &options) {
    Poco::Util::ServerApplication::defineOptions(options);

    options.addOption(Poco::Util::Option("help", "", "display help information on command line arguments")
                          .required(false)
                          .repeatable(false)
                          .callback(Poco::Util::OptionCallback<MicroService>(this, &MicroService::handleHelp)));
    options.addOption(
        Poco::Util::Option("file", "", "specify the configuration file")
            .required(false)
            .repeatable(false)
            .argument("file")
            .callback(Poco::Util::OptionCallback<MicroService>(this, &MicroService::handleConfig)));
    // Accepted so that launchers written for the family's other services keep working; the
    // log location comes from the configuration.
    options.addOption(Poco::Util::Option("debug", "", "accepted for compatibility; has no effect")
                          .required(false)
                          .repeatable(false));
    options.addOption(
        Poco::Util::Option("logs", "",
                           "accepted for compatibility; has no effect (logging.path sets the log directory)")
            .required(false)
            .repeatable(false)
            .argument("dir"));
    options.addOption(
        Poco::Util::Option("version", "", "get the version and quit.")
            .required(false)
            .repeatable(false)
            .callback(Poco::Util::OptionCallback<MicroService>(this, &MicroService::handleVersion)));
}

void MicroService::handleHelp(const std::string &, const std::string &) {
    // Options are processed before initialize, so the flag is all that remains for main to see; it
    // returns EXIT_OK before touching the PID file or starting a subsystem.
    HelpRequested_ = true;
    displayHelp();
    stopOptionsProcessing();
}

void MicroService::handleVersion(const std::string &, const std::string &) {
    // Shares the flag with "--help", since both print something and then end the program the same
    // way.
    HelpRequested_ = true;
    std::cout << Version_ << std::endl;
    stopOptionsProcessing();
}

// The framework's own "pidfile" writes the file as soon as the option is read: a second
// start on a data directory in use would then overwrite the running instance's file and
// remove it when it ends. The path is only checked here, and written once the data
// directory is locked (WriteOptionPidFile).
void MicroService::handleOption(const std::string &name, const std::string &value) {
    if (name != "pidfile") {
        Poco::Util::ServerApplication::handleOption(name, value);
        return;
    }
    struct stat Status {};
    const bool Existed = ::lstat(value.c_str(), &Status) == 0;
    // Without blocking: a FIFO in its place would otherwise wait for a reader.
    const int Fd = ::open(value.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (Fd < 0) {
        const int Error = errno;
        ReportStartupFailure(
            fmt::format("--pidfile={}: cannot write the PID file: {}", value, std::strerror(Error)));
        throw MicroServiceExit(Poco::Util::Application::EXIT_CONFIG);
    }
    ::close(Fd);
    if (!Existed)
        ::unlink(value.c_str());
    PidFileOption_ = value;
}

// The file of "--pidfile": the process id and a line end, removed when the process ends.
void MicroService::WriteOptionPidFile() {
    if (PidFileOption_.empty())
        return;
    if (auto Error = Utils::WriteFileText(PidFileOption_, std::to_string(Poco::Process::id()) + "\n", false);
        !Error.empty()) {
        ReportStartupFailure(fmt::format("--pidfile={}: cannot write the PID file: {}", PidFileOption_, Error));
        throw MicroServiceExit(Poco::Util::Application::EXIT_CONFIG);
    }
    Poco::TemporaryFile::registerForDeletion(PidFileOption_);
}

// Being set before LoadConfigurationFile runs, this path takes precedence over the environment
// variable.
void MicroService::handleConfig(const std::string &, const std::string &value) { ConfigFileName_ = value; }

void MicroService::displayHelp() {
    Poco::Util::HelpFormatter Formatter(options());
    Formatter.setCommand(commandName());
    Formatter.setUsage("OPTIONS");
    Formatter.setHeader("A " + AppName_ + " implementation for Pellam.");
    Formatter.format(std::cout);
}

void MicroService::GetExtraConfiguration(Poco::JSON::Object &Answer) {
    Answer.set("additionalConfiguration", false);
}

Poco::ThreadPool &MicroService::TimerPool() {
    // Built on first use, and once even if several threads ask together: at least 2 threads, at
    // most 32, with those above the minimum released after 60 idle seconds.
    std::call_once(TimerPoolOnce_,
                   [this] { TimerPool_ = std::make_unique<Poco::ThreadPool>("timer:pool", 2, 32, 60); });
    return *TimerPool_;
}

void MicroService::InitializeSubSystemServers() {
    // Poco's Application takes ownership of each pointer, so an entry must be a heap object that
    // nothing else deletes; KafkaManager::instance() creates its own with new.
    for (auto *Sub : SubSystems_)
        addSubsystem(Sub);
}

void MicroService::StartSubSystemServers() {
    AddActivity("Starting");
    StartedSubSystems_ = 0;
    for (auto *Sub : SubSystems_) {
        // Counted before it starts: one that fails half-way has threads or sockets to undo too.
        ++StartedSubSystems_;
        // The return value is not looked at; a subsystem reports a failed start by throwing.
        Sub->Start();
    }

    auto &Root = Poco::Logger::root();
    auto &BusLogger = Poco::Logger::get("EventBusManager");
    // Gives the bus logger the root's present channel and level, as a logger that already exists
    // does not follow later changes to the root.
    BusLogger.setChannel(Root.getChannel());
    BusLogger.setLevel(Root.getLevel());
    EventBusManager_ = std::make_unique<EventBusManager>(BusLogger);
    EventBusManager_->Start();
}

void MicroService::StopSubSystemServers() {
    AddActivity("Stopping");
    // The reloader is shut down before any subsystem is stopped.
    SubsystemReloader::instance().Shutdown();
    if (EventBusManager_)
        EventBusManager_->Stop();
    for (auto it = SubSystems_.rbegin(); it != SubSystems_.rend(); ++it)
        (*it)->Stop();
}

// Undoes a start-up that failed in a subsystem: what was started is stopped in reverse
// order (the failing subsystem included), the activity log says so, and the PID file is
// put back as it was, so a running instance that shares the data directory can still be
// found through it.
int MicroService::AbandonStart(const std::string &Reason) {
    ReportStartupFailure(Reason);
    // Set only when every subsystem had started and the failure came from the event bus manager
    // itself.
    if (EventBusManager_)
        EventBusManager_->Stop();
    // With two application subsystems and the bus throwing as the third, the count is 3 and
    // indexes 2, 1 and 0 are stopped, leaving the later ones alone. Each stop has its own handlers
    // so that one failure does not keep the rest from being stopped.
    for (auto i = StartedSubSystems_; i > 0; --i) {
        auto *Sub = SubSystems_[i - 1];
        try {
            Sub->StopAfterFailedStart();
        } catch (const Poco::Exception &E) {
            Poco::Logger::get(AppName_).log(E);
        } catch (const std::exception &E) {
            Poco::Logger::get(AppName_).error(fmt::format("{}: {}", Sub->Name(), E.what()));
        }
    }
    AddActivity("Start failed");
    RestorePID();
    return Poco::Util::Application::EXIT_SOFTWARE;
}

int MicroService::main(const std::vector<std::string> &) {
    if (StartupExitCode_ != 0)
        return StartupExitCode_;

    MicroServiceErrorHandler::Install(*this);

    if (HelpRequested_)
        return Poco::Util::Application::EXIT_OK;

    SavePID();

    auto &AppLogger = Poco::Logger::get(AppName_);
    AppLogger.notice(fmt::format("Starting {} version {}.", AppName_, Version_));
    if (Poco::Net::Socket::supportsIPv6())
        AppLogger.information("System supports IPv6.");
    else
        AppLogger.information("System does NOT support IPv6.");
    if (config().getBool("application.runAsDaemon", false))
        AppLogger.information("Starting as a daemon.");
    AppLogger.information(fmt::format("System ID set to {}", ID_));

    try {
        StartSubSystemServers();
    } catch (const Poco::Exception &E) {
        return AbandonStart(E.displayText());
    } catch (const std::exception &E) {
        return AbandonStart(E.what());
    }
    WaitForStopSignal([&AppLogger](const char *Name) {
        AppLogger.notice(
            fmt::format("Ignored {}: only SIGTERM, SIGINT, SIGQUIT and SIGHUP stop the service.", Name));
    });
    StopSubSystemServers();

    AppLogger.notice(fmt::format("Stopped {}...", AppName_));
    return Poco::Util::Application::EXIT_OK;
}

// ---- configuration -------------------------------------------------------------------------

void MicroService::LoadConfigurationFile() {
    std::string Location = Poco::Environment::get(ConfigEnvVar_, ".");
    if (ConfigFileName_.empty())
        ConfigFileName_ = Location + "/" + PropertiesFileName_;

    Poco::File F(ConfigFileName_);
    if (!F.exists()) {
        std::cerr << AppName_ << ": Configuration " << ConfigFileName_
                  << " does not seem to exist. Please set " << ConfigEnvVar_
                  << " env variable the path of the " << PropertiesFileName_ << " file." << std::endl;
        throw MicroServiceExit(Poco::Util::Application::EXIT_CONFIG);
    }
    // The library's reader waits for an end of file that a directory or a FIFO never gives.
    if (!F.isFile())
        throw Poco::OpenFileException(ConfigFileName_, "not a regular file");

    // Parse first, so a broken file changes nothing; then put the new layer in
    // front of the earlier ones, which keep the keys this load no longer has.
    std::istringstream Text(ConfigurationValues::CheckedPropertiesText(ConfigFileName_));
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> Layer(new Poco::Util::PropertyFileConfiguration);
    Layer->load(Text);
    ConfigurationValues::CheckReferences(*Layer);
    Poco::Mutex::ScopedLock G(ConfigMutex_);
    config().add(Layer, PRIO_DEFAULT, true);
}

void MicroService::Reload() {
    // Nothing is caught here: a missing or broken file throws to the caller before LoadMyConfig
    // runs, leaving the earlier settings in force.
    LoadConfigurationFile();
    LoadMyConfig();
}

std::string MicroService::ConfigGetString(const std::string &Key, const std::string &Default) {
    Poco::Mutex::ScopedLock G(ConfigMutex_);
    // The default covers a missing key only; a key present with an empty value gives an empty
    // string.
    return config().getString(Key, Default);
}

std::string MicroService::ConfigGetString(const std::string &Key) {
    Poco::Mutex::ScopedLock G(ConfigMutex_);
    return config().getString(Key);
}

// Numbers and booleans are read here, not by the library, whose reader also takes
// hexadecimal, thousands separators, and any number as a boolean.
uint64_t MicroService::ConfigGetInt(const std::string &Key, uint64_t Default) {
    Poco::Mutex::ScopedLock G(ConfigMutex_);
    if (!config().has(Key))
        return Default;
    return static_cast<uint64_t>(ConfigurationValues::ParseDecimal(Key, config().getString(Key)));
}

int MicroService::ConfigGetInt(const std::string &Key) {
    Poco::Mutex::ScopedLock G(ConfigMutex_);
    auto Value = ConfigurationValues::ParseDecimal(Key, config().getString(Key));
    return static_cast<int>(ConfigurationValues::InRange(Key, Value, INT_MIN, INT_MAX));
}

bool MicroService::ConfigGetBool(const std::string &Key, bool Default) {
    Poco::Mutex::ScopedLock G(ConfigMutex_);
    if (!config().has(Key))
        return Default;
    return ConfigurationValues::ParseBool(Key, config().getString(Key));
}

bool MicroService::ConfigGetBool(const std::string &Key) {
    Poco::Mutex::ScopedLock G(ConfigMutex_);
    return ConfigurationValues::ParseBool(Key, config().getString(Key));
}

std::string MicroService::ConfigPath(const std::string &Key, const std::string &Default) {
    // Expands "~" and environment variables in the value, or in the default. The lock is taken
    // inside ConfigGetString and released before the expansion.
    return Poco::Path::expand(ConfigGetString(Key, Default));
}

std::string MicroService::ConfigPath(const std::string &Key) {
    return Poco::Path::expand(ConfigGetString(Key));
}

} // namespace Tarvelo
