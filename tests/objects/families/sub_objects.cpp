// The subscriber object model in the data-object harness: every structure, and
// the inputs that make its readers fail.

#include "ObjectHarness.h"

#include "RESTObjects/RESTAPI_SubObjects.h"

namespace {

using namespace ObjectHarness;
namespace SO = Tarvelo::SubObjects;

// Supplies the generic data-object tests with the subscriber structures: one table of entries,
// with the way each list behaves on a second read, and one table of documents that make a reader
// stop. Both are namespace-scope constants built during static initialisation, and the failure
// rows refer to the entries by family and structure name. Two helper functions build the list
// paths for structures that embed postal addresses, so that the three address keys stay the same
// in each place.
const char *const Family = "SubObjects";

// The string lists of a postal address held under Key.
std::vector<std::string> AddressLists(const std::string &Key) {
    // Paths are joined with '/', the separator at which the checks split them: "address" gives
    // "address/addressLines", "address/phones" and "address/mobiles". Key must not be empty, since
    // a leading slash would ask for a member with an empty name. Location holds these lists at its
    // top level and therefore names them directly in its entry.
    return {Key + "/addressLines", Key + "/phones", Key + "/mobiles"};
}

// A subscriber embeds two addresses, so its rules hold six replaced paths beside the single
// appended one. The lists within each access point are left out because they sit inside an array,
// where the path collection does not go; the AccessPoint entry covers them.
ListRules SubscriberInfoLists() {
    // Starts with the three service address paths and grows to six below. Their order has no
    // effect, because the declared paths are compared as a set.
    auto Replaced = AddressLists("serviceAddress");
    // The returned vector lives until the loop ends, so P can refer to its elements, and push_back
    // copies each one into Replaced.
    for (auto &P : AddressLists("billingAddress"))
        Replaced.push_back(P);
    // The first member holds the appended paths and the second the replaced ones. Swapping them
    // would still pass the check of declared lists, which merges both, but would fail the double
    // read: that test expects the access points twice and the address lists once.
    return {{"accessPoints/list"}, Replaced};
}

// An entry without list rules states that its fixture holds no array outside another array. A new
// array member therefore needs both a filled fixture and a path here. Lists of structures such as
// "reservations" are appended to, while "bands" and the address lists are replaced. The same
// structure can meet both rules at different levels: WifiNetworkList appends whole networks, and
// the bands inside each are checked through the WifiNetwork entry. AccessPoint likewise declares
// "radios" but not the rawInfo of each radio, which RadioInformation declares.
const RegisterObjects SubEntries({
    // home network settings
    Entry<SO::HomeDeviceMode>(Family, "HomeDeviceMode"),
    Entry<SO::IPReservation>(Family, "IPReservation"),
    Entry<SO::IPReservationList>(Family, "IPReservationList", {{"reservations"}, {}}),
    Entry<SO::DnsConfiguration>(Family, "DnsConfiguration"),
    Entry<SO::InternetConnection>(Family, "InternetConnection"),
    Entry<SO::WifiNetwork>(Family, "WifiNetwork", {{}, {"bands"}}),
    Entry<SO::WifiNetworkList>(Family, "WifiNetworkList", {{"wifiNetworks"}, {}}),
    Entry<SO::AccessTime>(Family, "AccessTime", {{}, {"rangeList"}}),
    Entry<SO::AccessTimes>(Family, "AccessTimes", {{"schedule"}, {}}),
    // what is attached to the home network
    Entry<SO::SubscriberDevice>(Family, "SubscriberDevice", {{"schedule"}, {}}),
    Entry<SO::SubscriberDeviceList>(Family, "SubscriberDeviceList", {{"devices"}, {}}),
    Entry<SO::Association>(Family, "Association"),
    Entry<SO::AssociationList>(Family, "AssociationList", {{"associations"}, {}}),
    Entry<SO::Client>(Family, "Client"),
    Entry<SO::ClientList>(Family, "ClientList", {{"clients"}, {}}),
    Entry<SO::StatsEntry>(Family, "StatsEntry"),
    Entry<SO::StatsBlock>(Family, "StatsBlock", {{"external", "internal"}, {}}),
    // access points and the subscriber
    Entry<SO::Location>(Family, "Location", {{}, {"addressLines", "phones", "mobiles"}}),
    Entry<SO::RadioRates>(Family, "RadioRates"),
    Entry<SO::RadioHE>(Family, "RadioHE"),
    Entry<SO::RadioInformation>(Family, "RadioInformation", {{}, {"rawInfo"}}),
    Entry<SO::AccessPoint>(Family, "AccessPoint",
                           {{"subscriberDevices/devices", "ipReservations/reservations",
                             "wifiNetworks/wifiNetworks", "radios"},
                            AddressLists("address")}),
    Entry<SO::AccessPointList>(Family, "AccessPointList", {{"list"}, {}}),
    Entry<SO::SubscriberInfo>(Family, "SubscriberInfo", SubscriberInfoLists()),
});

// Every reader is silent; a failing one keeps what it read before the bad key.
const RegisterFailures SubFailures({
    {"MaskBeyondSigned32Bits", Family, "InternetConnection",
     R"({"type": "dhcp", "secondaryDns": "192.0.2.2", "modified": 4, "ipV6Support": true, "ipAddressV6": "2001:db8::7",
         "subnetMaskV6": 3000000000, "defaultGatewayV6": "2001:db8::1", "primaryDnsV6": "2001:db8::53",
         "secondaryDnsV6": "2001:db8::54"})",
     false, "",
     R"({"type": "dhcp", "secondaryDns": "192.0.2.2", "modified": 4, "ipV6Support": true,
         "ipAddressV6": "2001:db8::7", "subnetMaskV6": 0, "defaultGatewayV6": "", "primaryDnsV6": "",
         "secondaryDnsV6": ""})"},
    {"RssiThatIsText", Family, "Association",
     R"({"name": "phone", "ssid": "home", "macAddress": "m1", "rssi": "strong", "power": 3, "ipv4": "192.0.2.9",
         "tx": 5, "manufacturer": "Acme"})",
     false, "",
     R"({"name": "phone", "ssid": "home", "macAddress": "m1", "rssi": 0, "power": 0, "ipv4": "", "tx": 0,
         "manufacturer": ""})"},
    {"BandThatIsNull", Family, "WifiNetwork", R"({"name": "home", "bands": ["2G", null, "5G"]})", false, "",
     R"({"name": "home", "bands": ["2G"]})"},
    {"DayThatIsNoObject", Family, "AccessTimes",
     R"({"schedule": [{"day": "monday"}, "tuesday", {"day": "friday"}], "created": 1, "modified": 2})", false,
     "", R"({"schedule": [{"day": "monday", "rangeList": []}], "created": 0, "modified": 0})"},
    {"NicknameThatIsNumber", Family, "IPReservationList",
     R"({"reservations": [{"nickname": 7, "ipAddress": "192.0.2.7"}], "created": 3})", true, "",
     R"({"reservations": [{"nickname": "7", "ipAddress": "192.0.2.7", "macAddress": ""}], "created": 3})"},
    {"SampleThatCannotBeRead", Family, "StatsBlock",
     R"({"external": [{"timestamp": 10, "tx": "lots", "rx": 4}], "internal": [{"timestamp": 11, "tx": 5, "rx": 6}]})",
     true, "",
     R"({"external": [{"timestamp": 10, "tx": 0, "rx": 0}], "internal": [{"timestamp": 11, "tx": 5, "rx": 6}]})"},
    {"ConnectionThatCannotBeRead", Family, "AccessPoint",
     R"({"name": "ap", "internetConnection": {"type": "pppoe", "subnetMaskV6": "wide", "primaryDnsV6": "2001:db8::53"},
         "radios": [{"band": "5G"}], "latestFirmwareURI": "https://fw"})",
     true, "",
     R"({"name": "ap", "internetConnection/type": "pppoe", "internetConnection/subnetMaskV6": 0,
         "internetConnection/primaryDnsV6": "", "internetConnection/sendHostname": true, "radios/0/band": "5G",
         "latestFirmwareURI": "https://fw"})"},
    {"RadioThatIsNoObject", Family, "AccessPoint",
     R"({"id": "ap-1", "deviceMode": {"enableLEDS": false}, "dnsConfiguration": {"ISP": true},
         "radios": [{"band": "5G", "channel": 36}, 6], "automaticUpgrade": false, "currentFirmware": "fw-1",
         "latestFirmwareURI": "https://fw"})",
     false, "",
     R"({"id": "ap-1", "deviceMode/enableLEDS": false, "dnsConfiguration/ISP": true,
         "radios": [{"band": "5G", "channel": 36, "channelMode": "HE", "channelWidth": 80, "beaconInterval": 100,
                     "dtimPeriod": 2, "maximumClients": 64, "rates": {"beacon": 6000, "multicast": 24000},
                     "he": {"bssColor": 64, "ema": false, "multipleBSSID": false}, "allowDFS": false,
                     "bandwidth": 0, "country": "", "legacyRates": false, "mimo": "", "rawInfo": [],
                     "requireMode": "", "txpower": 0}],
         "automaticUpgrade": true, "currentFirmware": "", "latestFirmwareURI": ""})"},
    // Five levels down: subscriber, access point list, access point, device
    // list, device, schedule, day. The bad day stays inside its schedule.
    {"DeepScheduleThatCannotBeRead", Family, "SubscriberInfo",
     R"({"id": "s1", "accessPoints": {"list": [{"id": "ap-1", "subscriberDevices": {"devices": [
            {"name": "tablet", "schedule": [{"schedule": [{"day": "monday"}, 3], "created": 8}], "ip": "192.0.2.30"}],
          "modified": 9}, "automaticUpgrade": false}]},
         "modified": 10})",
     true, "",
     R"({"id": "s1", "accessPoints/list/0/id": "ap-1", "accessPoints/list/0/automaticUpgrade": false,
         "accessPoints/list/0/subscriberDevices/modified": 9,
         "accessPoints/list/0/subscriberDevices/devices/0/name": "tablet",
         "accessPoints/list/0/subscriberDevices/devices/0/ip": "192.0.2.30",
         "accessPoints/list/0/subscriberDevices/devices/0/schedule/0/schedule":
             [{"day": "monday", "rangeList": []}],
         "accessPoints/list/0/subscriberDevices/devices/0/schedule/0/created": 0,
         "modified": 10})"},
});

} // namespace
