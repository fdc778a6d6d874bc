// Analytics objects: what the generic harness cannot see. The client history's
// flat rate fields keep the widths of the rate record (32-bit rates and widths,
// 16-bit MCS and stream counts), the signed members take negative values, the
// station counters per traffic identifier never travel in JSON, and the empty
// report writes nothing.

#include <gtest/gtest.h>

#include "Poco/JSON/Object.h"

#include "ObjectHarness.h"
#include "RESTObjects/RESTAPI_AnalyticsObjects.h"

using namespace ObjectHarness;
namespace AO = Tarvelo::AnalyticsObjects;

namespace {

const char *const Family = "AnalyticsObjects";

// A value at the edge of its member's range reads; one past it fails the
// record and leaves the member as it was.
const RegisterFailures NumericWidths({
    {"RatesAtTheirMaxima", Family, "WifiClientHistory",
     R"({"rx_bitrate": 4294967295, "rx_chwidth": 4294967295, "rx_mcs": 65535, "rx_nss": 65535,
         "tx_bitrate": 4294967295, "tx_chwidth": 4294967295, "tx_mcs": 65535, "tx_nss": 65535})",
     true, "",
     R"({"rx_bitrate": 4294967295, "rx_chwidth": 4294967295, "rx_mcs": 65535, "rx_nss": 65535,
         "tx_bitrate": 4294967295, "tx_chwidth": 4294967295, "tx_mcs": 65535, "tx_nss": 65535})"},
    {"ReceiveWidthBeyond32Bits", Family, "WifiClientHistory", R"({"rx_chwidth": 4294967296, "rx_mcs": 3})",
     false, "", R"({"rx_chwidth": 0, "rx_mcs": 0})"},
    {"TransmitBitrateBeyond32Bits", Family, "WifiClientHistory",
     R"({"tx_bitrate": 4294967296, "tx_chwidth": 3})", false, "", R"({"tx_bitrate": 0, "tx_chwidth": 0})"},
    {"TransmitStreamsBeyond16Bits", Family, "WifiClientHistory", R"({"tx_nss": 65536, "tx_vht": true})",
     false, "", R"({"tx_nss": 0, "tx_vht": false})"},
    {"RateRecordMcsBeyond16Bits", Family, "WifiClientRate", R"({"bitrate": 5, "mcs": 65536, "nss": 1})",
     false, "", R"({"bitrate": 5, "mcs": 0, "nss": 0})"},
    {"RateRecordBitrateBeyond32Bits", Family, "WifiClientRate", R"({"bitrate": 4294967296, "chwidth": 20})",
     false, "", R"({"bitrate": 0, "chwidth": 0})"},
    {"SignalsAtSigned64Minimum", Family, "WifiClientHistory",
     R"({"rssi": -9223372036854775808, "noise": -1, "ack_signal": -2, "ack_signal_avg": -3})", true, "",
     R"({"rssi": -9223372036854775808, "noise": -1, "ack_signal": -2, "ack_signal_avg": -3})"},
    {"NegativeRadioTemperature", Family, "RadioTimePoint", R"({"temperature": -40, "noise": -101})", true, "",
     R"({"temperature": -40, "noise": -101})"},
    {"NegativeCounter", Family, "APTimePoint", R"({"collisions": -1, "multicast": 2})", false, "",
     R"({"collisions": 0, "multicast": 0})"},
});

AO::TIDstat_entry Tid(uint64_t N) { return {N, N + 1, N + 2, N + 3}; }

TEST(UETimePointTidStats, CopiesCarryThemAndJsonNeverDoes) {
    AO::UETimePoint Station;
    Station.station = "st1";
    Station.tidstats = {Tid(10), Tid(20)};

    const AO::UETimePoint Copy = Station;
    ASSERT_EQ(Copy.tidstats.size(), 2u);
    EXPECT_EQ(Copy.tidstats[1].tx_msdu_retries, 23u);

    Poco::JSON::Object Written;
    Copy.to_json(Written);
    EXPECT_FALSE(Written.has("tidstats"));

    // A document that names them changes nothing of what the station holds.
    AO::UETimePoint Read = Copy;
    EXPECT_TRUE(Read.from_json(Parse(R"({"tidstats": [{"rx_msdu": 1}], "rssi": -40})")));
    EXPECT_EQ(Read.rssi, -40);
    ASSERT_EQ(Read.tidstats.size(), 2u);
    EXPECT_EQ(Read.tidstats[0].rx_msdu, 10u);
}

TEST(AnalyticsReport, WritesNothingIntoAnObjectThatAlreadyHoldsKeys) {
    Poco::JSON::Object Target;
    Target.set("kept", 1);
    AO::Report R;
    R.reset();
    R.to_json(Target);
    EXPECT_EQ(Compact(Target), R"({"kept":1})");
}

} // namespace
