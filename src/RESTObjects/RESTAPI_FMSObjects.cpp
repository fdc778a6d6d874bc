/*
 * Converts the firmware-management objects to and from JSON by way of tables instead of code
 * written out for each key. A table ties JSON keys to struct members, and the conversion macro
 * turns a struct and its table into that struct's to_json and from_json. Lists and nested objects
 * rest on the conversions of the structs they hold. DeviceReport stands apart: it writes through
 * its table, ignores its input when read, and has a reset that starts a new count.
 */
#include "RESTObjects/RESTAPI_FMSObjects.h"

#include "RESTObjects/RESTAPI_utils.h"
#include "framework/utils.h"

namespace Tarvelo::FMSObjects {

using namespace RESTAPI_utils;

namespace {

// The key string and the member pointer are the whole link between JSON and struct: renaming a
// member leaves the JSON alone, while changing a string changes what peers see. A member left out
// of the table is neither written nor read, and the compiler does not complain.
const auto FirmwareFields =
    FieldTable(Field("id", &Firmware::id), Field("release", &Firmware::release),
               Field("deviceType", &Firmware::deviceType), Field("description", &Firmware::description),
               Field("revision", &Firmware::revision), Field("uri", &Firmware::uri),
               Field("image", &Firmware::image), Field("imageDate", &Firmware::imageDate),
               Field("size", &Firmware::size), Field("downloadCount", &Firmware::downloadCount),
               Field("firmwareHash", &Firmware::firmwareHash), Field("owner", &Firmware::owner),
               Field("location", &Firmware::location), Field("uploader", &Firmware::uploader),
               Field("digest", &Firmware::digest), Field("latest", &Firmware::latest),
               Field("notes", &Firmware::notes), Field("created", &Firmware::created));

// The vector sits under one key, so a list travels as an object, {"firmwares": [...]}, and not as
// a bare array.
const auto FirmwareListFields = FieldTable(Field("firmwares", &FirmwareList::firmwares));

const auto DeviceTypeFields =
    FieldTable(Field("id", &DeviceType::id), Field("deviceType", &DeviceType::deviceType),
               Field("manufacturer", &DeviceType::manufacturer), Field("model", &DeviceType::model),
               Field("policy", &DeviceType::policy), Field("notes", &DeviceType::notes),
               Field("lastUpdate", &DeviceType::lastUpdate), Field("created", &DeviceType::created));

const auto DeviceTypeListFields = FieldTable(Field("deviceTypes", &DeviceTypeList::deviceTypes));

const auto RevisionHistoryEntryFields = FieldTable(Field("id", &RevisionHistoryEntry::id),
                                                   Field("serialNumber", &RevisionHistoryEntry::serialNumber),
                                                   Field("fromRelease", &RevisionHistoryEntry::fromRelease),
                                                   Field("toRelease", &RevisionHistoryEntry::toRelease),
                                                   Field("commandUUID", &RevisionHistoryEntry::commandUUID),
                                                   Field("revisionId", &RevisionHistoryEntry::revisionId),
                                                   Field("upgraded", &RevisionHistoryEntry::upgraded));

// DeviceTypeList uses the same key for a different element type, so the key alone does not tell
// the two lists apart; the reader has to know which one it asked for.
const auto RevisionHistoryEntryListFields =
    FieldTable(Field("deviceTypes", &RevisionHistoryEntryList::deviceTypes));

const auto FirmwareAgeDetailsFields =
    FieldTable(Field("latestId", &FirmwareAgeDetails::latestId), Field("image", &FirmwareAgeDetails::image),
               Field("imageDate", &FirmwareAgeDetails::imageDate),
               Field("revision", &FirmwareAgeDetails::revision), Field("uri", &FirmwareAgeDetails::uri),
               Field("age", &FirmwareAgeDetails::age), Field("latest", &FirmwareAgeDetails::latest));

const auto DeviceConnectionInformationFields =
    FieldTable(Field("serialNumber", &DeviceConnectionInformation::serialNumber),
               Field("revision", &DeviceConnectionInformation::revision),
               Field("deviceType", &DeviceConnectionInformation::deviceType),
               Field("endPoint", &DeviceConnectionInformation::endPoint),
               Field("lastUpdate", &DeviceConnectionInformation::lastUpdate),
               Field("status", &DeviceConnectionInformation::status));

// totalSecondsOld is a map of counters like its neighbours, not a single number, and is therefore
// written as an object.
const auto DeviceReportFields = FieldTable(
    Field("ouis", &DeviceReport::ouis), Field("revisions", &DeviceReport::revisions),
    Field("deviceTypes", &DeviceReport::deviceTypes), Field("status", &DeviceReport::status),
    Field("endPoints", &DeviceReport::endPoints), Field("usingLatest", &DeviceReport::usingLatest),
    Field("unknownFirmwares", &DeviceReport::unknownFirmwares), Field("snapshot", &DeviceReport::snapshot),
    Field("numberOfDevices", &DeviceReport::numberOfDevices),
    Field("totalSecondsOld", &DeviceReport::totalSecondsOld));

// history is a RevisionHistoryEntryList and not a plain vector, so its entries lie one level
// deeper: {"history": {"deviceTypes": [...]}}.
const auto DeviceInformationFields = FieldTable(
    Field("serialNumber", &DeviceInformation::serialNumber), Field("history", &DeviceInformation::history),
    Field("currentFirmware", &DeviceInformation::currentFirmware),
    Field("currentFirmwareDate", &DeviceInformation::currentFirmwareDate),
    Field("latestFirmware", &DeviceInformation::latestFirmware),
    Field("latestFirmwareDate", &DeviceInformation::latestFirmwareDate),
    Field("latestFirmwareAvailable", &DeviceInformation::latestFirmwareAvailable),
    Field("latestFirmwareURI", &DeviceInformation::latestFirmwareURI));

const auto DeviceCurrentInfoFields = FieldTable(Field("serialNumber", &DeviceCurrentInfo::serialNumber),
                                                Field("revision", &DeviceCurrentInfo::revision),
                                                Field("upgraded", &DeviceCurrentInfo::upgraded));

const auto DeviceCurrentInfoListFields = FieldTable(Field("devices", &DeviceCurrentInfoList::devices));

} // namespace

// These lines stand outside the unnamed namespace because member functions must be defined in a
// namespace that encloses their class, and below it because they use the tables by name.
FIELD_TABLE_CONVERSIONS(Firmware, FirmwareFields)

FIELD_TABLE_CONVERSIONS(FirmwareList, FirmwareListFields)

FIELD_TABLE_CONVERSIONS(DeviceType, DeviceTypeFields)

FIELD_TABLE_CONVERSIONS(DeviceTypeList, DeviceTypeListFields)

FIELD_TABLE_CONVERSIONS(RevisionHistoryEntry, RevisionHistoryEntryFields)

FIELD_TABLE_CONVERSIONS(RevisionHistoryEntryList, RevisionHistoryEntryListFields)

FIELD_TABLE_CONVERSIONS(FirmwareAgeDetails, FirmwareAgeDetailsFields)

FIELD_TABLE_CONVERSIONS(DeviceConnectionInformation, DeviceConnectionInformationFields)

void DeviceReport::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, DeviceReportFields); }
// The parameter is unnamed and untouched, so a null pointer is accepted too and the report keeps
// its present contents. The result true says nothing about the input.
bool DeviceReport::from_json(const Poco::JSON::Object::Ptr &) { return true; }

void DeviceReport::reset() {
    // The list takes addresses so that the loop clears the members themselves and not copies. A
    // map added to DeviceReport has to be added here as well, or its counts carry over into the
    // next report.
    for (auto *Map : {&ouis, &revisions, &deviceTypes, &status, &endPoints, &usingLatest, &unknownFirmwares,
                      &totalSecondsOld})
        Map->clear();
    numberOfDevices = 0;
    // A report that was reset carries the time of the reset, while one that was only constructed
    // still has snapshot 0.
    snapshot = Utils::Now();
}

FIELD_TABLE_CONVERSIONS(DeviceInformation, DeviceInformationFields)

FIELD_TABLE_CONVERSIONS(DeviceCurrentInfo, DeviceCurrentInfoFields)

FIELD_TABLE_CONVERSIONS(DeviceCurrentInfoList, DeviceCurrentInfoListFields)

} // namespace Tarvelo::FMSObjects
