/*
 * Declares the value structs that the gateway exchanges as JSON, together with the enumeration for
 * certificate checks. A struct with only to_json is output, filled by the gateway and sent; one
 * that also has from_json can be received, and its bool result has to be checked because a failed
 * read may leave it half filled. Scripts and RADIUS pools are built by nesting: lists hold
 * entries, and pools hold configurations that hold servers. Members start out empty, zero or false
 * unless a default is given.
 */
#pragma once

// Data objects of the device-gateway service: devices and what they report,
// default configurations, commands, the deny list, connection state, remote
// terminal sessions, the dashboard, scripts and RADIUS proxy pools. Members
// are named after their JSON keys. Members holding JSON text ("configuration",
// "data", ...) are written as nested objects and read back as text.

#include <cstdint>
#include <string>
#include <vector>

#include "Poco/JSON/Object.h"

#include "RESTObjects/RESTAPI_SecurityObjects.h"
#include "framework/TarveloTypes.h"

namespace Tarvelo::GWObjects {

// Not symmetrical between reading and writing: several members go only one way, so JSON written
// from a device does not restore the whole device.
struct Device {
    std::string serialNumber;
    std::string deviceType; // read, never written
    std::string macAddress;
    std::string manufacturer;
    // JSON text, kept unparsed; in the output it becomes a nested object.
    std::string configuration;
    SecurityObjects::NoteInfoVec notes;
    std::string owner;
    std::string location;
    std::string firmware;
    std::string compatible;
    std::string fwUpdatePolicy;
    // A number here and in the data records below, whereas CommandDetails::UUID is a string; the
    // two cannot be compared directly.
    uint64_t UUID = 0;
    uint64_t createdTimestamp = 0;
    uint64_t lastConfigurationChange = 0;
    uint64_t lastConfigurationDownload = 0;
    uint64_t lastFWUpdate = 0;
    std::string venue;
    std::string devicePassword;
    std::string subscriber;
    std::string entity;
    uint64_t modified = 0;
    std::string locale;
    bool restrictedDevice = false;

    void to_json(Poco::JSON::Object &Obj) const;
    // Gives the same output as to_json.
    void to_json_with_status(Poco::JSON::Object &Obj) const;
    // Returns false after a library exception, with the fields read up to that point already
    // changed.
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
    // One line on standard output: serial number, type, MAC address, maker, configuration.
    void Print() const;
};

// ---- writer-only records of device data ---------------------------------------

struct Statistics {
    // JSON text that is written as an object.
    std::string data;
    uint64_t UUID = 0;
    uint64_t recorded = 0;

    void to_json(Poco::JSON::Object &Obj) const;
};

struct Capabilities {
    // JSON text that is written as an object, in contrast to the member of the same name in
    // CapabilitiesModel.
    std::string capabilities;
    uint64_t firstUpdate = 0;
    uint64_t lastUpdate = 0;

    void to_json(Poco::JSON::Object &Obj) const;
};

struct DeviceLog {
    std::string data;
    std::string log;
    uint64_t severity = 0;
    uint64_t recorded = 0;
    uint64_t logType = 0;
    uint64_t UUID = 0;

    void to_json(Poco::JSON::Object &Obj) const;
};

struct HealthCheck {
    // JSON text, like data in Statistics, but under the key "values".
    std::string values;
    uint64_t UUID = 0;
    uint64_t sanity = 0;
    uint64_t recorded = 0;

    void to_json(Poco::JSON::Object &Obj) const;
};

struct CapabilitiesModel {
    std::string deviceType;
    // Written as a JSON string even if it holds JSON text.
    std::string capabilities;

    void to_json(Poco::JSON::Object &Obj) const;
};

struct DefaultConfiguration {
    std::string name;
    std::string configuration;
    // A list, so one default configuration can serve several models.
    Types::StringVec modelIds;
    std::string description;
    uint64_t created = 0;      // written, never read
    uint64_t lastModified = 0; // written, never read

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct CommandDetails {
    std::string UUID;
    std::string serialNumber;
    std::string command;
    std::string errorText;
    std::string submittedBy;
    std::string status;
    // This and results hold JSON text and are written as objects; errorText is an ordinary string.
    std::string details;
    std::string results;
    uint64_t submitted = 0;
    uint64_t executed = 0;
    uint64_t completed = 0;
    uint64_t when = 0;
    uint64_t errorCode = 0;
    // This and the next two are numbers in the JSON too, so a client should test them against 0
    // and not expect true or false.
    uint64_t custom = 0;
    uint64_t waitingForFile = 0;
    uint64_t attachFile = 0;
    double executionTime = 0.0;

    void to_json(Poco::JSON::Object &Obj) const;
};

// An entry of the device deny list.
struct BlackListedDevice {
    std::string serialNumber;
    std::string author;
    std::string reason;
    uint64_t created = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// ---- connections -------------------------------------------------------------

// How a device's client certificate was checked; written as the enumerator's name.
enum class CertificateValidation : uint32_t {
    // Zero and also the fallback, so a state that nobody has set reads as having no certificate.
    NO_CERTIFICATE = 0,
    VALID_CERTIFICATE = 1,
    MISMATCH_SERIAL = 2,
    VERIFIED = 3
};

// The enumerator's name; a value outside the enumeration gives "NO_CERTIFICATE".
[[nodiscard]] const char *CertificateValidationToString(CertificateValidation V);

// The live connection of a device (writer only).
struct ConnectionState {
    std::string ipAddress;
    uint64_t txBytes = 0;
    uint64_t rxBytes = 0;
    uint64_t messageCount = 0;
    uint64_t UUID = 0;
    bool connected = false;
    std::string firmware;
    uint64_t lastContact = 0;
    uint64_t associations_2G = 0;
    uint64_t associations_5G = 0;
    uint64_t associations_6G = 0;
    uint64_t webSocketClients = 0;
    uint64_t websocketPackets = 0;
    uint64_t kafkaClients = 0;
    uint64_t kafkaPackets = 0;
    std::string locale;
    uint64_t started = 0; // connection start, seconds since the epoch
    uint64_t sessionId = 0;
    // A double, so it can hold fractions of a second, unlike the whole-second times around it.
    double connectionCompletionTime = 0.0;
    uint64_t certificateExpiryDate = 0;
    // Starts at the weakest value, so a connection counts as verified only after code has set it
    // so.
    CertificateValidation verifiedCertificate = CertificateValidation::NO_CERTIFICATE;

    // Also writes "totalConnectionTime": seconds since started, 0 when started lies ahead.
    void to_json(Poco::JSON::Object &Obj) const;
};

struct DeviceConnectionStatistics {
    // Stored as given; this struct keeps no sum from which the average could be recomputed when a
    // device is added.
    uint64_t averageConnectionTime = 0;
    uint64_t connectedDevices = 0;
    uint64_t connectingDevices = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// A remote-terminal session (writer only).
struct RttySessionDetails {
    std::string serialNumber;
    std::string server;
    // 64 bits wide here, while the RADIUS ports below are 16 bits; a value above 65535 fits the
    // member but is no valid port.
    uint64_t port = 0;
    std::string token;
    uint64_t timeout = 0;
    std::string connectionId;
    std::string commandUUID;
    uint64_t started = 0;
    uint64_t viewport = 0;
    std::string password;

    void to_json(Poco::JSON::Object &Obj) const;
};

// Fleet counters of the gateway (writer only).
struct Dashboard {
    Types::CountedMap commands;
    Types::CountedMap upTimes;
    Types::CountedMap memoryUsed;
    Types::CountedMap load1;
    Types::CountedMap load5;
    Types::CountedMap load15;
    Types::CountedMap vendors;
    Types::CountedMap status;
    Types::CountedMap deviceType;
    Types::CountedMap healths;
    Types::CountedMap certificates;
    Types::CountedMap lastContact;
    Types::CountedMap associations;
    // Seconds since the epoch, taken from the clock by reset; 0 before the first reset.
    uint64_t snapshot = 0;
    uint64_t numberOfDevices = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    // Empties every map, sets numberOfDevices to 0 and snapshot to now.
    void reset();
};

// ---- scripts -----------------------------------------------------------------

struct ScriptRequest {
    std::string serialNumber;
    uint64_t timeout = 0;
    std::string type;
    // The request has room for both a stored script's id and the script text below, and the struct
    // does not prevent both or neither from being set.
    std::string scriptId;
    std::string script;
    uint64_t when = 0;
    std::string signature;
    bool deferred = false;
    std::string uri;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ScriptEntry {
    std::string id;
    std::string name;
    std::string description;
    std::string uri;
    std::string content;
    std::string version;
    std::string type;
    uint64_t created = 0;
    uint64_t modified = 0;
    std::string author;
    // A list of strings despite the flag-like name; empty by default.
    Types::StringVec restricted;
    bool deferred = false;
    // A new entry starts at 30, while ScriptRequest::timeout starts at 0, so the two defaults do
    // not agree by themselves.
    uint64_t timeout = 30;
    std::string defaultUploadURI;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ScriptEntryList {
    std::vector<ScriptEntry> scripts;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// ---- RADIUS proxy ------------------------------------------------------------

struct RadiusProxyServerEntry {
    std::string name;
    std::string ip;
    // Has no usable default: 0 stands until a port is set, unlike radsecPort, which starts at the
    // registered RadSec port.
    uint16_t port = 0;
    uint64_t weight = 0;
    std::string secret;
    std::string certificate;
    // Says whether RadSec applies, but does not clear or hide the radsec members below; they keep
    // their values and are still written when it is false.
    bool radsec = false;
    uint16_t radsecPort = 2083;
    std::string radsecSecret;
    std::string radsecKey;
    std::string radsecCert;
    Types::StringVec radsecCacerts;
    Types::StringVec radsecRealms;
    // Lets an entry stay in the list, with its settings kept, while it is marked as not to be
    // used.
    bool ignore = false;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct RadiusProxyServerConfig {
    std::string strategy;
    bool monitor = false;
    std::string monitorMethod;
    Types::StringVec methodParameters;
    // Held by value and in order; the order survives writing because the list becomes a JSON
    // array.
    std::vector<RadiusProxyServerEntry> servers;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct RadiusProxyPool {
    std::string name;
    std::string description;
    // The three configurations are separate copies, so servers common to authentication and
    // accounting have to be entered in both.
    RadiusProxyServerConfig authConfig;
    RadiusProxyServerConfig acctConfig;
    RadiusProxyServerConfig coaConfig;
    // These types do not limit the flag to one pool of a list; code that picks a default has to
    // cope with none or several.
    bool useByDefault = false;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct RadiusProxyPoolList {
    std::vector<RadiusProxyPool> pools;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

} // namespace Tarvelo::GWObjects
