#include "RESTObjects/RESTAPI_FMSObjects.h"

#include "RESTObjects/RESTAPI_utils.h"
#include "framework/utils.h"

namespace Tarvelo::FMSObjects {

using namespace RESTAPI_utils;

namespace {

const auto FirmwareFields = FieldTable(
    Field("id", &Firmware::id), Field("release", &Firmware::release), Field("deviceType", &Firmware::deviceType),
    Field("description", &Firmware::description), Field("revision", &Firmware::revision),
    Field("uri", &Firmware::uri), Field("image", &Firmware::image), Field("imageDate", &Firmware::imageDate),
    Field("size", &Firmware::size), Field("downloadCount", &Firmware::downloadCount),
    Field("firmwareHash", &Firmware::firmwareHash), Field("owner", &Firmware::owner),
    Field("location", &Firmware::location), Field("uploader", &Firmware::uploader),
    Field("digest", &Firmware::digest), Field("latest", &Firmware::latest), Field("notes", &Firmware::notes),
    Field("created", &Firmware::created));

const auto FirmwareListFields = FieldTable(Field("firmwares", &FirmwareList::firmwares));

const auto DeviceTypeFields = FieldTable(
    Field("id", &DeviceType::id), Field("deviceType", &DeviceType::deviceType),
    Field("manufacturer", &DeviceType::manufacturer), Field("model", &DeviceType::model),
    Field("policy", &DeviceType::policy), Field("notes", &DeviceType::notes),
    Field("lastUpdate", &DeviceType::lastUpdate), Field("created", &DeviceType::created));

const auto DeviceTypeListFields = FieldTable(Field("deviceTypes", &DeviceTypeList::deviceTypes));

const auto RevisionHistoryEntryFields = FieldTable(
    Field("id", &RevisionHistoryEntry::id), Field("serialNumber", &RevisionHistoryEntry::serialNumber),
    Field("fromRelease", &RevisionHistoryEntry::fromRelease), Field("toRelease", &RevisionHistoryEntry::toRelease),
    Field("commandUUID", &RevisionHistoryEntry::commandUUID), Field("revisionId", &RevisionHistoryEntry::revisionId),
    Field("upgraded", &RevisionHistoryEntry::upgraded));

const auto RevisionHistoryEntryListFields = FieldTable(Field("deviceTypes", &RevisionHistoryEntryList::deviceTypes));

const auto FirmwareAgeDetailsFields = FieldTable(
    Field("latestId", &FirmwareAgeDetails::latestId), Field("image", &FirmwareAgeDetails::image),
    Field("imageDate", &FirmwareAgeDetails::imageDate), Field("revision", &FirmwareAgeDetails::revision),
    Field("uri", &FirmwareAgeDetails::uri), Field("age", &FirmwareAgeDetails::age),
    Field("latest", &FirmwareAgeDetails::latest));

const auto DeviceConnectionInformationFields = FieldTable(
    Field("serialNumber", &DeviceConnectionInformation::serialNumber),
    Field("revision", &DeviceConnectionInformation::revision),
    Field("deviceType", &DeviceConnectionInformation::deviceType),
    Field("endPoint", &DeviceConnectionInformation::endPoint),
    Field("lastUpdate", &DeviceConnectionInformation::lastUpdate),
    Field("status", &DeviceConnectionInformation::status));

const auto DeviceReportFields = FieldTable(
    Field("ouis", &DeviceReport::ouis), Field("revisions", &DeviceReport::revisions),
    Field("deviceTypes", &DeviceReport::deviceTypes), Field("status", &DeviceReport::status),
    Field("endPoints", &DeviceReport::endPoints), Field("usingLatest", &DeviceReport::usingLatest),
    Field("unknownFirmwares", &DeviceReport::unknownFirmwares), Field("snapshot", &DeviceReport::snapshot),
    Field("numberOfDevices", &DeviceReport::numberOfDevices),
    Field("totalSecondsOld", &DeviceReport::totalSecondsOld));

const auto DeviceInformationFields = FieldTable(
    Field("serialNumber", &DeviceInformation::serialNumber), Field("history", &DeviceInformation::history),
    Field("currentFirmware", &DeviceInformation::currentFirmware),
    Field("currentFirmwareDate", &DeviceInformation::currentFirmwareDate),
    Field("latestFirmware", &DeviceInformation::latestFirmware),
    Field("latestFirmwareDate", &DeviceInformation::latestFirmwareDate),
    Field("latestFirmwareAvailable", &DeviceInformation::latestFirmwareAvailable),
    Field("latestFirmwareURI", &DeviceInformation::latestFirmwareURI));

const auto DeviceCurrentInfoFields =
    FieldTable(Field("serialNumber", &DeviceCurrentInfo::serialNumber),
               Field("revision", &DeviceCurrentInfo::revision), Field("upgraded", &DeviceCurrentInfo::upgraded));

const auto DeviceCurrentInfoListFields = FieldTable(Field("devices", &DeviceCurrentInfoList::devices));

} // namespace

void Firmware::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, FirmwareFields); }
bool Firmware::from_json(const Poco::JSON::Object::Ptr &Obj) { return ReadFieldsOrFalse(*this, Obj, FirmwareFields); }

void FirmwareList::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, FirmwareListFields); }
bool FirmwareList::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadFieldsOrFalse(*this, Obj, FirmwareListFields);
}

void DeviceType::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, DeviceTypeFields); }
bool DeviceType::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadFieldsOrFalse(*this, Obj, DeviceTypeFields);
}

void DeviceTypeList::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, DeviceTypeListFields); }
bool DeviceTypeList::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadFieldsOrFalse(*this, Obj, DeviceTypeListFields);
}

void RevisionHistoryEntry::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, RevisionHistoryEntryFields);
}
bool RevisionHistoryEntry::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadFieldsOrFalse(*this, Obj, RevisionHistoryEntryFields);
}

void RevisionHistoryEntryList::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, RevisionHistoryEntryListFields);
}
bool RevisionHistoryEntryList::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadFieldsOrFalse(*this, Obj, RevisionHistoryEntryListFields);
}

void FirmwareAgeDetails::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, FirmwareAgeDetailsFields); }
bool FirmwareAgeDetails::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadFieldsOrFalse(*this, Obj, FirmwareAgeDetailsFields);
}

void DeviceConnectionInformation::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, DeviceConnectionInformationFields);
}
bool DeviceConnectionInformation::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadFieldsOrFalse(*this, Obj, DeviceConnectionInformationFields);
}

void DeviceReport::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, DeviceReportFields); }
bool DeviceReport::from_json(const Poco::JSON::Object::Ptr &) { return true; }

void DeviceReport::reset() {
    for (auto *Map : {&ouis, &revisions, &deviceTypes, &status, &endPoints, &usingLatest, &unknownFirmwares,
                      &totalSecondsOld})
        Map->clear();
    numberOfDevices = 0;
    snapshot = Utils::Now();
}

void DeviceInformation::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, DeviceInformationFields); }
bool DeviceInformation::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadFieldsOrFalse(*this, Obj, DeviceInformationFields);
}

void DeviceCurrentInfo::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, DeviceCurrentInfoFields); }
bool DeviceCurrentInfo::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadFieldsOrFalse(*this, Obj, DeviceCurrentInfoFields);
}

void DeviceCurrentInfoList::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, DeviceCurrentInfoListFields);
}
bool DeviceCurrentInfoList::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadFieldsOrFalse(*this, Obj, DeviceCurrentInfoListFields);
}

} // namespace Tarvelo::FMSObjects
