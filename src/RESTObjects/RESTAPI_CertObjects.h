#pragma once

// Data objects of the certificate service: issued certificates, the entities
// they belong to, certificate batches and jobs, and the certificate dashboard.
// Members are named after their JSON keys.

#include <cstdint>
#include <string>
#include <vector>

#include "Poco/JSON/Object.h"

#include "RESTObjects/RESTAPI_SecurityObjects.h"
#include "framework/TarveloTypes.h"

namespace Tarvelo::CertObjects {

struct CertificateEntry {
    std::string id;
    std::string entity;
    std::string creator;
    std::string type;
    std::string status;
    std::string certificate;
    std::string key;
    std::string devid;
    std::string cas;
    std::string manufacturer;
    std::string model;
    std::string redirector;
    std::string commonName;
    std::string certificateId;
    std::string batch;
    uint64_t created = 0;
    uint64_t modified = 0;
    uint64_t revoked = 0;
    uint64_t revokeCount = 0;
    uint64_t synched = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct EntityEntry {
    std::string id;
    std::string creator;
    std::string name;
    std::string description;
    std::string defaultRedirector;
    std::string apiKey;
    std::string serverEnrollmentProfile;
    std::string clientEnrollmentProfile;
    std::string organization;
    SecurityObjects::NoteInfoVec notes;
    bool suspended = false;
    bool deleted = false;
    uint64_t created = 0;
    uint64_t modified = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Certificates ordered together.
struct BatchEntry {
    std::string id;
    std::string entity;
    std::string creator;
    std::string name;
    std::string description;
    std::string manufacturer;
    std::string model;
    std::string redirector;
    Types::StringVec commonNames;
    Types::StringVec jobHistory;
    SecurityObjects::NoteInfoVec notes;
    uint64_t submitted = 0;
    uint64_t started = 0;
    uint64_t completed = 0;
    uint64_t modified = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// One job run on a batch.
struct JobEntry {
    std::string id;
    std::string entity;
    std::string creator;
    std::string batch;
    std::string command;
    Types::StringVec commonNames;
    Types::StringVec completedNames;
    Types::StringVec errorNames;
    Types::StringPairVec parameters;
    std::string status;
    uint64_t submitted = 0;
    uint64_t started = 0;
    uint64_t completed = 0;
    std::string requesterUsername;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Certificate counts of one year per organisation and month (writer only).
struct DashBoardYearlyStats {
    uint64_t year = 0;
    Types::YearlyCountedMap activeCerts;
    Types::YearlyCountedMap revokedCerts;

    void to_json(Poco::JSON::Object &Obj) const;
};

// The certificate dashboard (writer only).
struct Dashboard {
    uint64_t snapshot = 0;
    uint64_t numberOfIssuedCerts = 0;
    uint64_t numberOfRevokedCerts = 0;
    Types::CountedMap activeCertsPerOrganization;
    Types::CountedMap revokedCertsPerOrganization;
    Types::CountedMap numberOfRedirectors;
    Types::CountedMap deviceTypes;
    Types::CountedMap monthlyNumberOfCerts;
    std::vector<DashBoardYearlyStats> monthlyNumberOfCertsPerOrgPerYear;

    void to_json(Poco::JSON::Object &Obj) const;
    // Sets the three numbers (snapshot included) to 0 and empties the maps and the yearly list.
    void reset();
};

} // namespace Tarvelo::CertObjects
