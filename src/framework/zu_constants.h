/*
 * Holds compile-time text constants and one command table built from them. Each name is an inline
 * constexpr pointer to a string literal, so many source files can include the header without
 * duplicate definitions and no start-up code has to run before a constant is read. The table at
 * the end refers to the protocol keywords instead of repeating their text, so a changed keyword
 * changes the table too, and the keywords must stay declared above it. Since these are plain
 * pointers, == between two of them compares addresses; compare the text through std::string or
 * strcmp.
 */
#pragma once

// Fixed names shared by the runtime and the REST layer: version, service types,
// REST protocol keywords, the access-point command names and the REST error table.

#include <array>

#include "framework/RESTAPI_errors.h"

namespace Tarvelo {

namespace ZU_VERSION {
// Text, not a number: a plain string comparison would put "2.10.0" before "2.7.0", so ordering
// versions needs the parts split and compared as integers.
inline constexpr const char *VERSION = "2.7.0";
inline constexpr const char *BUILD = "3";
inline constexpr const char *HASH = "";
} // namespace ZU_VERSION

inline constexpr const char *uSERVICE_SECURITY = "zusec";
inline constexpr const char *uSERVICE_GATEWAY = "zugw";
inline constexpr const char *uSERVICE_FIRMWARE = "zufms";
inline constexpr const char *uSERVICE_TOPOLOGY = "zutopo";
inline constexpr const char *uSERVICE_PROVISIONING = "zuprov";
inline constexpr const char *uSERVICE_ZULS = "zuls";
inline constexpr const char *uSERVICE_SUBCRIBER = "zusub";
inline constexpr const char *uSERVICE_INSTALLER = "zuinst";
inline constexpr const char *uSERVICE_ANALYTICS = "zuanalytics";
inline constexpr const char *uSERVICE_ZURRM = "zurrm";

// Query parameters, JSON keys and command names of the REST protocol (case-sensitive).
namespace RESTAPI::Protocol {
inline constexpr const char *CAPABILITIES = "capabilities";
inline constexpr const char *LOGS = "logs";
inline constexpr const char *HEALTHCHECKS = "healthchecks";
inline constexpr const char *STATISTICS = "statistics";
inline constexpr const char *STATUS = "status";
// The capital N counts: "serialnumber" is a different key.
inline constexpr const char *SERIALNUMBER = "serialNumber";
inline constexpr const char *CONFIGURE = "configure";
inline constexpr const char *UPGRADE = "upgrade";
inline constexpr const char *REBOOT = "reboot";
inline constexpr const char *FACTORY = "factory";
inline constexpr const char *LEDS = "leds";
inline constexpr const char *TRACE = "trace";
inline constexpr const char *REQUEST = "request";
inline constexpr const char *WIFISCAN = "wifiscan";
inline constexpr const char *EVENTQUEUE = "eventqueue";
inline constexpr const char *RTTY = "rtty";
inline constexpr const char *COMMAND = "command";
inline constexpr const char *STARTDATE = "startDate";
inline constexpr const char *ENDDATE = "endDate";
inline constexpr const char *OFFSET = "offset";
inline constexpr const char *LIMIT = "limit";
inline constexpr const char *LIFETIME = "lifetime";
inline constexpr const char *LOGTYPE = "logType";
inline constexpr const char *FILTER = "filter";
inline constexpr const char *SELECT = "select";
inline constexpr const char *COUNTONLY = "countOnly";
inline constexpr const char *OS = "os";
inline constexpr const char *HOSTNAME = "hostname";
inline constexpr const char *PROCESSORS = "processors";
inline constexpr const char *RELOAD = "reload";
inline constexpr const char *SUBSYSTEMS = "subsystems";
inline constexpr const char *SETLOGLEVEL = "setloglevel";
inline constexpr const char *GETLOGLEVELS = "getloglevels";
inline constexpr const char *GETSUBSYSTEMNAMES = "getsubsystemnames";
inline constexpr const char *GETLOGLEVELNAMES = "getloglevelnames";
// Separate from STATISTICS: the texts "stats" and "statistics" do not match each other, and only
// STATISTICS is in the command table below.
inline constexpr const char *STATS = "stats";
inline constexpr const char *PING = "ping";
inline constexpr const char *VALUE = "value";
inline constexpr const char *LASTONLY = "lastOnly";
inline constexpr const char *NEWEST = "newest";
inline constexpr const char *LIST = "list";
inline constexpr const char *TAG = "tag";
inline constexpr const char *TAGLIST = "tagList";
// The keyword "version", not the release number, which is ZU_VERSION::VERSION. Keep the qualifier
// where both namespaces are in use, or the bare name becomes ambiguous.
inline constexpr const char *VERSION = "version";
inline constexpr const char *UPTIME = "uptime";
inline constexpr const char *START = "start";
inline constexpr const char *SCRIPT = "script";
inline constexpr const char *WITHEXTENDEDINFO = "withExtendedInfo";
inline constexpr const char *TELEMETRY = "telemetry";
inline constexpr const char *UI = "UI";
} // namespace RESTAPI::Protocol

// The commands of the Nexora access-point protocol, in protocol order.
namespace APCommands {
// Indexes run from 0 (CAPABILITIES) to 17 (SCRIPT) and follow this list, not the declaration order
// above: RTTY sits at 5, before CONFIGURE at 6. Change the size together with the list: a 19th
// entry under size 18 does not compile, but removing one without lowering the size compiles and
// leaves a null pointer at index 17, which a loop building strings would then read.
inline constexpr std::array<const char *, 18> NexoraAPCommands{
    RESTAPI::Protocol::CAPABILITIES, RESTAPI::Protocol::LOGS,     RESTAPI::Protocol::HEALTHCHECKS,
    RESTAPI::Protocol::STATISTICS,   RESTAPI::Protocol::STATUS,   RESTAPI::Protocol::RTTY,
    RESTAPI::Protocol::CONFIGURE,    RESTAPI::Protocol::UPGRADE,  RESTAPI::Protocol::REBOOT,
    RESTAPI::Protocol::FACTORY,      RESTAPI::Protocol::LEDS,     RESTAPI::Protocol::TRACE,
    RESTAPI::Protocol::REQUEST,      RESTAPI::Protocol::WIFISCAN, RESTAPI::Protocol::EVENTQUEUE,
    RESTAPI::Protocol::TELEMETRY,    RESTAPI::Protocol::PING,     RESTAPI::Protocol::SCRIPT,
};
} // namespace APCommands

} // namespace Tarvelo
