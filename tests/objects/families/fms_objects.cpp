// The firmware object model in the data-object harness: every structure, and
// the inputs that make its readers fail.

#include "ObjectHarness.h"

#include "RESTObjects/RESTAPI_FMSObjects.h"

namespace {

using namespace ObjectHarness;
namespace FMS = Tarvelo::FMSObjects;

// Also the prefix of each entry's label, as in FMSObjects_Firmware. A failure case has to use the
// same family and the exact name of an entry below, since Find compares both strings in full and
// throws std::invalid_argument when nothing matches.
const char *const Family = "FMSObjects";

// DeviceInformation names its list by the path history/deviceTypes because the array sits in a
// nested object; FirmwareList names only firmwares, as the notes of each firmware lie inside that
// array. DeviceReport lists all ten of its keys as not read, so ExpectedAfterRead swaps every one
// for its fresh value and the fixture's own values drop out of the expected text. A key that its
// reader starts to take must leave that list, or the expectation would still ask for the fresh
// value. The With calls set separate fields, so their order in a chain does not matter.
const RegisterObjects FirmwareEntries({
    Entry<FMS::Firmware>(Family, "Firmware", {{"notes"}, {}}),
    Entry<FMS::FirmwareList>(Family, "FirmwareList", {{"firmwares"}, {}}),
    Entry<FMS::DeviceType>(Family, "DeviceType", {{"notes"}, {}}),
    Entry<FMS::DeviceTypeList>(Family, "DeviceTypeList", {{"deviceTypes"}, {}}),
    Entry<FMS::RevisionHistoryEntry>(Family, "RevisionHistoryEntry").WithDefaults(R"({"upgraded": 0})"),
    Entry<FMS::RevisionHistoryEntryList>(Family, "RevisionHistoryEntryList", {{"deviceTypes"}, {}}),
    Entry<FMS::FirmwareAgeDetails>(Family, "FirmwareAgeDetails"),
    Entry<FMS::DeviceConnectionInformation>(Family, "DeviceConnectionInformation"),
    // Its reader takes nothing: every key stays at what a fresh report writes.
    Entry<FMS::DeviceReport>(Family, "DeviceReport")
        .WithNotRead({"ouis", "revisions", "deviceTypes", "status", "endPoints", "usingLatest",
                      "unknownFirmwares", "snapshot", "numberOfDevices", "totalSecondsOld"})
        .WithDefaults(R"({"snapshot": 0, "numberOfDevices": 0})"),
    Entry<FMS::DeviceInformation>(Family, "DeviceInformation", {{"history/deviceTypes"}, {}}),
    Entry<FMS::DeviceCurrentInfo>(Family, "DeviceCurrentInfo").WithDefaults(R"({"upgraded": 0})"),
    Entry<FMS::DeviceCurrentInfoList>(Family, "DeviceCurrentInfoList", {{"devices"}, {}}),
});

// Firmware readers catch every exception silently: false, nothing printed,
// the keys before the failing one read.
const RegisterFailures FirmwareFailures({
    {"SizeThatIsText", Family, "Firmware",
     R"({"id": "fw-1", "release": "r", "deviceType": "dt", "description": "d", "revision": "rev", "uri": "u",
         "image": "i", "imageDate": 7, "size": "big", "downloadCount": 3, "latest": true})",
     false, "",
     R"({"id": "fw-1", "revision": "rev", "image": "i", "imageDate": 7, "size": 0, "downloadCount": 0,
         "latest": false})"},
    {"FirmwareThatIsNull", Family, "FirmwareList", R"({"firmwares": [{"id": "a"}, null, {"id": "c"}]})",
     false, "", R"({"firmwares/0/id": "a"})"},
    {"RevisionThatIsNoObject", Family, "DeviceInformation",
     R"({"serialNumber": "sn", "history": {"deviceTypes": [{"id": "h1"}, "h2"]}, "currentFirmware": "rev"})",
     true, "", R"({"serialNumber": "sn", "history/deviceTypes/0/id": "h1", "currentFirmware": "rev"})"},
    {"ReportReadsNothing", Family, "DeviceReport",
     R"({"ouis": 5, "snapshot": "x", "numberOfDevices": 3, "status": [{"tag": "up", "value": 1}]})", true, "",
     R"({"ouis": [], "snapshot": 0, "numberOfDevices": 0, "status": []})"},
});

} // namespace
