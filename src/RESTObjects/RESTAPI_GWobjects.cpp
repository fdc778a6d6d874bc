/*
 * Converts the gateway's objects to and from JSON and resets its dashboard. Each struct has a
 * table that pairs keys with members and marks which are read, written, embedded as JSON text or
 * computed while writing. The writers hand their table to WriteFields; the readers go through
 * ReadOrFalse, which turns a library exception into a false result. Records without a from_json
 * only ever leave the gateway, so their tables serve writing alone.
 */
#include "RESTObjects/RESTAPI_GWobjects.h"

#include <iostream>

#include "Poco/Exception.h"

#include "RESTObjects/RESTAPI_utils.h"
#include "framework/utils.h"

namespace Tarvelo::GWObjects {

using namespace RESTAPI_utils;

namespace {

// Gateway readers stop at the first library exception and report false,
// keeping what was read before it; anything else is not theirs to handle.
template <typename S, typename Table>
bool ReadOrFalse(S &Value, const Poco::JSON::Object::Ptr &Obj, const Table &Fields) {
    // The handler takes Poco::Exception by reference and so covers the classes derived from it. A
    // standard exception such as std::bad_alloc passes through to the caller of from_json.
    try {
        // Fields are assigned straight into Value with no temporary copy, so a failure leaves a
        // mix. If reading "timeout" of a ScriptRequest throws, serialNumber has been dealt with,
        // while type, script and the rest keep their earlier values. A caller that needs all or
        // nothing should read into a fresh object and use it only on true.
        ReadFields(Value, Obj, Fields);
        return true;
    } catch (const Poco::Exception &) {
    }
    // Reached only by way of the handler, since the successful path has already returned.
    return false;
}

// Tables list the fields in reading order; write-only fields sit where they
// are written among them.

const auto DeviceFields = FieldTable(
    Field("serialNumber", &Device::serialNumber), ReadOnly("deviceType", &Device::deviceType),
    Field("macAddress", &Device::macAddress), WriteOnly("UUID", &Device::UUID),
    Embedded("configuration", &Device::configuration), Field("notes", &Device::notes),
    Field("manufacturer", &Device::manufacturer), WriteOnly("createdTimestamp", &Device::createdTimestamp),
    WriteOnly("lastConfigurationChange", &Device::lastConfigurationChange),
    WriteOnly("lastConfigurationDownload", &Device::lastConfigurationDownload),
    WriteOnly("lastFWUpdate", &Device::lastFWUpdate), Field("owner", &Device::owner),
    Field("location", &Device::location), Field("venue", &Device::venue),
    WriteOnly("firmware", &Device::firmware), Field("compatible", &Device::compatible),
    WriteOnly("fwUpdatePolicy", &Device::fwUpdatePolicy),
    WriteOnly("devicePassword", &Device::devicePassword), Field("subscriber", &Device::subscriber),
    Field("entity", &Device::entity), WriteOnly("modified", &Device::modified),
    Field("locale", &Device::locale), Field("restrictedDevice", &Device::restrictedDevice));

// data holds JSON text. Embedded places it in the output as an object, where Field would write a
// quoted string that the receiver had to parse a second time.
const auto StatisticsFields = FieldTable(Embedded("data", &Statistics::data), Field("UUID", &Statistics::UUID),
                                         Field("recorded", &Statistics::recorded));

const auto CapabilitiesFields = FieldTable(Embedded("capabilities", &Capabilities::capabilities),
                                           Field("firstUpdate", &Capabilities::firstUpdate),
                                           Field("lastUpdate", &Capabilities::lastUpdate));

// Both data and log are text, but only data is embedded; log is a plain message and stays a JSON
// string.
const auto DeviceLogFields =
    FieldTable(Embedded("data", &DeviceLog::data), Field("log", &DeviceLog::log),
               Field("severity", &DeviceLog::severity), Field("recorded", &DeviceLog::recorded),
               Field("logType", &DeviceLog::logType), Field("UUID", &DeviceLog::UUID));

const auto HealthCheckFields =
    FieldTable(Embedded("values", &HealthCheck::values), Field("UUID", &HealthCheck::UUID),
               Field("sanity", &HealthCheck::sanity), Field("recorded", &HealthCheck::recorded));

// capabilities is a plain Field here and so goes out as a string, whereas the Capabilities record
// embeds its member of the same name as an object. Switching this to Embedded would change the
// type that clients receive.
const auto CapabilitiesModelFields = FieldTable(Field("deviceType", &CapabilitiesModel::deviceType),
                                                Field("capabilities", &CapabilitiesModel::capabilities));

// The two times are write-only: a client sees them, but sending them back in an edited
// configuration does not alter the stored values.
const auto DefaultConfigurationFields =
    FieldTable(Field("name", &DefaultConfiguration::name),
               Embedded("configuration", &DefaultConfiguration::configuration),
               Field("modelIds", &DefaultConfiguration::modelIds),
               Field("description", &DefaultConfiguration::description),
               WriteOnly("created", &DefaultConfiguration::created),
               WriteOnly("lastModified", &DefaultConfiguration::lastModified));

// details and results are embedded JSON text. custom, waitingForFile and attachFile are integers
// in the struct, so they appear as numbers and not as true or false.
const auto CommandDetailsFields = FieldTable(
    Embedded("details", &CommandDetails::details), Embedded("results", &CommandDetails::results),
    Field("UUID", &CommandDetails::UUID), Field("serialNumber", &CommandDetails::serialNumber),
    Field("command", &CommandDetails::command), Field("errorText", &CommandDetails::errorText),
    Field("submittedBy", &CommandDetails::submittedBy), Field("status", &CommandDetails::status),
    Field("submitted", &CommandDetails::submitted), Field("executed", &CommandDetails::executed),
    Field("completed", &CommandDetails::completed), Field("when", &CommandDetails::when),
    Field("errorCode", &CommandDetails::errorCode), Field("custom", &CommandDetails::custom),
    Field("waitingForFile", &CommandDetails::waitingForFile),
    Field("attachFile", &CommandDetails::attachFile), Field("executionTime", &CommandDetails::executionTime));

const auto BlackListedDeviceFields = FieldTable(
    Field("serialNumber", &BlackListedDevice::serialNumber), Field("author", &BlackListedDevice::author),
    Field("reason", &BlackListedDevice::reason), Field("created", &BlackListedDevice::created));

// A start time ahead of the clock (a device or peer with a wrong clock) counts
// as no connection time rather than wrapping around to a huge number.
uint64_t TotalConnectionTime(const ConnectionState &C) {
    // The clock is read once so that the comparison and the subtraction use the same instant.
    const auto Now = Utils::Now();
    // With Now at 1600, a start at 1000 gives 600 and a start at 1700 gives 0; the bare unsigned
    // subtraction would give 2^64 - 100 in the second case. Equal times give 0 as well. A started
    // still at its default of 0 yields Now itself.
    return Now > C.started ? Now - C.started : 0;
}

// The two Computed entries have no member of their own to copy: their functions run on each write.
// Writing the same unchanged state twice can therefore give different values of
// totalConnectionTime, because the clock has moved on.
const auto ConnectionStateFields = FieldTable(
    Field("ipAddress", &ConnectionState::ipAddress), Field("txBytes", &ConnectionState::txBytes),
    Field("rxBytes", &ConnectionState::rxBytes), Field("messageCount", &ConnectionState::messageCount),
    Field("UUID", &ConnectionState::UUID), Field("connected", &ConnectionState::connected),
    Field("firmware", &ConnectionState::firmware), Field("lastContact", &ConnectionState::lastContact),
    Field("associations_2G", &ConnectionState::associations_2G),
    Field("associations_5G", &ConnectionState::associations_5G),
    Field("associations_6G", &ConnectionState::associations_6G),
    Field("webSocketClients", &ConnectionState::webSocketClients),
    Field("websocketPackets", &ConnectionState::websocketPackets),
    Field("kafkaClients", &ConnectionState::kafkaClients),
    Field("kafkaPackets", &ConnectionState::kafkaPackets), Field("locale", &ConnectionState::locale),
    Field("started", &ConnectionState::started), Field("sessionId", &ConnectionState::sessionId),
    Field("connectionCompletionTime", &ConnectionState::connectionCompletionTime),
    Computed<ConnectionState>("totalConnectionTime", TotalConnectionTime),
    Field("certificateExpiryDate", &ConnectionState::certificateExpiryDate),
    Computed<ConnectionState>("verifiedCertificate", [](const ConnectionState &C) {
        // Sends the enumerator's name, so clients do not depend on the numeric values of the
        // enumeration.
        return CertificateValidationToString(C.verifiedCertificate);
    }));

const auto DeviceConnectionStatisticsFields =
    FieldTable(Field("averageConnectionTime", &DeviceConnectionStatistics::averageConnectionTime),
               Field("connectedDevices", &DeviceConnectionStatistics::connectedDevices),
               Field("connectingDevices", &DeviceConnectionStatistics::connectingDevices));

// started is written as stored; unlike ConnectionState, a session has no computed duration, so a
// client that wants one works it out from this value.
const auto RttySessionDetailsFields = FieldTable(
    Field("serialNumber", &RttySessionDetails::serialNumber), Field("server", &RttySessionDetails::server),
    Field("port", &RttySessionDetails::port), Field("token", &RttySessionDetails::token),
    Field("timeout", &RttySessionDetails::timeout), Field("connectionId", &RttySessionDetails::connectionId),
    Field("commandUUID", &RttySessionDetails::commandUUID), Field("started", &RttySessionDetails::started),
    Field("viewport", &RttySessionDetails::viewport), Field("password", &RttySessionDetails::password));

// Each of the maps becomes an object of its own under its key, next to the two plain numbers. The
// same maps are listed again in Dashboard::reset, and the two lists have to be kept in step.
const auto DashboardFields =
    FieldTable(Field("commands", &Dashboard::commands), Field("upTimes", &Dashboard::upTimes),
               Field("memoryUsed", &Dashboard::memoryUsed), Field("load1", &Dashboard::load1),
               Field("load5", &Dashboard::load5), Field("load15", &Dashboard::load15),
               Field("vendors", &Dashboard::vendors), Field("status", &Dashboard::status),
               Field("deviceType", &Dashboard::deviceType), Field("healths", &Dashboard::healths),
               Field("certificates", &Dashboard::certificates), Field("lastContact", &Dashboard::lastContact),
               Field("associations", &Dashboard::associations), Field("snapshot", &Dashboard::snapshot),
               Field("numberOfDevices", &Dashboard::numberOfDevices));

// script comes before scriptId here although the struct declares them the other way round. The
// table, not the declaration, sets the order of reading, which matters when a reading fails
// halfway.
const auto ScriptRequestFields =
    FieldTable(Field("serialNumber", &ScriptRequest::serialNumber), Field("timeout", &ScriptRequest::timeout),
               Field("type", &ScriptRequest::type), Field("script", &ScriptRequest::script),
               Field("scriptId", &ScriptRequest::scriptId), Field("when", &ScriptRequest::when),
               Field("signature", &ScriptRequest::signature), Field("deferred", &ScriptRequest::deferred),
               Field("uri", &ScriptRequest::uri));

// created, modified and author are ordinary fields, so unlike the times of a DefaultConfiguration
// they are also taken from the input. Code that wants to control them has to set them after
// from_json.
const auto ScriptEntryFields = FieldTable(
    Field("id", &ScriptEntry::id), Field("name", &ScriptEntry::name),
    Field("description", &ScriptEntry::description), Field("uri", &ScriptEntry::uri),
    Field("content", &ScriptEntry::content), Field("version", &ScriptEntry::version),
    Field("type", &ScriptEntry::type), Field("created", &ScriptEntry::created),
    Field("modified", &ScriptEntry::modified), Field("author", &ScriptEntry::author),
    Field("restricted", &ScriptEntry::restricted), Field("deferred", &ScriptEntry::deferred),
    Field("timeout", &ScriptEntry::timeout), Field("defaultUploadURI", &ScriptEntry::defaultUploadURI));

const auto ScriptEntryListFields = FieldTable(Field("scripts", &ScriptEntryList::scripts));

// The radsec fields are written and read whether or not radsec is true; the flag does not filter
// them. radsecCacerts and radsecRealms are string lists and travel as arrays, while the
// certificate and the key are single strings.
const auto RadiusProxyServerEntryFields =
    FieldTable(Field("name", &RadiusProxyServerEntry::name), Field("ip", &RadiusProxyServerEntry::ip),
               Field("port", &RadiusProxyServerEntry::port), Field("weight", &RadiusProxyServerEntry::weight),
               Field("secret", &RadiusProxyServerEntry::secret),
               Field("certificate", &RadiusProxyServerEntry::certificate),
               Field("radsec", &RadiusProxyServerEntry::radsec),
               Field("radsecPort", &RadiusProxyServerEntry::radsecPort),
               Field("radsecSecret", &RadiusProxyServerEntry::radsecSecret),
               Field("radsecCacerts", &RadiusProxyServerEntry::radsecCacerts),
               Field("radsecCert", &RadiusProxyServerEntry::radsecCert),
               Field("radsecKey", &RadiusProxyServerEntry::radsecKey),
               Field("radsecRealms", &RadiusProxyServerEntry::radsecRealms),
               Field("ignore", &RadiusProxyServerEntry::ignore));

// servers holds whole RadiusProxyServerEntry objects, so this table reaches down one level: a key
// added to the server table shows up here without a change.
const auto RadiusProxyServerConfigFields =
    FieldTable(Field("strategy", &RadiusProxyServerConfig::strategy),
               Field("monitor", &RadiusProxyServerConfig::monitor),
               Field("monitorMethod", &RadiusProxyServerConfig::monitorMethod),
               Field("methodParameters", &RadiusProxyServerConfig::methodParameters),
               Field("servers", &RadiusProxyServerConfig::servers));

// The three configurations share one type and differ only in their key, so a change to
// RadiusProxyServerConfigFields affects all of them at once. Together with the servers, a pool is
// nested three levels deep: pool, configuration, server.
const auto RadiusProxyPoolFields = FieldTable(
    Field("name", &RadiusProxyPool::name), Field("description", &RadiusProxyPool::description),
    Field("authConfig", &RadiusProxyPool::authConfig), Field("acctConfig", &RadiusProxyPool::acctConfig),
    Field("coaConfig", &RadiusProxyPool::coaConfig), Field("useByDefault", &RadiusProxyPool::useByDefault));

const auto RadiusProxyPoolListFields = FieldTable(Field("pools", &RadiusProxyPoolList::pools));

} // namespace

// Returns string literals, which live as long as the program; the caller may keep the pointer and
// must not free it.
const char *CertificateValidationToString(CertificateValidation V) {
    switch (V) {
    case CertificateValidation::VALID_CERTIFICATE:
        return "VALID_CERTIFICATE";
    case CertificateValidation::MISMATCH_SERIAL:
        return "MISMATCH_SERIAL";
    case CertificateValidation::VERIFIED:
        return "VERIFIED";
    // Sharing the branch with default means that a value such as 7, cast from an integer, also
    // reads as no certificate and never as a verified one. It also means that compilers usually
    // give no warning about a missing case: a new enumerator is reported as "NO_CERTIFICATE" until
    // it gets a case of its own.
    case CertificateValidation::NO_CERTIFICATE:
    default:
        return "NO_CERTIFICATE";
    }
}

// The output leaves out deviceType, which the table marks as read-only. Writing a device and
// reading it back into a fresh one therefore loses the type, along with the members that are
// write-only.
void Device::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, DeviceFields); }
// Forwards to to_json, so both give the same keys and a change to DeviceFields shows in both.
void Device::to_json_with_status(Poco::JSON::Object &Obj) const { to_json(Obj); }
// Write-only keys in the input, such as "firmware" or "modified", leave their members as they
// were. If reading "notes" throws, the serial number, type, MAC address and configuration have
// been dealt with already, while the manufacturer and everything after it stay unchanged.
bool Device::from_json(const Poco::JSON::Object::Ptr &Obj) { return ReadOrFalse(*this, Obj, DeviceFields); }

void Device::Print() const {
    // The configuration is printed as stored, without a label, so text that contains line breaks
    // spreads over several lines. std::endl also flushes the stream.
    std::cout << "Device: " << serialNumber << " DeviceType:" << deviceType << " MACAddress:" << macAddress
              << " Manufacturer:" << manufacturer << " " << configuration << std::endl;
}

void Statistics::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, StatisticsFields); }
void Capabilities::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, CapabilitiesFields); }
void DeviceLog::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, DeviceLogFields); }
void HealthCheck::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, HealthCheckFields); }
void CapabilitiesModel::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, CapabilitiesModelFields);
}

void DefaultConfiguration::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, DefaultConfigurationFields);
}
// Reading over an existing object keeps its created and lastModified; on a fresh one both stay 0
// until the caller sets them.
bool DefaultConfiguration::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadOrFalse(*this, Obj, DefaultConfigurationFields);
}

void CommandDetails::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, CommandDetailsFields); }

void BlackListedDevice::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, BlackListedDeviceFields);
}
bool BlackListedDevice::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadOrFalse(*this, Obj, BlackListedDeviceFields);
}

// Reads the clock through TotalConnectionTime, so the result depends on when it is called and not
// on the state alone.
void ConnectionState::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, ConnectionStateFields);
}

void DeviceConnectionStatistics::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, DeviceConnectionStatisticsFields);
}
// The only connection record that can be read as well as written, which lets the counters also be
// filled from JSON received elsewhere.
bool DeviceConnectionStatistics::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadOrFalse(*this, Obj, DeviceConnectionStatisticsFields);
}

void RttySessionDetails::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, RttySessionDetailsFields);
}

void Dashboard::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, DashboardFields); }

void Dashboard::reset() {
    // The braces can hold these addresses because the members share one type; a member of another
    // type would stop the deduction and has to be reset on its own line, as the two numbers below
    // are. A map missing from the list would go on adding to old counts.
    for (auto *Map : {&commands, &upTimes, &memoryUsed, &load1, &load5, &load15, &vendors, &status,
                      &deviceType, &healths, &certificates, &lastContact, &associations})
        Map->clear();
    numberOfDevices = 0;
    // Stamps the start of the new count, so a dashboard that has been reset never shows the 0 of a
    // newly constructed one.
    snapshot = Utils::Now();
}

void ScriptRequest::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, ScriptRequestFields); }
bool ScriptRequest::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadOrFalse(*this, Obj, ScriptRequestFields);
}

void ScriptEntry::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, ScriptEntryFields); }
bool ScriptEntry::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadOrFalse(*this, Obj, ScriptEntryFields);
}

void ScriptEntryList::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, ScriptEntryListFields);
}
// Each script has a from_json of its own that catches library exceptions, so a bad script shows
// itself there as a false return and not as an exception.
bool ScriptEntryList::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadOrFalse(*this, Obj, ScriptEntryListFields);
}

void RadiusProxyServerEntry::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, RadiusProxyServerEntryFields);
}
bool RadiusProxyServerEntry::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadOrFalse(*this, Obj, RadiusProxyServerEntryFields);
}

void RadiusProxyServerConfig::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, RadiusProxyServerConfigFields);
}
// As with the other readers, false can leave the configuration partly filled: strategy and the
// monitor settings come before servers in the table and may already be new while the servers are
// not.
bool RadiusProxyServerConfig::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadOrFalse(*this, Obj, RadiusProxyServerConfigFields);
}

void RadiusProxyPool::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, RadiusProxyPoolFields);
}
// useByDefault is last in the table, so a failure in one of the three configurations that reaches
// this reader leaves the flag at its earlier value.
bool RadiusProxyPool::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadOrFalse(*this, Obj, RadiusProxyPoolFields);
}

void RadiusProxyPoolList::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, RadiusProxyPoolListFields);
}
bool RadiusProxyPoolList::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadOrFalse(*this, Obj, RadiusProxyPoolListFields);
}

} // namespace Tarvelo::GWObjects
