// What the generic harness does not show about the load-simulator objects:
// the dashboard that holds nothing.

#include <gtest/gtest.h>

#include "ObjectHarness.h"
#include "RESTObjects/RESTAPI_ZULSobjects.h"

using namespace Tarvelo::ZULSObjects;
using ObjectHarness::Compact;
using ObjectHarness::Parse;

TEST(SimulatorDashboard, WritesNothingAndReadsAnything) {
    Dashboard Board;
    Poco::JSON::Object Target;
    Target.set("kept", 1);
    Board.to_json(Target);
    EXPECT_EQ(Compact(Target), R"({"kept":1})");

    for (const char *Doc : {"{}", R"({"snapshot": "x", "list": 5})"})
        EXPECT_TRUE(Board.from_json(Parse(Doc))) << Doc;
    Board.reset();
}
