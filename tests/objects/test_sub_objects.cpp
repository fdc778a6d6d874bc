// Subscriber objects: what the generic harness cannot see. The harness compares
// a fresh object with what the code itself writes, so the non-trivial defaults
// of radios and network settings are checked here against whole documents; the
// signed 32-bit members are checked at the edges of their range.

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "ObjectHarness.h"

using namespace ObjectHarness;

namespace {

// Checks the defaults and number ranges of the subscriber records against documents written out by
// hand. The constants hold the expected JSON, and a parameterised test looks each structure up in
// the harness by family and name, writes a fresh record and compares the two. The bounds cases
// below it are handed to the harness as data: input, expected result, expected output and the
// members afterwards.
const char *const Family = "SubObjects";

const std::string RadioRatesDefaults = R"({"beacon": 6000, "multicast": 24000})";
const std::string RadioHEDefaults = R"({"multipleBSSID": false, "ema": false, "bssColor": 64})";
// Joined from the two constants above, so a changed rate or HE default is edited in one place.
// Strings in one source file are initialised from top to bottom, so the parts must stay above the
// documents that use them.
const std::string RadioDefaults =
    R"({"band": "", "bandwidth": 0, "channel": 0, "country": "", "channelMode": "HE",
    "channelWidth": 80, "requireMode": "", "txpower": 0, "legacyRates": false, "beaconInterval": 100,
    "dtimPeriod": 2, "maximumClients": 64, "rates": )" +
    RadioRatesDefaults + R"(, "he": )" + RadioHEDefaults + R"(, "rawInfo": [], "allowDFS": false, "mimo": ""})";
const std::string HomeDeviceModeDefaults = R"({"enableLEDS": true, "type": "", "subnet": "", "subnetMask": "",
    "startIP": "", "endIP": "", "created": 0, "modified": 0, "subnetV6": "", "subnetMaskV6": 0, "startIPV6": "",
    "endIPV6": ""})";
const std::string InternetConnectionDefaults = R"({"type": "", "username": "", "password": "", "ipAddress": "",
    "subnetMask": "", "defaultGateway": "", "sendHostname": true, "primaryDns": "", "secondaryDns": "",
    "created": 0, "modified": 0, "ipV6Support": false, "ipAddressV6": "", "subnetMaskV6": 0,
    "defaultGatewayV6": "", "primaryDnsV6": "", "secondaryDnsV6": ""})";
// Nested records are written out in full and empty lists as [], so a fresh access point has no
// absent members. The connection and device mode parts are the same constants that are tested on
// their own.
const std::string AccessPointDefaults = R"({"id": "", "macAddress": "", "serialNumber": "", "name": "",
    "deviceType": "", "subscriberDevices": {"devices": [], "created": 0, "modified": 0},
    "ipReservations": {"id": "", "reservations": [], "created": 0, "modified": 0},
    "address": {"buildingName": "", "addressLines": [], "city": "", "state": "", "postal": "", "country": "",
                "phones": [], "mobiles": []},
    "wifiNetworks": {"wifiNetworks": [], "created": 0, "modified": 0},
    "internetConnection": )" + InternetConnectionDefaults +
                                        R"(, "deviceMode": )" + HomeDeviceModeDefaults + R"(,
    "dnsConfiguration": {"ISP": false, "custom": false, "primary": "", "secondary": "", "primaryV6": "",
                         "secondaryV6": ""},
    "radios": [], "automaticUpgrade": true, "configurationUUID": "", "currentFirmware": "",
    "currentFirmwareDate": 0, "latestFirmware": "", "latestFirmwareDate": 0, "newFirmwareAvailable": false,
    "latestFirmwareURI": ""})";

struct DefaultDocument {
    // Serves as the lookup name in the harness and as the suffix of the test name, so it must be
    // unique here and consist of letters, digits or underscores.
    std::string Structure;
    std::string Expected;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay next to
// the type. It keeps failure messages to the structure's name instead of a dump of the struct.
void PrintTo(const DefaultDocument &D, std::ostream *OS) { *OS << D.Structure; }

class SubObjectDefaults : public testing::TestWithParam<DefaultDocument> {};

TEST_P(SubObjectDefaults, FreshRecordWritesTheDocumentedDefaults) {
    const auto &D = GetParam();
    // The expected text is parsed and written again compactly, so its blanks and line breaks do
    // not count. Whole texts are compared, which makes an extra member fail just like a missing or
    // changed one.
    EXPECT_EQ(Find(Family, D.Structure).WriteFresh(), Compact(*Parse(D.Expected)));
}

INSTANTIATE_TEST_SUITE_P(Sub, SubObjectDefaults,
                         testing::Values(DefaultDocument{"RadioRates", RadioRatesDefaults},
                                         DefaultDocument{"RadioHE", RadioHEDefaults},
                                         DefaultDocument{"RadioInformation", RadioDefaults},
                                         DefaultDocument{"HomeDeviceMode", HomeDeviceModeDefaults},
                                         DefaultDocument{"InternetConnection", InternetConnectionDefaults},
                                         DefaultDocument{"AccessPoint", AccessPointDefaults}),
                         [](const testing::TestParamInfo<DefaultDocument> &I) { return I.param.Structure; });

// Signed 32-bit members take the whole range and nothing beyond it; a value
// out of range fails the record and leaves the member as it was.
const RegisterFailures SignedBounds({
    {"RssiAtSigned32Minimum", Family, "Association", R"({"rssi": -2147483648, "power": 2147483647})", true,
     "", R"({"rssi": -2147483648, "power": 2147483647})"},
    {"RssiBelowSigned32", Family, "Association", R"({"rssi": -2147483649, "power": 5})", false, "",
     R"({"rssi": 0, "power": 0})"},
    {"PowerAboveSigned32", Family, "Association", R"({"power": 2147483648})", false, "", R"({"power": 0})"},
    {"NegativeMaskReads", Family, "HomeDeviceMode", R"({"subnetMaskV6": -1, "startIPV6": "fd00::1"})", true,
     "", R"({"subnetMaskV6": -1, "startIPV6": "fd00::1"})"},
});

} // namespace
