#pragma once

// Data objects of the load-simulator service: the description of a simulation
// run, lists of them, the live status of a run and an empty dashboard. Members
// are named after their JSON keys.

#include <cstdint>
#include <string>
#include <vector>

#include "Poco/JSON/Object.h"

namespace Tarvelo::ZULSObjects {

struct SimulationDetails {
    std::string id;
    std::string name;
    std::string gateway;
    std::string certificate;
    std::string key;
    std::string macPrefix;
    std::string deviceType;
    uint64_t devices = 5;
    uint64_t healthCheckInterval = 60;
    uint64_t stateInterval = 60;
    uint64_t minAssociations = 1;
    uint64_t maxAssociations = 3;
    uint64_t minClients = 1;
    uint64_t maxClients = 3;
    uint64_t simulationLength = 3600;
    uint64_t threads = 16;
    uint64_t clientInterval = 1;
    uint64_t keepAlive = 300;
    uint64_t reconnectInterval = 30;
    uint64_t concurrentDevices = 5;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct SimulationDetailsList {
    std::vector<SimulationDetails> list;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// The live status of a run (writer only).
struct SimulationStatus {
    std::string id;
    std::string simulationId;
    std::string state;
    uint64_t tx = 0;
    uint64_t rx = 0;
    uint64_t msgsTx = 0;
    uint64_t msgsRx = 0;
    uint64_t liveDevices = 0;
    uint64_t timeToFullDevices = 0;
    uint64_t startTime = 0;
    uint64_t endTime = 0;
    uint64_t errorDevices = 0;
    std::string owner;

    void to_json(Poco::JSON::Object &Obj) const;
};

// Holds nothing: writes nothing, reads nothing.
struct Dashboard {
    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
    void reset();
};

} // namespace Tarvelo::ZULSObjects
