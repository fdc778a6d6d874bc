// What the generic harness does not show about the firmware objects: the
// report's reset.

#include <gtest/gtest.h>

#include "ObjectHarness.h"
#include "RESTObjects/RESTAPI_FMSObjects.h"

using namespace Tarvelo;
using ObjectHarness::Written;

TEST(FirmwareDeviceReport, ResetEmptiesEveryMapAndStampsTheSnapshot) {
    FMSObjects::DeviceReport Report;
    // The maps share one type, which is what lets their addresses stand in one list. A map added
    // to the report has to be added here and to the expected text by hand.
    for (auto *Map : {&Report.ouis, &Report.revisions, &Report.deviceTypes, &Report.status, &Report.endPoints,
                      &Report.usingLatest, &Report.unknownFirmwares, &Report.totalSecondsOld})
        (*Map)["x"] = 1;
    Report.numberOfDevices = 9;

    ObjectHarness::ExpectStampedDuring([&] { Report.reset(); }, Report.snapshot);

    // The reset stored the current time, which cannot be compared with a fixed text.
    Report.snapshot = 0;
    EXPECT_EQ(Written(Report), R"({"deviceTypes":[],"endPoints":[],"numberOfDevices":0,"ouis":[],"revisions":[],)"
                               R"("snapshot":0,"status":[],"totalSecondsOld":[],"unknownFirmwares":[],)"
                               R"("usingLatest":[]})");
}
