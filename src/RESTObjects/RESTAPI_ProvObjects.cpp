/*
 * Maps the members of the object structs to JSON keys through constant field tables, and fills in
 * the ObjectInfo header that many of them carry. A table names its keys once, and the conversion
 * line further down binds it to its struct, so writing and reading work from the same list. The
 * type of a Location or Contact goes through an enum name table instead of being stored as a
 * number. The CreateObjectInfo and UpdateObjectInfo functions change a header in place and report
 * failure by returning false, as when the name ends up empty.
 */
#include "RESTObjects/RESTAPI_ProvObjects.h"

#include <cstddef>
#include <tuple>

#include "Poco/String.h"

#include "RESTObjects/RESTAPI_utils.h"
#include "framework/MicroServiceFuncs.h"
#include "framework/utils.h"

namespace Tarvelo::ProvObjects {

using RESTAPI_utils::EnumText;
using RESTAPI_utils::Field;
using RESTAPI_utils::FieldTable;
using RESTAPI_utils::Header;
using RESTAPI_utils::ReadFieldsOrFalse;
using RESTAPI_utils::WriteFields;
using RESTAPI_utils::WriteOnly;

namespace {

// Enumerator names in value order.
const char *const LocationTypeNames[] = {"SERVICE", "EQUIPMENT", "AUTO",     "MANUAL",
                                         "SPECIAL", "UNKNOWN",   "CORPORATE"};
// The position of a name is its enumerator's value, so a new name must go where the enum has it;
// inserted elsewhere, it would shift the meaning of those after it. The two tables do not line up:
// CORPORATE is 6 for a location but 7 for a contact, and UNKNOWN is 5 and 8.
const char *const ContactTypeNames[] = {"SUBSCRIBER",    "USER",       "INSTALLER", "CSR",    "MANAGER",
                                        "BUSINESSOWNER", "TECHNICIAN", "CORPORATE", "UNKNOWN"};

// The bound N is deduced from the array, so a longer table needs no change here. A value outside
// the table gives "UNKNOWN" instead of reading past the end: location value 6 gives "CORPORATE",
// while 7 is not below N = 7 and falls back.
template <typename E, std::size_t N> std::string NameOf(E Value, const char *const (&Names)[N]) {
    // A negative value becomes a very large unsigned number, so the single upper bound test below
    // also covers it.
    const auto Index = static_cast<std::size_t>(Value);
    return Index < N ? Names[Index] : "UNKNOWN";
}

// The first name equal to Text ignoring case, in value order.
template <typename E, std::size_t N> E ValueOf(const std::string &Text, const char *const (&Names)[N]) {
    // The index doubles as the enumerator value, which holds only while the enum counts up from 0
    // without gaps. For a location, "corporate" matches at I = 6 and returns the seventh
    // enumerator.
    for (std::size_t I = 0; I < N; ++I)
        if (Poco::icompare(Text, std::string(Names[I])) == 0)
            return static_cast<E>(I);
    // Text that matches no name is not reported as an error. A misspelt type and the text
    // "unknown" both end as UNKNOWN, so a caller that must reject bad input has to check the text
    // itself.
    return E::UNKNOWN;
}

// The "name" and "description" of a request body, when it has them (even
// null, which raises): shared first steps of creating and updating a header.
bool TakeNameAndDescription(const Poco::JSON::Object::Ptr &Body, ObjectInfo &Info) {
    // A body without a name leaves the one in the header as it is, which lets an update send just
    // the keys it wants to change.
    if (Body->has("name"))
        Info.name = Body->get("name").toString();
    // The test looks at the header, not the body. With "HQ" already in the header, a body that has
    // no name passes; a body with an empty name fails, and by then the header's name has been
    // overwritten and the description has not been read.
    if (Info.name.empty())
        return false;
    // Unlike the name, the description may be empty, so a body can clear it by sending an empty
    // text.
    if (Body->has("description"))
        Info.description = Body->get("description").toString();
    return true;
}

} // namespace

// Both overloads write the names in upper case as the tables spell them, whatever case was used
// when the value was read.
std::string to_string(LocationType Type) { return NameOf(Type, LocationTypeNames); }
std::string to_string(ContactType Type) { return NameOf(Type, ContactTypeNames); }
// The enum type must be given explicitly, because it appears only in the return type of ValueOf
// and cannot be deduced from the arguments. It must match the table passed with it, or an index
// would be cast to the wrong enum.
LocationType location_from_string(const std::string &Text) {
    return ValueOf<LocationType>(Text, LocationTypeNames);
}
// Matching ignores case, so "Csr" gives the value 3, which to_string turns back into "CSR".
ContactType contact_from_string(const std::string &Text) {
    return ValueOf<ContactType>(Text, ContactTypeNames);
}

// ---- header and shared pieces -----------------------------------------------

namespace {

// Through this table a document can supply id, created and modified as well; CreateObjectInfo
// overwrites all three. The create and update functions do not touch the tags, so new tags have to
// reach the header another way, such as through this table.
const auto ObjectInfoFields =
    FieldTable(Field("id", &ObjectInfo::id), Field("name", &ObjectInfo::name),
               Field("description", &ObjectInfo::description), Field("created", &ObjectInfo::created),
               Field("modified", &ObjectInfo::modified), Field("notes", &ObjectInfo::notes),
               Field("tags", &ObjectInfo::tags));

// These key names belong to DeviceRules alone. ConfigurationDetails spells a similar key
// "firmwareRCOnly", so the two tables are not interchangeable.
const auto DeviceRulesFields =
    FieldTable(Field("rcOnly", &DeviceRules::rcOnly), Field("rrm", &DeviceRules::rrm),
               Field("firmwareUpgrade", &DeviceRules::firmwareUpgrade));

} // namespace

// The tables sit in an unnamed namespace and are private to this source file, while the
// conversions are placed outside it, in the namespace of the structs. A table has to be defined
// above the line that uses it.
FIELD_TABLE_CONVERSIONS(ObjectInfo, ObjectInfoFields)
FIELD_TABLE_CONVERSIONS(DeviceRules, DeviceRulesFields)

bool CreateObjectInfo(const Poco::JSON::Object::Ptr &Body, const SecurityObjects::UserInfo &User,
                      ObjectInfo &Info) {
    // The clock is read once, so the creation time, the modification time and the time on the
    // notes are all equal for a new object.
    const auto Now = Utils::Now();
    // This check comes before the notes, times and id are set, so a refused body leaves those
    // parts of the header as they were.
    if (!TakeNameAndDescription(Body, Info))
        return false;
    // The notes are those the header already holds, not the body's: blank ones
    // are dropped, the others restamped as written now by this user.
    SecurityObjects::NoteInfoVec Stamped;
    // The result is collected in a second vector, since entries may be dropped on the way. Notes
    // "", "a", "b" become two notes, "a" and "b", in their old order.
    for (const auto &N : Info.notes) {
        // Only a note of length zero counts as blank; one made of spaces is kept.
        if (N.note.empty())
            continue;
        // The values are given by position: time, author, text. Any author or time that the note
        // had before is replaced, so a client cannot create an object with notes in someone else's
        // name.
        Stamped.push_back(SecurityObjects::NoteInfo{Now, User.email, N.note});
    }
    // The old list is replaced as a whole, so a header whose notes were all blank ends up with
    // none.
    Info.notes = std::move(Stamped);
    // Equal times mark an object that has not been changed since its creation; UpdateObjectInfo
    // later moves only the modification time.
    Info.created = Info.modified = Now;
    // A fresh id replaces whatever the header held, so this function must not be used on an object
    // that already exists, or references to its old id would no longer match.
    Info.id = MicroServiceCreateUUID();
    return true;
}

// This form is for a header filled in by the caller: it reads no body, does not check the name and
// leaves the notes alone, so it cannot return false. The user parameter sets it apart from the
// other overload but has no effect on the result.
bool CreateObjectInfo([[maybe_unused]] const SecurityObjects::UserInfo &User, ObjectInfo &Info) {
    Info.created = Info.modified = Utils::Now();
    Info.id = MicroServiceCreateUUID();
    return true;
}

// Expects the stored header in Info, so that whatever the body omits keeps its present value. The
// id and the creation time are not touched, and a body that carries them does not change them
// here. Notes are merged into those already held, where CreateObjectInfo restamps the held ones
// and ignores the body's.
bool UpdateObjectInfo(const Poco::JSON::Object::Ptr &Body, const SecurityObjects::UserInfo &User,
                      ObjectInfo &Info) {
    // Taken before the merge, so the modification time is the moment at which the update began.
    const auto Now = Utils::Now();
    if (!TakeNameAndDescription(Body, Info))
        return false;
    (void)SecurityObjects::MergeNotes(Body, User, Info.notes);
    // Set even when the body changed nothing, since the outcome of the merge is discarded and the
    // values are not compared. A refused name returns earlier and leaves the old time in place.
    Info.modified = Now;
    return true;
}

// ---- entities, venues, management policies and roles ---------------------------

namespace {
// The entries hold pointers to members of ManagementPolicyEntry, so a member that is renamed in
// the struct fails to compile here, while the quoted key is plain text that no compiler checks.
// Changing a key breaks documents written with the old one.
const auto ManagementPolicyEntryFields = FieldTable(
    Field("users", &ManagementPolicyEntry::users), Field("resources", &ManagementPolicyEntry::resources),
    Field("access", &ManagementPolicyEntry::access), Field("policy", &ManagementPolicyEntry::policy));
// Header takes the info member without a key, unlike Field, which names the key its member is
// stored under.
const auto ManagementPolicyFields =
    FieldTable(Header(&ManagementPolicy::info), Field("entries", &ManagementPolicy::entries),
               Field("inUse", &ManagementPolicy::inUse), Field("entity", &ManagementPolicy::entity));
// The singular managementPolicy and the plural managementPolicies are two separate keys with
// separate members. Neither is derived from the other, so code that changes one has to decide
// about the other.
const auto EntityFields =
    FieldTable(Header(&Entity::info), Field("parent", &Entity::parent), Field("venues", &Entity::venues),
               Field("children", &Entity::children), Field("contacts", &Entity::contacts),
               Field("locations", &Entity::locations), Field("managementPolicy", &Entity::managementPolicy),
               Field("deviceConfiguration", &Entity::deviceConfiguration), Field("devices", &Entity::devices),
               Field("deviceRules", &Entity::deviceRules), Field("sourceIP", &Entity::sourceIP),
               Field("variables", &Entity::variables), Field("managementPolicies", &Entity::managementPolicies),
               Field("managementRoles", &Entity::managementRoles), Field("maps", &Entity::maps),
               Field("configurations", &Entity::configurations));
const auto DiGraphEntryFields =
    FieldTable(Field("parent", &DiGraphEntry::parent), Field("child", &DiGraphEntry::child));
// Near twins of the entity's keys need care: a venue has "location" where an entity has
// "locations", and it names both a parent and an entity.
const auto VenueFields =
    FieldTable(Header(&Venue::info), Field("parent", &Venue::parent), Field("entity", &Venue::entity),
               Field("children", &Venue::children), Field("devices", &Venue::devices),
               Field("topology", &Venue::topology), Field("design", &Venue::design),
               Field("managementPolicy", &Venue::managementPolicy),
               Field("deviceConfiguration", &Venue::deviceConfiguration), Field("contacts", &Venue::contacts),
               Field("location", &Venue::location), Field("deviceRules", &Venue::deviceRules),
               Field("sourceIP", &Venue::sourceIP), Field("variables", &Venue::variables),
               Field("managementPolicies", &Venue::managementPolicies),
               Field("managementRoles", &Venue::managementRoles), Field("maps", &Venue::maps),
               Field("configurations", &Venue::configurations), Field("boards", &Venue::boards));
const auto UserInfoDigestFields =
    FieldTable(Field("id", &UserInfoDigest::id), Field("entity", &UserInfoDigest::entity),
               Field("children", &UserInfoDigest::children));
const auto ManagementRoleFields =
    FieldTable(Header(&ManagementRole::info), Field("managementPolicy", &ManagementRole::managementPolicy),
               Field("users", &ManagementRole::users), Field("entity", &ManagementRole::entity),
               Field("venue", &ManagementRole::venue));
const auto VenueDeviceListFields = FieldTable(
    Field("id", &VenueDeviceList::id), Field("name", &VenueDeviceList::name),
    Field("description", &VenueDeviceList::description), Field("devices", &VenueDeviceList::devices));

} // namespace

// Each line pairs a struct with its own table. A struct that gains a member also needs an entry in
// its table, or the member is left out of the JSON without any compile error.
FIELD_TABLE_CONVERSIONS(ManagementPolicyEntry, ManagementPolicyEntryFields)
FIELD_TABLE_CONVERSIONS(ManagementPolicy, ManagementPolicyFields)
FIELD_TABLE_CONVERSIONS(Entity, EntityFields)
FIELD_TABLE_CONVERSIONS(DiGraphEntry, DiGraphEntryFields)
FIELD_TABLE_CONVERSIONS(Venue, VenueFields)
FIELD_TABLE_CONVERSIONS(UserInfoDigest, UserInfoDigestFields)
FIELD_TABLE_CONVERSIONS(ManagementRole, ManagementRoleFields)
FIELD_TABLE_CONVERSIONS(VenueDeviceList, VenueDeviceListFields)

// ---- operators, service classes and variables ----------------------------------

namespace {
const auto VariableFields = FieldTable(Field("type", &Variable::type), Field("weight", &Variable::weight),
                                       Field("prefix", &Variable::prefix), Field("value", &Variable::value));
// The conversions work on a JSON object, not on a bare array, so a list gets a struct of its own
// with one named key.
const auto VariableListFields = FieldTable(Field("variables", &VariableList::variables));
const auto VariableBlockFields =
    FieldTable(Header(&VariableBlock::info), Field("variables", &VariableBlock::variables),
               Field("entity", &VariableBlock::entity), Field("venue", &VariableBlock::venue),
               Field("subscriber", &VariableBlock::subscriber), Field("inventory", &VariableBlock::inventory),
               Field("configurations", &VariableBlock::configurations),
               Field("managementPolicy", &VariableBlock::managementPolicy));
const auto VariableBlockListFields = FieldTable(Field("variableBlocks", &VariableBlockList::variableBlocks));
const auto OperatorFields = FieldTable(
    Header(&Operator::info), Field("managementPolicy", &Operator::managementPolicy),
    Field("managementRoles", &Operator::managementRoles), Field("deviceRules", &Operator::deviceRules),
    Field("variables", &Operator::variables), Field("defaultOperator", &Operator::defaultOperator),
    Field("sourceIP", &Operator::sourceIP), Field("registrationId", &Operator::registrationId));
const auto OperatorListFields = FieldTable(Field("operators", &OperatorList::operators));
// Cost, currency and period are separate keys, and the table does no check that they fit together;
// that is left to the code that uses the object.
const auto ServiceClassFields =
    FieldTable(Header(&ServiceClass::info), Field("operatorId", &ServiceClass::operatorId),
               Field("managementPolicy", &ServiceClass::managementPolicy), Field("cost", &ServiceClass::cost),
               Field("currency", &ServiceClass::currency), Field("period", &ServiceClass::period),
               Field("billingCode", &ServiceClass::billingCode), Field("variables", &ServiceClass::variables),
               Field("defaultService", &ServiceClass::defaultService));
const auto ServiceClassListFields = FieldTable(Field("serviceClasses", &ServiceClassList::serviceClasses));

} // namespace

FIELD_TABLE_CONVERSIONS(Variable, VariableFields)
FIELD_TABLE_CONVERSIONS(VariableList, VariableListFields)
FIELD_TABLE_CONVERSIONS(VariableBlock, VariableBlockFields)
FIELD_TABLE_CONVERSIONS(VariableBlockList, VariableBlockListFields)
FIELD_TABLE_CONVERSIONS(Operator, OperatorFields)
FIELD_TABLE_CONVERSIONS(OperatorList, OperatorListFields)
FIELD_TABLE_CONVERSIONS(ServiceClass, ServiceClassFields)
FIELD_TABLE_CONVERSIONS(ServiceClassList, ServiceClassListFields)

// ---- locations and contacts ----------------------------------------------------

namespace {

// Keys that the three forms of a location share, in reading order.
template <typename S> auto AddressFields() {
    // A template is needed because a pointer to a member belongs to one struct: S::city of a
    // Location cannot serve an OperatorLocation. Each form must therefore declare all of these
    // members under the same names, and a key added here appears in all three.
    return FieldTable(Field("buildingName", &S::buildingName), Field("addressLines", &S::addressLines),
                      Field("city", &S::city), Field("state", &S::state), Field("postal", &S::postal),
                      Field("country", &S::country), Field("phones", &S::phones),
                      Field("mobiles", &S::mobiles), Field("geoCode", &S::geoCode));
}

// Keys that the three forms of a contact share, in reading order.
template <typename S> auto PersonFields() {
    // Works as AddressFields does, for the contact structs. A key added here needs the member in
    // Contact, OperatorContact and SubContact alike, otherwise the file does not compile.
    return FieldTable(
        Field("title", &S::title), Field("salutation", &S::salutation), Field("firstname", &S::firstname),
        Field("lastname", &S::lastname), Field("initials", &S::initials), Field("visual", &S::visual),
        Field("mobiles", &S::mobiles), Field("phones", &S::phones), Field("primaryEmail", &S::primaryEmail),
        Field("secondaryEmail", &S::secondaryEmail), Field("accessPIN", &S::accessPIN));
}

// The closing keys of a location or contact of an entity's tree...
template <typename S> auto EntityOwnerFields() {
    // Kept apart from the shared keys because the Sub forms have no owner keys and the operator
    // forms end with different ones.
    return FieldTable(Field("inUse", &S::inUse), Field("entity", &S::entity),
                      Field("managementPolicy", &S::managementPolicy));
}

// ...and of one that belongs to an operator.
template <typename S> auto OperatorOwnerFields() {
    return FieldTable(Field("operatorId", &S::operatorId), Field("subscriberDeviceId", &S::subscriberDeviceId),
                      Field("managementPolicy", &S::managementPolicy));
}

// The pieces are joined in the order given, so the header comes first, then the type, the address
// and the owner. EnumText receives both directions of the conversion: a document's "manual" is
// looked up as the value 3 and written back as "MANUAL".
const auto LocationFields = std::tuple_cat(
    FieldTable(Header(&Location::info), EnumText("type", &Location::type, to_string, location_from_string)),
    AddressFields<Location>(), EntityOwnerFields<Location>());
// The type goes through a plain Field here, so the enum name table plays no part and a text
// outside LocationTypeNames is not turned into UNKNOWN.
const auto OperatorLocationFields =
    std::tuple_cat(FieldTable(Header(&OperatorLocation::info), Field("type", &OperatorLocation::type)),
                   AddressFields<OperatorLocation>(), OperatorOwnerFields<OperatorLocation>());
// This form has neither a header nor owner keys, so on its own it carries no id.
const auto SubLocationFields =
    std::tuple_cat(FieldTable(Field("type", &SubLocation::type)), AddressFields<SubLocation>());
const auto OperatorLocationListFields = FieldTable(Field("locations", &OperatorLocationList::locations));
// Passing to_string by name works although it is overloaded, because the enum type of the member
// selects the overload.
const auto ContactFields = std::tuple_cat(
    FieldTable(Header(&Contact::info), EnumText("type", &Contact::type, to_string, contact_from_string)),
    PersonFields<Contact>(), EntityOwnerFields<Contact>());
const auto OperatorContactFields =
    std::tuple_cat(FieldTable(Header(&OperatorContact::info), Field("type", &OperatorContact::type)),
                   PersonFields<OperatorContact>(), OperatorOwnerFields<OperatorContact>());
const auto SubContactFields =
    std::tuple_cat(FieldTable(Field("type", &SubContact::type)), PersonFields<SubContact>());
const auto OperatorContactListFields = FieldTable(Field("contacts", &OperatorContactList::contacts));

} // namespace

void Location::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, LocationFields); }
// Written out by hand because the type must be set before the table is read, and the conversion
// macro is given just a struct and a table. Without this step, an object that is read into twice
// could keep the type of the first document.
bool Location::from_json(const Poco::JSON::Object::Ptr &Obj) {
    // A document without a type, or with a null one, reads as the empty text,
    // which names no type.
    type = location_from_string("");
    // Comes after the preset on purpose: in the other order the preset would wipe out the type
    // just read.
    return ReadFieldsOrFalse(*this, Obj, LocationFields);
}
FIELD_TABLE_CONVERSIONS(OperatorLocation, OperatorLocationFields)
FIELD_TABLE_CONVERSIONS(SubLocation, SubLocationFields)
FIELD_TABLE_CONVERSIONS(OperatorLocationList, OperatorLocationListFields)
void Contact::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, ContactFields); }
// Follows Location::from_json step by step, with the contact names; a change to how a missing type
// is handled belongs in both.
bool Contact::from_json(const Poco::JSON::Object::Ptr &Obj) {
    // A document without a type, or with a null one, reads as the empty text,
    // which names no type.
    type = contact_from_string("");
    return ReadFieldsOrFalse(*this, Obj, ContactFields);
}
FIELD_TABLE_CONVERSIONS(OperatorContact, OperatorContactFields)
FIELD_TABLE_CONVERSIONS(SubContact, SubContactFields)
FIELD_TABLE_CONVERSIONS(OperatorContactList, OperatorContactListFields)

// ---- inventory, device configurations and overrides ----------------------------

namespace {
// Several keys, such as deviceType, qrCode, geoCode and realMacAddress, recur in
// SubscriberDeviceFields. The tables are independent, so a key meant for both has to be added to
// both.
const auto InventoryTagFields =
    FieldTable(Header(&InventoryTag::info), Field("serialNumber", &InventoryTag::serialNumber),
               Field("venue", &InventoryTag::venue), Field("entity", &InventoryTag::entity),
               Field("subscriber", &InventoryTag::subscriber), Field("deviceType", &InventoryTag::deviceType),
               Field("qrCode", &InventoryTag::qrCode), Field("geoCode", &InventoryTag::geoCode),
               Field("location", &InventoryTag::location), Field("contact", &InventoryTag::contact),
               Field("deviceConfiguration", &InventoryTag::deviceConfiguration),
               Field("deviceRules", &InventoryTag::deviceRules),
               Field("managementPolicy", &InventoryTag::managementPolicy),
               Field("state", &InventoryTag::state), Field("devClass", &InventoryTag::devClass),
               Field("locale", &InventoryTag::locale), Field("realMacAddress", &InventoryTag::realMacAddress),
               Field("doNotAllowOverrides", &InventoryTag::doNotAllowOverrides));
const auto InventoryConfigApplyResultFields =
    FieldTable(Field("appliedConfiguration", &InventoryConfigApplyResult::appliedConfiguration),
               Field("warnings", &InventoryConfigApplyResult::warnings),
               Field("errors", &InventoryConfigApplyResult::errors),
               Field("errorCode", &InventoryConfigApplyResult::errorCode));
const auto InventoryTagListFields = FieldTable(Field("taglist", &InventoryTagList::taglist));
const auto SerialNumberListFields = FieldTable(Field("serialNumbers", &SerialNumberList::serialNumbers));
const auto DeviceConfigurationElementFields =
    FieldTable(Field("name", &DeviceConfigurationElement::name),
               Field("description", &DeviceConfigurationElement::description),
               Field("weight", &DeviceConfigurationElement::weight),
               Field("configuration", &DeviceConfigurationElement::configuration));
// In reading order, which differs from the declaration order.
const auto DeviceConfigurationFields = FieldTable(
    Header(&DeviceConfiguration::info), Field("managementPolicy", &DeviceConfiguration::managementPolicy),
    Field("deviceTypes", &DeviceConfiguration::deviceTypes), Field("inUse", &DeviceConfiguration::inUse),
    Field("variables", &DeviceConfiguration::variables),
    Field("subscriberOnly", &DeviceConfiguration::subscriberOnly),
    Field("entity", &DeviceConfiguration::entity), Field("venue", &DeviceConfiguration::venue),
    Field("subscriber", &DeviceConfiguration::subscriber),
    Field("configuration", &DeviceConfiguration::configuration),
    Field("deviceRules", &DeviceConfiguration::deviceRules));
const auto ConfigurationDetailsFields = FieldTable(
    Field("configuration", &ConfigurationDetails::configuration), Field("rrm", &ConfigurationDetails::rrm),
    Field("firmwareRCOnly", &ConfigurationDetails::firmwareRCOnly),
    Field("firmwareUpgrade", &ConfigurationDetails::firmwareUpgrade));
const auto RRMAlgorithmDetailsFields = FieldTable(Field("name", &RRMAlgorithmDetails::name),
                                                  Field("parameters", &RRMAlgorithmDetails::parameters));
// The name and parameters of an algorithm are not keys at this level; they have their own table,
// RRMAlgorithmDetailsFields.
const auto RRMDetailsFields =
    FieldTable(Field("vendor", &RRMDetails::vendor), Field("schedule", &RRMDetails::schedule),
               Field("algorithms", &RRMDetails::algorithms));
const auto ConfigurationOverrideFields =
    FieldTable(Field("source", &ConfigurationOverride::source), Field("reason", &ConfigurationOverride::reason),
               Field("parameterName", &ConfigurationOverride::parameterName),
               Field("parameterType", &ConfigurationOverride::parameterType),
               Field("parameterValue", &ConfigurationOverride::parameterValue),
               Field("modified", &ConfigurationOverride::modified));
// The serial number stands once, on the list. The table of a single override has no such key, so
// an override taken out of its list no longer tells which device it is for.
const auto ConfigurationOverrideListFields =
    FieldTable(Field("serialNumber", &ConfigurationOverrideList::serialNumber),
               Field("managementPolicy", &ConfigurationOverrideList::managementPolicy),
               Field("overrides", &ConfigurationOverrideList::overrides));
// Both entries are WriteOnly, and Report gets just a to_json below, so a report is produced here
// but not read back.
const auto ReportFields =
    FieldTable(WriteOnly("snapshot", &Report::snapshot), WriteOnly("devices", &Report::devices));

} // namespace

FIELD_TABLE_CONVERSIONS(InventoryTag, InventoryTagFields)
FIELD_TABLE_CONVERSIONS(InventoryConfigApplyResult, InventoryConfigApplyResultFields)
FIELD_TABLE_CONVERSIONS(InventoryTagList, InventoryTagListFields)
FIELD_TABLE_CONVERSIONS(SerialNumberList, SerialNumberListFields)
FIELD_TABLE_CONVERSIONS(DeviceConfigurationElement, DeviceConfigurationElementFields)
FIELD_TABLE_CONVERSIONS(DeviceConfiguration, DeviceConfigurationFields)
FIELD_TABLE_CONVERSIONS(ConfigurationDetails, ConfigurationDetailsFields)
FIELD_TABLE_CONVERSIONS(RRMAlgorithmDetails, RRMAlgorithmDetailsFields)
FIELD_TABLE_CONVERSIONS(RRMDetails, RRMDetailsFields)
FIELD_TABLE_CONVERSIONS(ConfigurationOverride, ConfigurationOverrideFields)
FIELD_TABLE_CONVERSIONS(ConfigurationOverrideList, ConfigurationOverrideListFields)
void Report::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, ReportFields); }
// Empties the devices and leaves the snapshot as it was, so a report that is reused needs a new
// snapshot set separately.
void Report::reset() { devices.clear(); }

// ---- maps, access lists, usage lists, sign-ups and subscriber devices ----------

namespace {
// UuidList, ObjectACLList and MapList all use the key "list", so the key alone does not tell which
// kind of list a document holds.
const auto UuidListFields = FieldTable(Field("list", &UuidList::list));
const auto ObjectACLFields = FieldTable(Field("users", &ObjectACL::users), Field("roles", &ObjectACL::roles),
                                        Field("access", &ObjectACL::access));
const auto ObjectACLListFields = FieldTable(Field("list", &ObjectACLList::list));
const auto MapFields = FieldTable(
    Header(&Map::info), Field("data", &Map::data), Field("entity", &Map::entity),
    Field("creator", &Map::creator), Field("visibility", &Map::visibility), Field("access", &Map::access),
    Field("managementPolicy", &Map::managementPolicy), Field("venue", &Map::venue));
const auto MapListFields = FieldTable(Field("list", &MapList::list));
const auto ExpandedUseEntryFields =
    FieldTable(Field("uuid", &ExpandedUseEntry::uuid), Field("name", &ExpandedUseEntry::name),
               Field("description", &ExpandedUseEntry::description));
const auto ExpandedUseEntryListFields =
    FieldTable(Field("type", &ExpandedUseEntryList::type), Field("entries", &ExpandedUseEntryList::entries));
const auto ExpandedUseEntryMapListFields = FieldTable(Field("entries", &ExpandedUseEntryMapList::entries));
// The status, statusCode, error, submitted and completed members are written as they stand. The
// table derives none from another, so the code that moves a sign-up forward must keep them in
// step.
const auto SignupEntryFields = FieldTable(
    Header(&SignupEntry::info), Field("email", &SignupEntry::email), Field("userId", &SignupEntry::userId),
    Field("macAddress", &SignupEntry::macAddress), Field("serialNumber", &SignupEntry::serialNumber),
    Field("submitted", &SignupEntry::submitted), Field("completed", &SignupEntry::completed),
    Field("status", &SignupEntry::status), Field("error", &SignupEntry::error),
    Field("statusCode", &SignupEntry::statusCode), Field("deviceID", &SignupEntry::deviceID),
    Field("registrationId", &SignupEntry::registrationId), Field("operatorId", &SignupEntry::operatorId));
const auto SubscriberDeviceFields = FieldTable(
    Header(&SubscriberDevice::info), Field("serialNumber", &SubscriberDevice::serialNumber),
    Field("deviceType", &SubscriberDevice::deviceType), Field("operatorId", &SubscriberDevice::operatorId),
    Field("subscriberId", &SubscriberDevice::subscriberId), Field("location", &SubscriberDevice::location),
    Field("contact", &SubscriberDevice::contact),
    Field("managementPolicy", &SubscriberDevice::managementPolicy),
    Field("serviceClass", &SubscriberDevice::serviceClass), Field("qrCode", &SubscriberDevice::qrCode),
    Field("geoCode", &SubscriberDevice::geoCode), Field("deviceRules", &SubscriberDevice::deviceRules),
    Field("state", &SubscriberDevice::state), Field("locale", &SubscriberDevice::locale),
    Field("billingCode", &SubscriberDevice::billingCode),
    Field("configuration", &SubscriberDevice::configuration), Field("suspended", &SubscriberDevice::suspended),
    Field("realMacAddress", &SubscriberDevice::realMacAddress));
const auto SubscriberDeviceListFields =
    FieldTable(Field("subscriberDevices", &SubscriberDeviceList::subscriberDevices));

} // namespace

// Map here is the struct of this namespace, not a standard container.
FIELD_TABLE_CONVERSIONS(UuidList, UuidListFields)
FIELD_TABLE_CONVERSIONS(ObjectACL, ObjectACLFields)
FIELD_TABLE_CONVERSIONS(ObjectACLList, ObjectACLListFields)
FIELD_TABLE_CONVERSIONS(Map, MapFields)
FIELD_TABLE_CONVERSIONS(MapList, MapListFields)
FIELD_TABLE_CONVERSIONS(ExpandedUseEntry, ExpandedUseEntryFields)
FIELD_TABLE_CONVERSIONS(ExpandedUseEntryList, ExpandedUseEntryListFields)
FIELD_TABLE_CONVERSIONS(ExpandedUseEntryMapList, ExpandedUseEntryMapListFields)
FIELD_TABLE_CONVERSIONS(SignupEntry, SignupEntryFields)
FIELD_TABLE_CONVERSIONS(SubscriberDevice, SubscriberDeviceFields)
FIELD_TABLE_CONVERSIONS(SubscriberDeviceList, SubscriberDeviceListFields)

#undef TABLE_DRIVEN

} // namespace Tarvelo::ProvObjects
