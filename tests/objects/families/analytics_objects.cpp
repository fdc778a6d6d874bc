// The analytics object model in the data-object harness: every structure, and
// the inputs that make its readers fail.

#include "ObjectHarness.h"

#include "RESTObjects/RESTAPI_AnalyticsObjects.h"

namespace {

using namespace ObjectHarness;
namespace AO = Tarvelo::AnalyticsObjects;

// Passed to both tables, and it must equal the fixture directory's name: Report is looked for in
// fixtures/AnalyticsObjects/Report.json. The failure table expects two kinds of outcome. A bad
// value in a key of the structure itself gives false and leaves the keys read after it at their
// defaults: rx_mcs 70000 does not fit 16 bits, so rx_mcs, rx_nss and tx_mcs all stay 0. A bad
// value inside a nested object stops only that object's reader: with rx_bytes as text, ap_data
// keeps collisions 5 and loses tx_errors, yet the point still reads serialNumber and returns true.
const char *const Family = "AnalyticsObjects";

// The third argument holds two lists of paths, first those a second read appends to, then those it
// replaces. For BoardInfo, reading a document with one note and one tag twice leaves two notes but
// still one tag. Arrays inside other arrays are not named: DeviceTimePointList gives points and
// stats but not the ssid_data within each point, which DeviceTimePoint names in its own entry,
// just as SSIDTimePoint names associations. An entry without the argument states that its fixture
// has no arrays, so a structure that gains a list needs its path added here as well as in the
// fixture.
const RegisterObjects AnalyticsEntries({
    // boards, devices and clients
    Entry<AO::Report>(Family, "Report"),
    Entry<AO::VenueInfo>(Family, "VenueInfo"),
    Entry<AO::BoardInfo>(Family, "BoardInfo", {{"notes", "venueList"}, {"tags"}}),
    Entry<AO::DeviceInfo>(Family, "DeviceInfo"),
    Entry<AO::DeviceInfoList>(Family, "DeviceInfoList", {{"devices"}, {}}),
    Entry<AO::WifiClientRate>(Family, "WifiClientRate"),
    Entry<AO::WifiClientHistory>(Family, "WifiClientHistory"),
    // time points
    Entry<AO::UE_rate>(Family, "UE_rate"),
    Entry<AO::TIDstat_entry>(Family, "TIDstat_entry"),
    Entry<AO::UETimePoint>(Family, "UETimePoint"),
    Entry<AO::APTimePoint>(Family, "APTimePoint"),
    Entry<AO::RadioTimePoint>(Family, "RadioTimePoint"),
    Entry<AO::AveragePoint>(Family, "AveragePoint"),
    Entry<AO::SSIDTimePoint>(Family, "SSIDTimePoint", {{"associations"}, {}}),
    Entry<AO::DeviceTimePoint>(Family, "DeviceTimePoint", {{"ssid_data", "radio_data"}, {}}),
    Entry<AO::DeviceTimePointAnalysis>(Family, "DeviceTimePointAnalysis"),
    Entry<AO::DeviceTimePointList>(Family, "DeviceTimePointList", {{"points", "stats"}, {}}),
    Entry<AO::DeviceTimePointStats>(Family, "DeviceTimePointStats"),
});

// Every reader is silent; a failing one keeps what it read before the bad key.
const RegisterFailures AnalyticsFailures({
    {"PingThatIsText", Family, "DeviceInfo",
     R"({"boardId": "b1", "type": "ap", "serialNumber": "s1", "deviceType": "edge", "lastContact": 5,
         "lastPing": "recently", "lastState": 6, "connected": true, "memory": 1.5})",
     false, "",
     R"({"boardId": "b1", "type": "ap", "serialNumber": "s1", "deviceType": "edge", "lastContact": 5,
         "lastPing": 0, "lastState": 0, "connected": false, "memory": 0})"},
    {"McsBeyond16Bits", Family, "WifiClientHistory",
     R"({"rssi": -70, "rx_bitrate": 600, "rx_chwidth": 40, "rx_mcs": 70000, "rx_nss": 2, "tx_mcs": 3,
         "venue_id": "v1"})",
     false, "",
     R"({"rssi": -70, "rx_bitrate": 600, "rx_chwidth": 40, "rx_mcs": 0, "rx_nss": 0, "tx_mcs": 0,
         "venue_id": ""})"},
    {"HeaderThatCannotBeRead", Family, "BoardInfo",
     R"({"id": "b1", "name": "board", "description": "d", "created": "yesterday", "modified": 3,
         "tags": [4], "venueList": [{"id": "v1", "interval": 60}]})",
     true, "",
     R"({"id": "b1", "name": "board", "description": "d", "created": 0, "modified": 0, "tags": [],
         "venueList/0/id": "v1", "venueList/0/interval": 60})"},
    {"VenueThatIsNoObject", Family, "BoardInfo",
     R"({"name": "board", "venueList": [{"id": "v1"}, "v2", {"id": "v3"}]})", false, "",
     R"({"name": "board", "venueList": [{"id": "v1", "name": "", "description": "", "retention": 0,
         "interval": 0, "monitorSubVenues": false}]})"},
    {"RateBwThatIsText", Family, "UETimePoint",
     R"({"station": "st1", "tx_rate": {"mcs": 9}, "rx_rate": {"nss": 2}, "tx_bytes_bw": "fast",
         "rx_bytes_bw": 2.5, "tx_bytes_delta": 7})",
     false, "",
     R"({"station": "st1", "tx_rate/mcs": 9, "rx_rate/nss": 2, "tx_bytes_bw": 0, "rx_bytes_bw": 0,
         "tx_bytes_delta": 0})"},
    {"ApCountersThatCannotBeRead", Family, "DeviceTimePoint",
     R"({"id": "p1", "ap_data": {"collisions": 5, "rx_bytes": "many", "tx_errors": 9},
         "ssid_data": [{"ssid": "home"}], "serialNumber": "s1"})",
     true, "",
     R"({"id": "p1", "ap_data/collisions": 5, "ap_data/rx_bytes": 0, "ap_data/tx_errors": 0,
         "ssid_data/0/ssid": "home", "serialNumber": "s1"})"},
    {"ApCountersThatAreANumber", Family, "DeviceTimePoint",
     R"({"ap_data": 12, "timestamp": 8, "serialNumber": "s1"})", true, "",
     R"({"ap_data/collisions": 0, "timestamp": 8, "serialNumber": "s1"})"},
    {"PointThatIsNoObject", Family, "DeviceTimePointList",
     R"({"points": [{"id": "p1"}, {"id": "p2"}, 3], "stats": [{"noise": {"min": 1.5}}]})", false, "",
     R"({"points/0/id": "p1", "points/1/id": "p2", "stats": []})"},
    // Four levels down: list, point, SSID, station, rate. The bad rate stays
    // inside its station; every level above reads on.
    {"DeepRateThatCannotBeRead", Family, "DeviceTimePointList",
     R"({"points": [{"id": "p1", "ssid_data": [{"ssid": "home", "associations": [
            {"station": "st1", "tx_rate": {"bitrate": 100, "mcs": "high", "chwidth": 80}, "tx_bytes_bw": 2.5}],
          "channel": 36}], "serialNumber": "s1"}],
         "stats": [{"noise": {"min": 1.5}}]})",
     true, "",
     R"({"points/0/id": "p1", "points/0/serialNumber": "s1", "points/0/ssid_data/0/channel": 36,
         "points/0/ssid_data/0/associations/0/tx_rate/bitrate": 100,
         "points/0/ssid_data/0/associations/0/tx_rate/chwidth": 0,
         "points/0/ssid_data/0/associations/0/tx_bytes_bw": 2.5, "stats/0/noise/min": 1.5})"},
});

} // namespace
