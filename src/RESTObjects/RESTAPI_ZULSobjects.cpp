/*
 * Turns the simulator's data objects into Poco JSON objects and, except for the status, back
 * again. A constant table per type pairs each key with a member pointer, and the conversions walk
 * that table. Reading goes into an object that already holds its defaults, so a key that is left
 * out keeps them.
 */
#include "RESTObjects/RESTAPI_ZULSobjects.h"

#include "RESTObjects/RESTAPI_utils.h"

namespace Tarvelo::ZULSObjects {

using namespace RESTAPI_utils;

namespace {

// Table order is reading order, and a value that cannot be converted ends the reading. With
// "devices" set to "abc" in a fresh object, the texts before it are already stored, devices stays
// at 5 and from_json returns false.
const auto SimulationDetailsFields = FieldTable(
    Field("id", &SimulationDetails::id), Field("name", &SimulationDetails::name),
    Field("gateway", &SimulationDetails::gateway), Field("certificate", &SimulationDetails::certificate),
    Field("key", &SimulationDetails::key), Field("macPrefix", &SimulationDetails::macPrefix),
    Field("deviceType", &SimulationDetails::deviceType), Field("devices", &SimulationDetails::devices),
    Field("healthCheckInterval", &SimulationDetails::healthCheckInterval),
    Field("stateInterval", &SimulationDetails::stateInterval),
    Field("minAssociations", &SimulationDetails::minAssociations),
    Field("maxAssociations", &SimulationDetails::maxAssociations),
    Field("minClients", &SimulationDetails::minClients), Field("maxClients", &SimulationDetails::maxClients),
    Field("simulationLength", &SimulationDetails::simulationLength),
    Field("threads", &SimulationDetails::threads), Field("clientInterval", &SimulationDetails::clientInterval),
    Field("keepAlive", &SimulationDetails::keepAlive),
    Field("reconnectInterval", &SimulationDetails::reconnectInterval),
    Field("concurrentDevices", &SimulationDetails::concurrentDevices));

// Reading appends to the vector, so filling the same object twice keeps both sets of elements.
const auto SimulationDetailsListFields = FieldTable(Field("list", &SimulationDetailsList::list));

const auto SimulationStatusFields = FieldTable(
    Field("id", &SimulationStatus::id), Field("simulationId", &SimulationStatus::simulationId),
    Field("state", &SimulationStatus::state), Field("tx", &SimulationStatus::tx),
    Field("rx", &SimulationStatus::rx), Field("msgsTx", &SimulationStatus::msgsTx),
    Field("msgsRx", &SimulationStatus::msgsRx), Field("liveDevices", &SimulationStatus::liveDevices),
    Field("timeToFullDevices", &SimulationStatus::timeToFullDevices),
    Field("startTime", &SimulationStatus::startTime), Field("endTime", &SimulationStatus::endTime),
    Field("errorDevices", &SimulationStatus::errorDevices), Field("owner", &SimulationStatus::owner));

} // namespace

FIELD_TABLE_CONVERSIONS(SimulationDetails, SimulationDetailsFields)

FIELD_TABLE_CONVERSIONS(SimulationDetailsList, SimulationDetailsListFields)

void SimulationStatus::to_json(Poco::JSON::Object &Obj) const {
    // FIELD_TABLE_CONVERSIONS does not fit here: it would also define a from_json, which this type
    // does not declare.
    WriteFields(*this, Obj, SimulationStatusFields);
}

void Dashboard::to_json(Poco::JSON::Object &) const {}
bool Dashboard::from_json(const Poco::JSON::Object::Ptr &) { return true; }
void Dashboard::reset() {}

} // namespace Tarvelo::ZULSObjects
