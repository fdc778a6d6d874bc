#include "RESTObjects/RESTAPI_ProvObjects.h"

#include <cstddef>

#include "Poco/String.h"

#include "RESTObjects/RESTAPI_utils.h"
#include "framework/MicroServiceFuncs.h"
#include "framework/utils.h"

namespace Tarvelo::ProvObjects {

using RESTAPI_utils::Field;
using RESTAPI_utils::FieldTable;
using RESTAPI_utils::ReadFieldsOrFalse;
using RESTAPI_utils::WriteFields;

namespace {

// Enumerator names in value order.
const char *const LocationTypeNames[] = {"SERVICE", "EQUIPMENT", "AUTO", "MANUAL", "SPECIAL", "UNKNOWN", "CORPORATE"};
const char *const ContactTypeNames[] = {"SUBSCRIBER", "USER",       "INSTALLER", "CSR",    "MANAGER",
                                        "BUSINESSOWNER", "TECHNICIAN", "CORPORATE", "UNKNOWN"};

template <typename E, std::size_t N> std::string NameOf(E Value, const char *const (&Names)[N]) {
    const auto Index = static_cast<std::size_t>(Value);
    return Index < N ? Names[Index] : "UNKNOWN";
}

// The first name equal to Text ignoring case, in value order.
template <typename E, std::size_t N> E ValueOf(const std::string &Text, const char *const (&Names)[N]) {
    for (std::size_t I = 0; I < N; ++I)
        if (Poco::icompare(Text, std::string(Names[I])) == 0)
            return static_cast<E>(I);
    return E::UNKNOWN;
}

// The "name" and "description" of a request body, when it has them (even
// null, which raises): shared first steps of creating and updating a header.
bool TakeNameAndDescription(const Poco::JSON::Object::Ptr &Body, ObjectInfo &Info) {
    if (Body->has("name"))
        Info.name = Body->get("name").toString();
    if (Info.name.empty())
        return false;
    if (Body->has("description"))
        Info.description = Body->get("description").toString();
    return true;
}

} // namespace

std::string to_string(LocationType Type) { return NameOf(Type, LocationTypeNames); }
std::string to_string(ContactType Type) { return NameOf(Type, ContactTypeNames); }
LocationType location_from_string(const std::string &Text) {
    return ValueOf<LocationType>(Text, LocationTypeNames);
}
ContactType contact_from_string(const std::string &Text) { return ValueOf<ContactType>(Text, ContactTypeNames); }

// ---- header and shared pieces -----------------------------------------------

namespace {

const auto ObjectInfoFields =
    FieldTable(Field("id", &ObjectInfo::id), Field("name", &ObjectInfo::name),
               Field("description", &ObjectInfo::description), Field("created", &ObjectInfo::created),
               Field("modified", &ObjectInfo::modified), Field("notes", &ObjectInfo::notes),
               Field("tags", &ObjectInfo::tags));

const auto DeviceRulesFields =
    FieldTable(Field("rcOnly", &DeviceRules::rcOnly), Field("rrm", &DeviceRules::rrm),
               Field("firmwareUpgrade", &DeviceRules::firmwareUpgrade));

} // namespace

void ObjectInfo::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, ObjectInfoFields); }
bool ObjectInfo::from_json(const Poco::JSON::Object::Ptr &Obj) { return ReadFieldsOrFalse(*this, Obj, ObjectInfoFields); }

void DeviceRules::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, DeviceRulesFields); }
bool DeviceRules::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadFieldsOrFalse(*this, Obj, DeviceRulesFields);
}

bool CreateObjectInfo(const Poco::JSON::Object::Ptr &Body, const SecurityObjects::UserInfo &User,
                      ObjectInfo &Info) {
    const auto Now = Utils::Now();
    if (!TakeNameAndDescription(Body, Info))
        return false;
    // The notes are those the header already holds, not the body's: blank ones
    // are dropped, the others restamped as written now by this user.
    SecurityObjects::NoteInfoVec Stamped;
    for (const auto &N : Info.notes) {
        if (N.note.empty())
            continue;
        Stamped.push_back(SecurityObjects::NoteInfo{Now, User.email, N.note});
    }
    Info.notes = std::move(Stamped);
    Info.created = Info.modified = Now;
    Info.id = MicroServiceCreateUUID();
    return true;
}

bool CreateObjectInfo([[maybe_unused]] const SecurityObjects::UserInfo &User, ObjectInfo &Info) {
    Info.created = Info.modified = Utils::Now();
    Info.id = MicroServiceCreateUUID();
    return true;
}

bool UpdateObjectInfo(const Poco::JSON::Object::Ptr &Body, const SecurityObjects::UserInfo &User,
                      ObjectInfo &Info) {
    const auto Now = Utils::Now();
    if (!TakeNameAndDescription(Body, Info))
        return false;
    (void)SecurityObjects::MergeNotes(Body, User, Info.notes);
    Info.modified = Now;
    return true;
}

} // namespace Tarvelo::ProvObjects
