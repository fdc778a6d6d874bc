// The load-simulator object model in the data-object harness: every
// structure, and the inputs that make its readers fail.

#include "ObjectHarness.h"

#include "RESTObjects/RESTAPI_ZULSobjects.h"

namespace {

using namespace ObjectHarness;
namespace ZULS = Tarvelo::ZULSObjects;

const char *const Family = "ZULSObjects";

const char *const SimulationDefaults = R"({
    "devices": 5, "healthCheckInterval": 60, "stateInterval": 60, "minAssociations": 1, "maxAssociations": 3,
    "minClients": 1, "maxClients": 3, "simulationLength": 3600, "threads": 16, "clientInterval": 1,
    "keepAlive": 300, "reconnectInterval": 30, "concurrentDevices": 5})";

const RegisterObjects SimulatorEntries({
    Entry<ZULS::SimulationDetails>(Family, "SimulationDetails").WithDefaults(SimulationDefaults),
    Entry<ZULS::SimulationDetailsList>(Family, "SimulationDetailsList", {{"list"}, {}}),
    Entry<ZULS::SimulationStatus>(Family, "SimulationStatus"),
    Entry<ZULS::Dashboard>(Family, "Dashboard"),
});

// Simulator readers catch every exception silently: false, nothing printed,
// the keys before the failing one read and the later ones at their defaults.
const RegisterFailures SimulatorFailures({
    {"ThreadsThatIsText", Family, "SimulationDetails",
     R"({"id": "s1", "deviceType": "ap", "devices": 50, "simulationLength": 60, "threads": "many",
         "clientInterval": 9, "concurrentDevices": 8})",
     false, "",
     R"({"id": "s1", "deviceType": "ap", "devices": 50, "simulationLength": 60, "threads": 16,
         "clientInterval": 1, "concurrentDevices": 5})"},
    {"SimulationThatIsNoObject", Family, "SimulationDetailsList",
     R"({"list": [{"id": "s1", "devices": 7}, []]})", false, "", R"({"list/0/id": "s1", "list/0/devices": 7})"},
});

} // namespace
