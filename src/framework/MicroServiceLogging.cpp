#include "framework/MicroService.h"

#include "Poco/ConsoleChannel.h"
#include "Poco/FormattingChannel.h"
#include "Poco/PatternFormatter.h"
#include "Poco/String.h"

namespace Tarvelo {

// Placeholder: console logs only, until the full logging set-up lands.
void MicroService::InitializeLoggingSystem() {
    static bool Done = false;
    if (Done)
        return;
    Done = true;
    auto Format = ConfigGetString("logging.format", "%Y-%m-%d %H:%M:%S.%i %s: [%p][thr:%I] %t");
    SetConsoleLogs(false, true, Format);
    Poco::Logger::root().setLevel(Poco::Logger::parseLevel(ConfigGetString("logging.level", "debug")));
}

void MicroService::SetConsoleLogs(bool, bool, const std::string &FormatterPattern) {
    Poco::AutoPtr<Poco::ConsoleChannel> Console(new Poco::ConsoleChannel);
    Poco::AutoPtr<Poco::PatternFormatter> Formatter(new Poco::PatternFormatter);
    Formatter->setProperty("pattern", FormatterPattern);
    Poco::AutoPtr<Poco::FormattingChannel> Channel(new Poco::FormattingChannel(Formatter, Console));
    Poco::Logger::root().setChannel(Channel);
}
void MicroService::SetColorConsoleLogs(bool, bool, const std::string &) {}
void MicroService::SetSQLLogs(bool, bool, const std::string &) {}
void MicroService::SetSyslogLogs(bool, bool, const std::string &) {}
void MicroService::SetFileLogs(bool, bool, const std::string &, const std::string &) {}

bool MicroService::SetSubsystemLogLevel(const std::string &, const std::string &) { return false; }
Types::StringPairVec MicroService::GetLogLevels() { return {}; }
const Types::StringVec &MicroService::GetLogLevelNames() {
    static Types::StringVec Names{"none",    "fatal",       "critical", "error", "warning",
                                  "notice",  "information", "debug",    "trace"};
    return Names;
}
Types::StringVec MicroService::GetSubSystems() const {
    Types::StringVec R;
    for (auto *S : SubSystems_)
        R.push_back(Poco::toLower(S->Name()));
    return R;
}
void MicroService::Reload(const std::string &) {}

} // namespace Tarvelo
