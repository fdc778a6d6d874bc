/*
 * Declares plain value structs that carry firmware data between JSON and the rest of the program.
 * They hold their strings, vectors and nested objects by value, so copying one copies its
 * contents. Conversion goes through to_json, which fills an object supplied by the caller, and
 * from_json, which fills the struct and reports success as a bool. Nothing here checks that
 * related fields agree; that is up to the code that fills them.
 */
#pragma once

// Data objects of the firmware-management service: firmware images, device
// types, the firmware history and state of devices, and the fleet's firmware
// report. Members are named after their JSON keys.

#include <cstdint>
#include <string>
#include <vector>

#include "Poco/JSON/Object.h"

#include "RESTObjects/RESTAPI_SecurityObjects.h"
#include "framework/TarveloTypes.h"

namespace Tarvelo::FMSObjects {

// A default-constructed image has empty strings, zero numbers and latest false, so an unset date
// or size cannot be told from a real 0.
struct Firmware {
    std::string id;
    std::string release;
    std::string deviceType;
    std::string description;
    std::string revision;
    std::string uri;
    std::string image;
    uint64_t imageDate = 0;
    uint64_t size = 0;
    uint64_t downloadCount = 0;
    std::string firmwareHash;
    std::string owner;
    std::string location;
    std::string uploader;
    std::string digest;
    // A stored flag: the conversions copy it and do not compare imageDate with other images.
    // Whoever adds a newer image has to update the flag on the older one.
    bool latest = false;
    SecurityObjects::NoteInfoVec notes;
    uint64_t created = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};
using FirmwareVec = std::vector<Firmware>;

struct FirmwareList {
    FirmwareVec firmwares;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct DeviceType {
    std::string id;
    std::string deviceType;
    std::string manufacturer;
    std::string model;
    std::string policy;
    SecurityObjects::NoteInfoVec notes;
    uint64_t lastUpdate = 0;
    uint64_t created = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};
using DeviceTypeVec = std::vector<DeviceType>;

struct DeviceTypeList {
    DeviceTypeVec deviceTypes;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// One firmware change of a device.
struct RevisionHistoryEntry {
    std::string id;
    std::string serialNumber;
    std::string fromRelease;
    std::string toRelease;
    std::string commandUUID;
    std::string revisionId;
    uint64_t upgraded = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};
using RevisionHistoryEntryVec = std::vector<RevisionHistoryEntry>;

// The entries travel under "deviceTypes", the key of the device-type list:
// peers read them there.
struct RevisionHistoryEntryList {
    RevisionHistoryEntryVec deviceTypes;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Carries no serial number, so the caller has to remember which device the answer belongs to.
struct FirmwareAgeDetails {
    std::string latestId;
    std::string image;
    uint64_t imageDate = 0;
    std::string revision;
    std::string uri;
    // Stored as given; the conversions do not derive it from imageDate.
    uint64_t age = 0;
    bool latest = false;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct DeviceConnectionInformation {
    std::string serialNumber;
    std::string revision;
    std::string deviceType;
    std::string endPoint;
    uint64_t lastUpdate = 0;
    std::string status;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// The firmware report of the fleet; only ever written.
struct DeviceReport {
    Types::CountedMap ouis;
    Types::CountedMap revisions;
    Types::CountedMap deviceTypes;
    Types::CountedMap status;
    Types::CountedMap endPoints;
    Types::CountedMap usingLatest;
    Types::CountedMap unknownFirmwares;
    // Set by reset from the clock, in seconds since the epoch; 0 until the first reset.
    uint64_t snapshot = 0;
    uint64_t numberOfDevices = 0;
    Types::CountedMap totalSecondsOld;

    void to_json(Poco::JSON::Object &Obj) const;
    // Reads nothing and returns true.
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
    // Empties every map, sets numberOfDevices to 0 and snapshot to now.
    void reset();
};

// Firmware state of one device.
struct DeviceInformation {
    std::string serialNumber;
    // A list object and not a bare vector, which adds the "deviceTypes" level to the JSON.
    RevisionHistoryEntryList history;
    std::string currentFirmware;
    uint64_t currentFirmwareDate = 0;
    std::string latestFirmware;
    uint64_t latestFirmwareDate = 0;
    // Independent of the two firmware names above as far as this struct goes: filling
    // latestFirmware does not turn it on, so set them together.
    bool latestFirmwareAvailable = false;
    std::string latestFirmwareURI;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// The short form of a device's firmware state: the revision and one time, without the history or
// the latest image that DeviceInformation carries.
struct DeviceCurrentInfo {
    std::string serialNumber;
    std::string revision;
    uint64_t upgraded = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct DeviceCurrentInfoList {
    std::vector<DeviceCurrentInfo> devices;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

} // namespace Tarvelo::FMSObjects
