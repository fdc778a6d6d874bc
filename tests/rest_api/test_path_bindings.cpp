// Path templates and the bindings they capture.

#include <gtest/gtest.h>

#include "framework/RESTAPI_Handler.h"

using Tarvelo::RESTAPIHandler;

namespace {

// Runs ParseBindings over a table of paths and template lists and compares the result and the
// captured values. The cases fix that literal pieces are matched with their case, that the number
// of pieces must agree, and that a name in braces is stored in lower case: {Id} yields "id".
TEST(PathBindings, TemplatesMatchPieceByPiece) {
    struct Case {
        std::string Path;
        std::list<std::string> Templates;
        bool Matches;
        RESTAPIHandler::BindingMap Bindings;
    } Cases[] = {
        {"/api/v1/hello", {"/api/v1/hello"}, true, {}},
        {"/api/v1/hello/", {"/api/v1/hello"}, false, {}},
        {"/api/v1/Hello", {"/api/v1/hello"}, false, {}},
        {"/api/v1", {"/api/v1/hello"}, false, {}},
        {"/api/v1/device/42", {"/api/v1/device/{Id}"}, true, {{"id", "42"}}},
        {"/api/v1/device/42/x", {"/api/v1/device/{id}"}, false, {}},
        {"/api/v1/device/", {"/api/v1/device/{id}"}, true, {{"id", ""}}},
        {"/api/v1/a/1/b/2", {"/api/v1/a/{x}/b/{y}"}, true, {{"x", "1"}, {"y", "2"}}},
        // The first template that matches wins.
        {"/api/v1/device/7",
         {"/api/v1/other", "/api/v1/device/{serial}", "/api/v1/device/{id}"},
         true,
         {{"serial", "7"}}},
        // A binding written by a template that failed further along stays behind.
        {"/api/v1/device/7/cmd", {"/api/v1/{kind}/7/stop", "/api/v1/device/7/cmd"}, true, {{"kind", "device"}}},
    };
    for (const auto &C : Cases) {
        // Starts with a key that no template captures, to show that the call empties the map
        // first.
        RESTAPIHandler::BindingMap Bindings{{"stale", "x"}};
        EXPECT_EQ(RESTAPIHandler::ParseBindings(C.Path, C.Templates, Bindings), C.Matches) << C.Path;
        // Without a match the map is not compared, so the empty bindings in those rows state no
        // expectation.
        if (C.Matches)
            EXPECT_EQ(Bindings, C.Bindings) << C.Path;
        EXPECT_EQ(Bindings.count("stale"), 0u) << "bindings are cleared first: " << C.Path;
    }
}

} // namespace
