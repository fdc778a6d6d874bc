#include "framework/MicroService.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <iostream>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "Poco/AsyncChannel.h"
#include "Poco/ConsoleChannel.h"
#include "Poco/File.h"
#include "Poco/FileChannel.h"
#include "Poco/FormattingChannel.h"
#include "Poco/NullChannel.h"
#include "Poco/PatternFormatter.h"
#include "Poco/SplitterChannel.h"
#include "Poco/String.h"

#include "framework/UI_WebSocketClientServer.h"
#include "framework/WebSocketLogger.h"
#include "framework/utils.h"

namespace Tarvelo {

namespace {

const char *TrueFalse(bool B) { return B ? "true" : "false"; }

// Stands in front of the log file. A record that cannot be written (a full disk, a removed
// directory) is dropped: it must not fail the request that logged it, nor end the thread
// of an asynchronous channel, which would then never drain its queue. The first failure
// is told on standard error with the reason, and so is the first record written again.
// The file is closed after each failure and opened afresh for the next record: the old
// stream stays broken once a write failed, and its size then reads as huge, which would
// make the file rotate into an empty archive on every record.
class GuardedFileChannel : public Poco::Channel {
  public:
    explicit GuardedFileChannel(Poco::AutoPtr<Poco::FileChannel> File) : File_(std::move(File)) {}

    void open() override { File_->open(); }
    void close() override { File_->close(); }

    void log(const Poco::Message &Message) override {
        std::lock_guard G(Mutex_);
        std::string Failure;
        try {
            File_->log(Message);
        } catch (const Poco::Exception &E) {
            Failure = E.displayText();
        } catch (const std::exception &E) {
            Failure = E.what();
        }
        // The file channel's error does not say why; writing the record directly does, and
        // keeps the record when the cause has passed already.
        if (!Failure.empty()) {
            try {
                File_->close();
            } catch (...) {
            }
            if (auto Reason = WriteDirectly(Message.getText() + "\n")) {
                if (Lost_++ == 0)
                    std::cerr << "Cannot write the log file " << File_->path() << ": "
                              << (Reason->empty() ? Failure : *Reason)
                              << "; log records are lost until it can be written again." << std::endl;
                return;
            }
        }
        if (Lost_ > 0) {
            std::cerr << "Writing the log file " << File_->path() << " again (" << Lost_
                      << " log records were lost)." << std::endl;
            Lost_ = 0;
        }
    }

  private:
    // Empty when the whole line was written, else the system's reason (or "" when it gave none).
    std::optional<std::string> WriteDirectly(const std::string &Line) const {
        int Fd = ::open(File_->path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (Fd < 0)
            return std::string(std::strerror(errno));
        std::optional<std::string> Reason;
        for (size_t Done = 0; Done < Line.size() && !Reason;) {
            auto N = ::write(Fd, Line.data() + Done, Line.size() - Done);
            if (N > 0)
                Done += static_cast<size_t>(N);
            else if (N < 0 && errno == EINTR)
                continue;
            else
                Reason = N < 0 ? std::strerror(errno) : "";
        }
        ::close(Fd);
        return Reason;
    }

    std::mutex Mutex_;
    Poco::AutoPtr<Poco::FileChannel> File_;
    uint64_t Lost_ = 0; // records dropped since the last one written
};

// Makes Output, formatted with Pattern, the root channel: alone when websocket logging
// is switched off, else behind a splitter that first hands the raw record to the
// websocket channel; behind an asynchronous queue when asked for.
void InstallRootChannel(Poco::Channel *Output, const char *Kind, bool UseAsync, bool DisableWebSocketLogging,
                        const std::string &Pattern) {
    // Takes over the caller's reference without adding one, so callers must pass a new channel or
    // a duplicated pointer, never one they still count as their own.
    Poco::AutoPtr<Poco::Channel> Keep(Output);
    Poco::AutoPtr<Poco::PatternFormatter> Formatter(new Poco::PatternFormatter);
    Formatter->setProperty("pattern", Pattern);
    Poco::AutoPtr<Poco::Channel> Chain(new Poco::FormattingChannel(Formatter, Keep));

    if (!DisableWebSocketLogging) {
        Poco::AutoPtr<Poco::SplitterChannel> Splitter(new Poco::SplitterChannel);
        Poco::AutoPtr<Poco::Channel> WebSocket(new WebSocketLogger);
        Splitter->addChannel(WebSocket);
        Splitter->addChannel(Chain);
        Chain = Splitter;
    }
    if (UseAsync) {
        // Wrapped last, so the queue's thread runs everything behind it, the websocket channel
        // included, and the logging thread only enqueues.
        Poco::AutoPtr<Poco::AsyncChannel> Async(new Poco::AsyncChannel(Chain));
        Chain = Async;
    }
    auto &Root = Poco::Logger::root();
    // Poco loggers copy their parent's channel when they are created, so loggers made earlier keep
    // the channel they had.
    Root.setChannel(Chain);
    Root.information(fmt::format("Enabled {} logs: asynch={} websocket={}", Kind, TrueFalse(UseAsync),
                                 TrueFalse(DisableWebSocketLogging)));
}

} // namespace

void MicroService::InitializeLoggingSystem() {
    static std::atomic_bool Done{false};
    // exchange returns the previous value, so just one caller in the process gets past this line,
    // even when several arrive together.
    if (Done.exchange(true))
        return;

    auto LoggingType = ConfigGetString("logging.type", "file");
    auto Format = ConfigGetString("logging.format", "%Y-%m-%d %H:%M:%S.%i %s: [%p][thr:%I] %t");
    auto UseAsync = ConfigGetBool("logging.asynch", true);
    auto DisableWebSocketLogging = ConfigGetBool("logging.websocket", false);

    // Every kind but a usable file and "null" writes to standard error ("sql" and "syslog"
    // keep the logging library's default console channel).
    LogsOnStandardError_ = true;
    // The comparison is case-sensitive and unknown words reach the last branch: "Console" gives
    // file logs, just as "file" does.
    if (LoggingType == "null") {
        Poco::AutoPtr<Poco::Channel> Null(new Poco::NullChannel);
        Poco::Logger::root().setChannel(Null);
        LogsOnStandardError_ = false;
    } else if (LoggingType == "console") {
        SetConsoleLogs(UseAsync, DisableWebSocketLogging, Format);
    } else if (LoggingType == "colorconsole") {
        SetColorConsoleLogs(UseAsync, DisableWebSocketLogging, Format);
    } else if (LoggingType == "sql") {
        SetSQLLogs(UseAsync, DisableWebSocketLogging, Format);
    } else if (LoggingType == "syslog") {
        SetSyslogLogs(UseAsync, DisableWebSocketLogging, Format);
    } else {
        LogsOnStandardError_ = !SetFileLogs(UseAsync, DisableWebSocketLogging, Format, RootEnvVar_);
    }
    LoggingReady_ = true;

    // Set after the channel, so the "Enabled ..." record above is still filtered by the root's
    // earlier level, not by the configured one.
    Poco::Logger::root().setLevel(
        Utils::LogLevelFromSetting("logging.level", ConfigGetString("logging.level", "debug")));

    if (!DisableWebSocketLogging) {
        static const UI_WebSocketClientServer::NotificationTypeIdVec Notifications{
            {WebSocketLogger::LogNotificationType, "log"}};
        UI_WebSocketClientServer()->RegisterNotifications(Notifications);
    }
}

void MicroService::SetConsoleLogs(bool UseAsync, bool DisableWebSocketLogging,
                                  const std::string &FormatterPattern) {
    InstallRootChannel(new Poco::ConsoleChannel, "console", UseAsync, DisableWebSocketLogging,
                       FormatterPattern);
}

void MicroService::SetColorConsoleLogs(bool UseAsync, bool DisableWebSocketLogging,
                                       const std::string &FormatterPattern) {
    InstallRootChannel(new Poco::ColorConsoleChannel, "color console", UseAsync, DisableWebSocketLogging,
                       FormatterPattern);
}

// These two log kinds leave the root channel as the logging library made it.
void MicroService::SetSQLLogs(bool, bool, const std::string &) {}
void MicroService::SetSyslogLogs(bool, bool, const std::string &) {}

bool MicroService::SetFileLogs(bool UseAsync, bool DisableWebSocketLogging,
                               const std::string &FormatterPattern, const std::string &root_env_var) {
    auto Dir = instance().ConfigPath("logging.path", "$" + root_env_var + "/logs");
    Poco::AutoPtr<Poco::FileChannel> File(new Poco::FileChannel);
    try {
        Poco::File LogDir(Dir);
        if (!LogDir.exists())
            LogDir.createDirectory();
        File->setProperty("rotation", "10 M");
        File->setProperty("archive", "timestamp");
        File->setProperty("purgeCount", "10");
        File->setProperty("path", Dir + "/log");
        // Opened now, so a file that cannot be written is found before any record is lost.
        File->open();
    } catch (const Poco::Exception &E) {
        std::cerr << "Cannot create " << Dir << "  Error: " << E.displayText()
                  << " (logging to the console instead)" << std::endl;
        SetConsoleLogs(UseAsync, DisableWebSocketLogging, FormatterPattern);
        return false;
    }
    InstallRootChannel(new GuardedFileChannel(File), "file", UseAsync, DisableWebSocketLogging,
                       FormatterPattern);
    return true;
}

bool MicroService::CloseLogChannel(std::chrono::milliseconds Timeout) {
    auto Channel = Poco::Logger::root().getChannel();
    if (!Channel)
        return true;
    auto Closed = std::make_shared<std::promise<void>>();
    auto Done = Closed->get_future();
    std::thread Closer([Channel, Closed]() mutable {
        try {
            Channel->close();
        } catch (...) {
        }
        Closed->set_value();
    });
    if (Done.wait_for(Timeout) == std::future_status::ready) {
        Closer.join();
        return true;
    }
    Closer.detach();
    Poco::Logger::setChannel("", new Poco::NullChannel);
    return false;
}

bool MicroService::SetSubsystemLogLevel(const std::string &SubSystem, const std::string &Level) {
    int P;
    try {
        // Parsed before any lookup, so an invalid level returns false and leaves every subsystem
        // as it was.
        P = Poco::Logger::parseLevel(Level);
    } catch (const Poco::Exception &) {
        std::cerr << "Exception" << std::endl;
        return false;
    }
    auto Name = Poco::toLower(SubSystem);
    // Tested before the names, so "all" always means the whole list, and it succeeds even when the
    // list is empty.
    if (Name == "all") {
        for (auto *Sub : SubSystems_)
            Sub->Logger().setLevel(P);
        return true;
    }
    for (auto *Sub : SubSystems_) {
        if (Poco::toLower(Sub->Name()) == Name) {
            Sub->Logger().setLevel(P);
            return true;
        }
    }
    return false;
}

Types::StringPairVec MicroService::GetLogLevels() {
    Types::StringPairVec Levels;
    for (auto *Sub : SubSystems_)
        Levels.emplace_back(Sub->Name(), Utils::LogLevelToString(Sub->GetLoggingLevel()));
    return Levels;
}

// The position of each name equals Poco's numeric priority: "none" is 0, "error" is 3 and "trace"
// is 8, so the order must not change. The list is built on the first call and the reference stays
// valid afterwards.
const Types::StringVec &MicroService::GetLogLevelNames() {
    static const Types::StringVec Names{"none",   "fatal",       "critical", "error", "warning",
                                        "notice", "information", "debug",    "trace"};
    return Names;
}

// Returns names in lower case, unlike GetLogLevels, which keeps their spelling; either form is
// accepted by SetSubsystemLogLevel and Reload.
Types::StringVec MicroService::GetSubSystems() const {
    Types::StringVec Names;
    for (auto *Sub : SubSystems_)
        Names.push_back(Poco::toLower(Sub->Name()));
    return Names;
}

// Reinitializes the first subsystem whose name matches. An unknown name does nothing and is not
// reported, and "all" has no special meaning here.
void MicroService::Reload(const std::string &SubSystem) {
    auto Name = Poco::toLower(SubSystem);
    for (auto *Sub : SubSystems_) {
        if (Poco::toLower(Sub->Name()) == Name) {
            Sub->reinitialize(Poco::Util::Application::instance());
            return;
        }
    }
}

} // namespace Tarvelo
