// What the generic harness does not show about the gateway objects: embedded
// documents, the device's unwritten type and its printed line, the dashboard's
// maps and reset, certificate texts and the connection time.

#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "Poco/Exception.h"

#include "ObjectHarness.h"
#include "RESTObjects/RESTAPI_GWobjects.h"
#include "framework/utils.h"

using namespace Tarvelo;
using namespace Tarvelo::GWObjects;
using ObjectHarness::CaptureStdout;
using ObjectHarness::Compact;
using ObjectHarness::Parse;
using ObjectHarness::Written;

namespace {

// Writes a structure whose text member under Key holds the given text.
struct EmbeddedMember {
    const char *Structure;
    const char *Key;
    // The function hides the structure's type, so that members of different structures can sit in
    // one array and run through the same checks.
    std::function<std::string(const std::string &)> WriteWithText;
};

// T is deduced from the pointer to member, so a table row names its structure only through the
// member.
template <typename T>
EmbeddedMember Embedding(const char *Structure, const char *Key, std::string T::*Member) {
    // Member is captured by value because the lambda runs long after this call has returned. Each
    // call fills a fresh T, so no text carries over from one check to the next.
    return {Structure, Key, [Member](const std::string &Text) {
                T Value;
                Value.*Member = Text;
                return Written(Value);
            }};
}

const EmbeddedMember EmbeddedMembers[] = {
    Embedding("Device", "configuration", &Device::configuration),
    Embedding("Statistics", "data", &Statistics::data),
    Embedding("Capabilities", "capabilities", &Capabilities::capabilities),
    Embedding("DeviceLog", "data", &DeviceLog::data),
    Embedding("HealthCheck", "values", &HealthCheck::values),
    Embedding("DefaultConfiguration", "configuration", &DefaultConfiguration::configuration),
    Embedding("CommandDetails", "details", &CommandDetails::details),
    Embedding("CommandDetails", "results", &CommandDetails::results),
};

// Parsing the output and printing just one key keeps the expected texts independent of the
// structure's other members.
std::string Member(const std::string &Written, const char *Key) { return Compact(Parse(Written)->get(Key)); }

} // namespace

TEST(GatewayEmbeddedDocuments, WrittenAsObjectsEmptyTextAsEmptyObject) {
    for (const auto &M : EmbeddedMembers) {
        // The assertions are the same lines for every row, so the trace is what tells which
        // structure and key failed.
        SCOPED_TRACE(std::string(M.Structure) + " " + M.Key);
        EXPECT_EQ(Member(M.WriteWithText(""), M.Key), "{}");
        // Spaces go and keys are sorted at the outer level, while array order and the nested null
        // are kept.
        EXPECT_EQ(Member(M.WriteWithText(R"({"b": 1, "a": [true, {"c": null}]})"), M.Key),
                  R"({"a":[true,{"c":null}],"b":1})");
        // Text that holds no JSON object cannot be written.
        for (const char *Bad : {"[1,2]", "\"text\"", "42", "not json", "{\"a\":"})
            EXPECT_THROW(M.WriteWithText(Bad), Poco::Exception) << Bad;
    }
}

TEST(GatewayEmbeddedDocuments, ReadBackAsTextWhateverTheyHold) {
    // An object is printed anew in compact form, but a JSON string is taken character for
    // character. The second row therefore keeps the space after its colon, even though its content
    // looks like an object. Reading accepts more than writing does: 42 is stored as text here,
    // while the test above shows that such text throws when written.
    const std::pair<const char *, const char *> Cases[] = {
        {R"({"b": 2, "a": {"x": [1, 2]}})", R"({"a":{"x":[1,2]},"b":2})"},
        {R"("{\"kept\": \"as is\"}")", R"({"kept": "as is"})"},
        {R"("plain text")", "plain text"},
        {"42", "42"},
    };
    for (const auto &[Value, Text] : Cases) {
        const auto Doc = Parse(std::string(R"({"configuration": )") + Value + "}");
        Device D;
        DefaultConfiguration C;
        EXPECT_TRUE(D.from_json(Doc));
        EXPECT_TRUE(C.from_json(Doc));
        EXPECT_EQ(D.configuration, Text) << Value;
        EXPECT_EQ(C.configuration, Text) << Value;
    }
}

TEST(GatewayDevice, TypeIsReadButNeverWrittenAndPrintShowsIt) {
    Device D;
    ASSERT_TRUE(D.from_json(Parse(R"({"serialNumber": "24f5a2b3c4d5", "deviceType": "acme_ap100",
        "macAddress": "24:f5:a2:b3:c4:d5", "manufacturer": "Acme", "configuration": {"uuid": 2, "a": 1}})")));
    EXPECT_EQ(D.deviceType, "acme_ap100");
    EXPECT_FALSE(Parse(Written(D))->has("deviceType"));

    // The configuration is printed in the form it was read into, compact and with sorted keys, so
    // "uuid" moves behind "a". The final newline belongs to the expected line.
    EXPECT_EQ(CaptureStdout([&] { D.Print(); }),
              "Device: 24f5a2b3c4d5 DeviceType:acme_ap100 MACAddress:24:f5:a2:b3:c4:d5 Manufacturer:Acme "
              R"({"a":1,"uuid":2})"
              "\n");
}

TEST(GatewayDevice, WithStatusWritesWhatToJsonWrites) {
    Device D;
    // The two writers are compared with each other and not with a fixed text, so a field added to
    // only one of them fails here if its key is written.
    ASSERT_TRUE(D.from_json(Parse(ObjectHarness::Find("GWObjects", "Device").Fixture())));
    D.UUID = 77;
    D.firmware = "fw-3";
    Poco::JSON::Object WithStatus;
    D.to_json_with_status(WithStatus);
    EXPECT_EQ(Compact(WithStatus), Written(D));
}

TEST(GatewayDashboard, CountMapsAreWrittenInKeyOrder) {
    Dashboard Board;
    // The keys are compared by character code, so the upper-case "Upgrade" comes before "factory"
    // and "reboot".
    Board.commands = {{"reboot", 2}, {"Upgrade", 3}, {"factory", 1}};
    EXPECT_EQ(Member(Written(Board), "commands"),
              R"([{"tag":"Upgrade","value":3},{"tag":"factory","value":1},{"tag":"reboot","value":2}])");
}

TEST(GatewayDashboard, ResetEmptiesEveryMapAndStampsTheSnapshot) {
    Dashboard Board;
    for (auto *Map : {&Board.commands, &Board.upTimes, &Board.memoryUsed, &Board.load1, &Board.load5,
                      &Board.load15, &Board.vendors, &Board.status, &Board.deviceType, &Board.healths,
                      &Board.certificates, &Board.lastContact, &Board.associations})
        (*Map)["x"] = 1;
    Board.numberOfDevices = 9;
    // The old value is far from any present clock reading, so it cannot pass for a new stamp.
    Board.snapshot = 5;

    ObjectHarness::ExpectStampedDuring([&] { Board.reset(); }, Board.snapshot);

    Board.snapshot = 0;
    // Every map must still be written, as an empty array. "load15" stands before "load5" because
    // keys are compared as text and '1' sorts before '5'.
    EXPECT_EQ(Written(Board),
              R"({"associations":[],"certificates":[],"commands":[],"deviceType":[],"healths":[],)"
              R"("lastContact":[],"load1":[],"load15":[],"load5":[],"memoryUsed":[],)"
              R"("numberOfDevices":0,"snapshot":0,"status":[],"upTimes":[],"vendors":[]})");
}

TEST(GatewayConnectionState, CertificateValidationIsWrittenAsItsName) {
    // The values 0 to 3 have names of their own. 4 is the first one beyond them, and it and all
    // larger values tried fall back to the text for 0.
    const std::pair<uint32_t, const char *> Cases[] = {
        {0, "NO_CERTIFICATE"}, {1, "VALID_CERTIFICATE"}, {2, "MISMATCH_SERIAL"},         {3, "VERIFIED"},
        {4, "NO_CERTIFICATE"}, {7, "NO_CERTIFICATE"},    {0xffffffffu, "NO_CERTIFICATE"}};
    for (const auto &[Value, Text] : Cases) {
        ConnectionState C;
        C.verifiedCertificate = static_cast<CertificateValidation>(Value);
        EXPECT_EQ(Parse(Written(C))->getValue<std::string>("verifiedCertificate"), Text) << Value;
    }
}

TEST(GatewayConnectionState, TotalConnectionTimeCountsFromStartAndNeverWraps) {
    const auto Now = Utils::Now();
    struct Case {
        uint64_t Started;
        uint64_t AtLeast;
        uint64_t Slack; // seconds the clock may move during the test
    };
    // The total is the clock at the time of writing minus the start. With unsigned numbers a start
    // 1000 seconds ahead would wrap to a huge value, so the last two rows demand exactly 0. For
    // Now - 100 the result may lie between 100 and 102.
    const Case Cases[] = {
        {Now, 0, 2},
        {Now - 100, 100, 2},
        {0, Now, 2},
        {Now + 1000, 0, 0}, // a start ahead of the clock
        {std::numeric_limits<uint64_t>::max(), 0, 0},
    };
    for (const auto &C : Cases) {
        ConnectionState S;
        S.started = C.Started;
        // Only the start is set above; the total is worked out while the object is written.
        const auto Total = Parse(Written(S))->getValue<uint64_t>("totalConnectionTime");
        EXPECT_GE(Total, C.AtLeast) << C.Started;
        EXPECT_LE(Total, C.AtLeast + C.Slack) << C.Started;
    }
}
