// What the generic harness does not show about the certificate objects: the
// yearly count maps, and the dashboard's reset.

#include <gtest/gtest.h>

#include "ObjectHarness.h"
#include "RESTObjects/RESTAPI_CertObjects.h"

using namespace Tarvelo::CertObjects;
using ObjectHarness::Written;

// Compares exact JSON text to pin down two things about the certificate objects: the order in
// which nested count maps are written, and the state of a dashboard after reset. Each test fills
// an object by hand and passes it to Written, so a change of key order or of an empty list's form
// fails too.
TEST(CertificateYearlyStats, BothLevelsAreWrittenInAscendingKeyOrder) {
    DashBoardYearlyStats Stats;
    Stats.year = 2024;
    // The counts go in as 12, 2, 10 and must come out as 2, 10, 12. Text order would put 10 before
    // 2, so this also shows that the inner keys sort as numbers.
    Stats.activeCerts = {{"zeta", {{12, 4}, {2, 7}, {10, 1}}}, {"alpha", {}}};
    Stats.revokedCerts = {{"beta", {{3, 9}}}};
    EXPECT_EQ(Written(Stats),
              R"({"activeCerts":[{"index":[],"tag":"alpha"},)"
              R"({"index":[{"counter":7,"value":2},{"counter":1,"value":10},{"counter":4,"value":12}],"tag":"zeta"}],)"
              R"("revokedCerts":[{"index":[{"counter":9,"value":3}],"tag":"beta"}],"year":2024})");
}

TEST(CertificateDashboard, ResetZeroesEverythingTheSnapshotToo) {
    Dashboard Board;
    Board.snapshot = 1700000000;
    Board.numberOfIssuedCerts = 3;
    Board.numberOfRevokedCerts = 2;
    for (auto *Map : {&Board.activeCertsPerOrganization, &Board.revokedCertsPerOrganization,
                      &Board.numberOfRedirectors, &Board.deviceTypes, &Board.monthlyNumberOfCerts})
        (*Map)["x"] = 1;
    // Two default elements are enough: reset has to empty the list, not just clear what its
    // elements hold.
    Board.monthlyNumberOfCertsPerOrgPerYear.resize(2);

    Board.reset();
    EXPECT_EQ(Written(Board), R"({"activeCertsPerOrganization":[],"deviceTypes":[],"monthlyNumberOfCerts":[],)"
                              R"("monthlyNumberOfCertsPerOrgPerYear":[],"numberOfIssuedCerts":0,)"
                              R"("numberOfRedirectors":[],"numberOfRevokedCerts":0,)"
                              R"("revokedCertsPerOrganization":[],"snapshot":0})");
}
