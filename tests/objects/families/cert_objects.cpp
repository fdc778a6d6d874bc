// The certificate object model in the data-object harness: every structure,
// and the inputs that make its readers fail.

#include "ObjectHarness.h"

#include "RESTObjects/RESTAPI_CertObjects.h"

namespace {

using namespace ObjectHarness;
namespace Cert = Tarvelo::CertObjects;

const char *const Family = "CertObjects";

const RegisterObjects CertificateEntries({
    Entry<Cert::CertificateEntry>(Family, "CertificateEntry"),
    Entry<Cert::EntityEntry>(Family, "EntityEntry", {{"notes"}, {}}),
    Entry<Cert::BatchEntry>(Family, "BatchEntry", {{"notes"}, {"commonNames", "jobHistory"}}),
    Entry<Cert::JobEntry>(Family, "JobEntry", {{"parameters"}, {"commonNames", "completedNames", "errorNames"}}),
    Entry<Cert::DashBoardYearlyStats>(Family, "DashBoardYearlyStats"),
    Entry<Cert::Dashboard>(Family, "Dashboard"),
});

// Certificate readers catch every exception silently: false, nothing printed,
// the keys before the failing one read.
const RegisterFailures CertificateFailures({
    {"ParameterWithNullTag", Family, "JobEntry",
     R"({"id": "j1", "commonNames": ["a"], "status": "running", "command": "generate",
         "parameters": [{"tag": "days", "value": "30"}, {"tag": null, "value": "x"}], "submitted": 5})",
     false, "",
     R"({"id": "j1", "commonNames": ["a"], "status": "running", "command": "generate",
         "parameters": [{"tag": "days", "value": "30"}], "submitted": 0})"},
    {"CreatedThatIsText", Family, "EntityEntry",
     R"({"id": "e1", "organization": "org", "created": "today", "modified": 4, "notes": [{"note": "n"}]})",
     false, "", R"({"id": "e1", "organization": "org", "created": 0, "modified": 0, "notes": []})"},
    {"CommonNameThatIsNull", Family, "BatchEntry",
     R"({"id": "b1", "redirector": "gw", "commonNames": ["a", null, "c"], "jobHistory": ["j1"]})", false, "",
     R"({"id": "b1", "redirector": "gw", "commonNames": ["a"], "jobHistory": []})"},
});

} // namespace
