#pragma once

// Data objects of the provisioning service: entities, venues, operators,
// service classes, locations, contacts, inventory, device configurations, maps,
// sign-ups and subscriber devices. This service only speaks their JSON forms.
// Members are named after their JSON keys; many objects carry the common
// header `info`, written and read flat in the owner's own JSON object.

#include <cstdint>
#include <string>
#include <vector>

#include "Poco/JSON/Object.h"

#include "RESTObjects/RESTAPI_SecurityObjects.h"
#include "framework/TarveloTypes.h"

namespace Tarvelo::ProvObjects {

// ---- header and shared pieces -----------------------------------------------

// Identity, name, description, notes, times and tags of a provisioning object.
struct ObjectInfo {
    std::string id;
    std::string name;
    std::string description;
    SecurityObjects::NoteInfoVec notes;
    uint64_t created = 0;
    uint64_t modified = 0;
    Types::U64Vec tags;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Device policy switches; "inherit" defers to the level above.
struct DeviceRules {
    std::string rcOnly{"inherit"};
    std::string rrm{"inherit"};
    std::string firmwareUpgrade{"inherit"};

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Scoped, because both enums name an UNKNOWN and a CORPORATE value, which two
// unscoped enums in one namespace cannot do. Held in 32 bits.
enum class LocationType : uint32_t { SERVICE, EQUIPMENT, AUTO, MANUAL, SPECIAL, UNKNOWN, CORPORATE };
enum class ContactType : uint32_t {
    SUBSCRIBER,
    USER,
    INSTALLER,
    CSR,
    MANAGER,
    BUSINESSOWNER,
    TECHNICIAN,
    CORPORATE,
    UNKNOWN
};

// The enumerator's name; a value outside the enum gives "UNKNOWN".
[[nodiscard]] std::string to_string(LocationType Type);
[[nodiscard]] std::string to_string(ContactType Type);
// The enumerator whose name equals Text, ignoring letter case; UNKNOWN when none does.
[[nodiscard]] LocationType location_from_string(const std::string &Text);
[[nodiscard]] ContactType contact_from_string(const std::string &Text);

// Fills the header of a new object from a create-request body: name and
// description from the body, the header's own non-empty notes stamped now by
// User, created = modified = now, a new id. False, with nothing but the name
// changed, when the name ends up empty. JSON conversion errors are not caught.
bool CreateObjectInfo(const Poco::JSON::Object::Ptr &Body, const SecurityObjects::UserInfo &User,
                      ObjectInfo &Info);
// Stamps a header built by other means: created = modified = now, a new id.
bool CreateObjectInfo(const SecurityObjects::UserInfo &User, ObjectInfo &Info);
// Applies an update-request body: name and description from the body, the
// body's notes appended stamped by User, modified = now. False, with nothing
// but the name changed, when the name ends up empty.
bool UpdateObjectInfo(const Poco::JSON::Object::Ptr &Body, const SecurityObjects::UserInfo &User,
                      ObjectInfo &Info);

// ---- entities, venues, management policies and roles -------------------------

struct ManagementPolicyEntry {
    Types::StringVec users;
    Types::StringVec resources;
    Types::StringVec access;
    std::string policy;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ManagementPolicy {
    ObjectInfo info;
    std::vector<ManagementPolicyEntry> entries;
    Types::StringVec inUse;
    std::string entity;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// A node of the organisation tree.
struct Entity {
    ObjectInfo info;
    std::string parent;
    Types::StringVec children;
    Types::StringVec venues;
    Types::StringVec contacts;
    Types::StringVec locations;
    std::string managementPolicy;
    Types::StringVec deviceConfiguration;
    Types::StringVec devices;
    DeviceRules deviceRules;
    Types::StringVec sourceIP;
    Types::StringVec variables; // ids, not variable records
    Types::StringVec managementPolicies;
    Types::StringVec managementRoles;
    Types::StringVec maps;
    Types::StringVec configurations;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// One directed edge of a venue's topology.
struct DiGraphEntry {
    std::string parent;
    std::string child;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct Venue {
    ObjectInfo info;
    std::string entity;
    std::string parent;
    Types::StringVec children;
    std::string managementPolicy;
    Types::StringVec devices;
    std::vector<DiGraphEntry> topology;
    std::string design;
    Types::StringVec deviceConfiguration;
    Types::StringVec contacts;
    std::string location;
    DeviceRules deviceRules;
    Types::StringVec sourceIP;
    Types::StringVec variables;
    Types::StringVec configurations;
    Types::StringVec maps;
    Types::StringVec managementPolicies;
    Types::StringVec managementRoles;
    Types::StringVec boards;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct UserInfoDigest {
    std::string id;
    std::string entity;
    std::string children; // one text, not a list

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ManagementRole {
    ObjectInfo info;
    std::string managementPolicy;
    Types::StringVec users;
    std::string entity;
    std::string venue;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct VenueDeviceList {
    std::string id;
    std::string name;
    std::string description;
    Types::StringVec devices;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// ---- operators, service classes and variables --------------------------------

struct Variable {
    std::string type;
    uint64_t weight = 0;
    std::string prefix;
    std::string value;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct VariableList {
    std::vector<Variable> variables;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct VariableBlock {
    ObjectInfo info;
    std::vector<Variable> variables;
    std::string entity;
    std::string venue;
    std::string subscriber;
    std::string inventory;
    Types::StringVec configurations;
    std::string managementPolicy;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct VariableBlockList {
    std::vector<VariableBlock> variableBlocks;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct Operator {
    ObjectInfo info;
    std::string managementPolicy;
    Types::StringVec managementRoles;
    DeviceRules deviceRules;
    std::vector<Variable> variables;
    bool defaultOperator = false;
    Types::StringVec sourceIP;
    std::string registrationId;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct OperatorList {
    std::vector<Operator> operators;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ServiceClass {
    ObjectInfo info;
    std::string operatorId;
    std::string managementPolicy;
    double cost = 0.0;
    std::string currency;
    std::string period;
    std::string billingCode;
    std::vector<Variable> variables;
    bool defaultService = false;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ServiceClassList {
    std::vector<ServiceClass> serviceClasses;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// ---- locations and contacts ----------------------------------------------------

// A postal location of an entity's tree.
struct Location {
    ObjectInfo info;
    LocationType type = LocationType::SERVICE; // a read sets UNKNOWN when the document has no type
    std::string buildingName;
    Types::StringVec addressLines;
    std::string city;
    std::string state;
    std::string postal;
    std::string country;
    Types::StringVec phones;
    Types::StringVec mobiles;
    std::string geoCode;
    Types::StringVec inUse;
    std::string entity;
    std::string managementPolicy;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct OperatorLocation {
    ObjectInfo info;
    std::string type; // free text
    std::string buildingName;
    Types::StringVec addressLines;
    std::string city;
    std::string state;
    std::string postal;
    std::string country;
    Types::StringVec phones;
    Types::StringVec mobiles;
    std::string geoCode;
    std::string operatorId;
    std::string subscriberDeviceId;
    std::string managementPolicy;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// The location embedded in a subscriber device.
struct SubLocation {
    std::string type; // free text
    std::string buildingName;
    Types::StringVec addressLines;
    std::string city;
    std::string state;
    std::string postal;
    std::string country;
    Types::StringVec phones;
    Types::StringVec mobiles;
    std::string geoCode;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct OperatorLocationList {
    std::vector<OperatorLocation> locations;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// A contact person of an entity's tree.
struct Contact {
    ObjectInfo info;
    ContactType type = ContactType::SUBSCRIBER; // a read sets UNKNOWN when the document has no type
    std::string title;
    std::string salutation;
    std::string firstname;
    std::string lastname;
    std::string initials;
    std::string visual;
    Types::StringVec mobiles;
    Types::StringVec phones;
    std::string primaryEmail;
    std::string secondaryEmail;
    std::string accessPIN;
    Types::StringVec inUse;
    std::string entity;
    std::string managementPolicy;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct OperatorContact {
    ObjectInfo info;
    std::string type; // free text
    std::string title;
    std::string salutation;
    std::string firstname;
    std::string lastname;
    std::string initials;
    std::string visual;
    Types::StringVec mobiles;
    Types::StringVec phones;
    std::string primaryEmail;
    std::string secondaryEmail;
    std::string accessPIN;
    std::string operatorId;
    std::string subscriberDeviceId;
    std::string managementPolicy;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// The contact embedded in a subscriber device.
struct SubContact {
    std::string type; // free text
    std::string title;
    std::string salutation;
    std::string firstname;
    std::string lastname;
    std::string initials;
    std::string visual;
    Types::StringVec mobiles;
    Types::StringVec phones;
    std::string primaryEmail;
    std::string secondaryEmail;
    std::string accessPIN;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct OperatorContactList {
    std::vector<OperatorContact> contacts;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// ---- inventory, device configurations and overrides ---------------------------

// One device of the inventory, by serial number.
struct InventoryTag {
    ObjectInfo info;
    std::string serialNumber;
    std::string venue;
    std::string entity;
    std::string subscriber;
    std::string deviceType;
    std::string qrCode;
    std::string geoCode;
    std::string location;
    std::string contact;
    std::string deviceConfiguration;
    DeviceRules deviceRules;
    std::string managementPolicy;
    std::string state;
    std::string devClass;
    std::string locale;
    std::string realMacAddress;
    bool doNotAllowOverrides = false;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct InventoryConfigApplyResult {
    std::string appliedConfiguration;
    Types::StringVec errors;
    Types::StringVec warnings;
    uint64_t errorCode = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct InventoryTagList {
    std::vector<InventoryTag> taglist;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct SerialNumberList {
    Types::StringVec serialNumbers;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct DeviceConfigurationElement {
    std::string name;
    std::string description;
    uint64_t weight = 0;
    std::string configuration; // the configuration document as text

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct DeviceConfiguration {
    ObjectInfo info;
    std::string managementPolicy;
    Types::StringVec deviceTypes;
    std::vector<DeviceConfigurationElement> configuration;
    Types::StringVec inUse;
    Types::StringVec variables;
    DeviceRules deviceRules;
    bool subscriberOnly = false;
    std::string venue;
    std::string entity;
    std::string subscriber;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ConfigurationDetails {
    std::vector<DeviceConfigurationElement> configuration;
    std::string rrm;
    std::string firmwareUpgrade;
    std::string firmwareRCOnly;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct RRMAlgorithmDetails {
    std::string name;
    std::string parameters;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct RRMDetails {
    std::string vendor;
    std::string schedule;
    std::vector<RRMAlgorithmDetails> algorithms;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ConfigurationOverride {
    std::string source;
    std::string reason;
    std::string parameterName;
    std::string parameterType;
    std::string parameterValue;
    uint64_t modified = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ConfigurationOverrideList {
    std::string serialNumber;
    std::string managementPolicy;
    std::vector<ConfigurationOverride> overrides;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Device counts by tag at one moment; written only.
struct Report {
    uint64_t snapshot = 0;
    Types::CountedMap devices;

    void to_json(Poco::JSON::Object &Obj) const;
    // Empties the counts; the snapshot time stays.
    void reset();
};

// ---- maps, access lists, usage lists, sign-ups and subscriber devices ----------

struct UuidList {
    Types::StringVec list;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ObjectACL {
    UuidList users;
    UuidList roles;
    uint64_t access = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ObjectACLList {
    std::vector<ObjectACL> list;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct Map {
    ObjectInfo info;
    std::string data; // the map's content as text
    std::string entity;
    std::string creator;
    std::string visibility{"private"};
    ObjectACLList access;
    std::string managementPolicy;
    std::string venue;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct MapList {
    std::vector<Map> list;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ExpandedUseEntry {
    std::string uuid;
    std::string name;
    std::string description;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ExpandedUseEntryList {
    std::string type;
    std::vector<ExpandedUseEntry> entries;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ExpandedUseEntryMapList {
    std::vector<ExpandedUseEntryList> entries;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// The user, the device and the progress of one sign-up.
struct SignupEntry {
    ObjectInfo info;
    std::string email;
    std::string userId;
    std::string macAddress;
    std::string serialNumber;
    uint64_t submitted = 0;
    uint64_t completed = 0;
    std::string status;
    uint64_t error = 0; // a number, not a text
    uint64_t statusCode = 0;
    std::string deviceID;
    std::string registrationId;
    std::string operatorId;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct SubscriberDevice {
    ObjectInfo info;
    std::string serialNumber;
    std::string deviceType;
    std::string operatorId;
    std::string subscriberId;
    SubLocation location;
    SubContact contact;
    std::string managementPolicy;
    std::string serviceClass;
    std::string qrCode;
    std::string geoCode;
    DeviceRules deviceRules;
    std::string state;
    std::string locale;
    std::string billingCode;
    std::vector<DeviceConfigurationElement> configuration;
    bool suspended = false;
    std::string realMacAddress;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct SubscriberDeviceList {
    std::vector<SubscriberDevice> subscriberDevices;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

} // namespace Tarvelo::ProvObjects
