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

} // namespace Tarvelo::ProvObjects
