/*
 * Converts the certificate records to and from JSON through field tables, and clears the
 * dashboard. Certificates, entities, batches and jobs go both ways: FIELD_TABLE_CONVERSIONS makes
 * their to_json and from_json out of one table. The two dashboard records get only a to_json here,
 * which passes their table to WriteFields. Dashboard::reset empties the fields that the
 * dashboard's table writes, so the two lists have to be kept in step.
 */
#include "RESTObjects/RESTAPI_CertObjects.h"

#include "RESTObjects/RESTAPI_utils.h"

namespace Tarvelo::CertObjects {

using namespace RESTAPI_utils;

namespace {

// There is one list for all uses, with key and certificate among the rest, so a caller that wants
// to hold a value back has to do so in its own copy before to_json.
const auto CertificateEntryFields = FieldTable(
    Field("id", &CertificateEntry::id), Field("entity", &CertificateEntry::entity),
    Field("creator", &CertificateEntry::creator), Field("type", &CertificateEntry::type),
    Field("status", &CertificateEntry::status), Field("certificate", &CertificateEntry::certificate),
    Field("key", &CertificateEntry::key), Field("devid", &CertificateEntry::devid),
    Field("cas", &CertificateEntry::cas), Field("manufacturer", &CertificateEntry::manufacturer),
    Field("model", &CertificateEntry::model), Field("redirector", &CertificateEntry::redirector),
    Field("commonName", &CertificateEntry::commonName),
    Field("certificateId", &CertificateEntry::certificateId), Field("batch", &CertificateEntry::batch),
    Field("created", &CertificateEntry::created), Field("modified", &CertificateEntry::modified),
    Field("revoked", &CertificateEntry::revoked), Field("revokeCount", &CertificateEntry::revokeCount),
    Field("synched", &CertificateEntry::synched));

// suspended and deleted are ordinary fields here: the table does not leave out an entity that has
// one set, so filtering is up to the caller.
const auto EntityEntryFields = FieldTable(
    Field("id", &EntityEntry::id), Field("creator", &EntityEntry::creator), Field("name", &EntityEntry::name),
    Field("description", &EntityEntry::description),
    Field("defaultRedirector", &EntityEntry::defaultRedirector), Field("apiKey", &EntityEntry::apiKey),
    Field("serverEnrollmentProfile", &EntityEntry::serverEnrollmentProfile),
    Field("clientEnrollmentProfile", &EntityEntry::clientEnrollmentProfile),
    Field("organization", &EntityEntry::organization), Field("created", &EntityEntry::created),
    Field("modified", &EntityEntry::modified), Field("suspended", &EntityEntry::suspended),
    Field("deleted", &EntityEntry::deleted), Field("notes", &EntityEntry::notes));

const auto BatchEntryFields =
    FieldTable(Field("id", &BatchEntry::id), Field("entity", &BatchEntry::entity),
               Field("creator", &BatchEntry::creator), Field("name", &BatchEntry::name),
               Field("description", &BatchEntry::description),
               Field("manufacturer", &BatchEntry::manufacturer), Field("model", &BatchEntry::model),
               Field("redirector", &BatchEntry::redirector), Field("commonNames", &BatchEntry::commonNames),
               Field("jobHistory", &BatchEntry::jobHistory), Field("notes", &BatchEntry::notes),
               Field("submitted", &BatchEntry::submitted), Field("started", &BatchEntry::started),
               Field("completed", &BatchEntry::completed), Field("modified", &BatchEntry::modified));

// commonNames, completedNames and errorNames are three independent fields; the table does not
// require a name in the last two to stand in the first.
const auto JobEntryFields = FieldTable(
    Field("id", &JobEntry::id), Field("entity", &JobEntry::entity), Field("creator", &JobEntry::creator),
    Field("batch", &JobEntry::batch), Field("commonNames", &JobEntry::commonNames),
    Field("completedNames", &JobEntry::completedNames), Field("errorNames", &JobEntry::errorNames),
    Field("status", &JobEntry::status), Field("command", &JobEntry::command),
    Field("parameters", &JobEntry::parameters), Field("submitted", &JobEntry::submitted),
    Field("started", &JobEntry::started), Field("completed", &JobEntry::completed),
    Field("requesterUsername", &JobEntry::requesterUsername));

const auto DashBoardYearlyStatsFields = FieldTable(Field("year", &DashBoardYearlyStats::year),
                                                   Field("activeCerts", &DashBoardYearlyStats::activeCerts),
                                                   Field("revokedCerts", &DashBoardYearlyStats::revokedCerts));

// The nine entries match what reset() handles: three numbers, five containers in its loop and one
// cleared by itself. A field added only here would keep its old value after a reset, and one added
// only there would not reach JSON.
const auto DashboardFields = FieldTable(
    Field("snapshot", &Dashboard::snapshot), Field("numberOfIssuedCerts", &Dashboard::numberOfIssuedCerts),
    Field("numberOfRevokedCerts", &Dashboard::numberOfRevokedCerts),
    Field("activeCertsPerOrganization", &Dashboard::activeCertsPerOrganization),
    Field("revokedCertsPerOrganization", &Dashboard::revokedCertsPerOrganization),
    Field("numberOfRedirectors", &Dashboard::numberOfRedirectors),
    Field("deviceTypes", &Dashboard::deviceTypes),
    Field("monthlyNumberOfCerts", &Dashboard::monthlyNumberOfCerts),
    Field("monthlyNumberOfCertsPerOrgPerYear", &Dashboard::monthlyNumberOfCertsPerOrgPerYear));

} // namespace

// The conversions stand outside the unnamed namespace because a member function can only be
// defined in a namespace that encloses its class.
FIELD_TABLE_CONVERSIONS(CertificateEntry, CertificateEntryFields)

FIELD_TABLE_CONVERSIONS(EntityEntry, EntityEntryFields)

FIELD_TABLE_CONVERSIONS(BatchEntry, BatchEntryFields)

FIELD_TABLE_CONVERSIONS(JobEntry, JobEntryFields)

void DashBoardYearlyStats::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, DashBoardYearlyStatsFields);
}

void Dashboard::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, DashboardFields); }

void Dashboard::reset() {
    // The chain runs from right to left: numberOfRevokedCerts gets the 0 first and passes it on.
    snapshot = numberOfIssuedCerts = numberOfRevokedCerts = 0;
    // The list holds addresses because a list of the containers themselves would hold copies, and
    // clearing those would leave the members full. The addresses must share one type, so a
    // container of another type needs its own clear().
    for (auto *Map : {&activeCertsPerOrganization, &revokedCertsPerOrganization, &numberOfRedirectors,
                      &deviceTypes, &monthlyNumberOfCerts})
        Map->clear();
    monthlyNumberOfCertsPerOrgPerYear.clear();
}

} // namespace Tarvelo::CertObjects
