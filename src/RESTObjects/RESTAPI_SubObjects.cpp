/*
 * Binds JSON keys to struct members and generates the subscriber service's conversions from those
 * bindings. Each constant table lists the fields of one struct, and the macro lines at the end
 * join a struct to its table to supply the to_json and from_json declared in the header. A member
 * missing from its table therefore takes no part in the conversion, even though the code still
 * compiles. Nested structs are converted through their own tables, so data descends from
 * SubscriberInfo through the access points to devices, networks and radios. The tables are private
 * to this file and are const after their initialisation.
 */
#include "RESTObjects/RESTAPI_SubObjects.h"

#include "RESTObjects/RESTAPI_utils.h"

namespace Tarvelo::SubObjects {

using RESTAPI_utils::Field;
using RESTAPI_utils::FieldTable;

namespace {

// ---- home network settings ----------------------------------------------------

const auto HomeDeviceModeFields = FieldTable(
    Field("enableLEDS", &HomeDeviceMode::enableLEDS), Field("type", &HomeDeviceMode::type),
    Field("subnet", &HomeDeviceMode::subnet), Field("subnetMask", &HomeDeviceMode::subnetMask),
    Field("startIP", &HomeDeviceMode::startIP), Field("endIP", &HomeDeviceMode::endIP),
    Field("created", &HomeDeviceMode::created), Field("modified", &HomeDeviceMode::modified),
    Field("subnetV6", &HomeDeviceMode::subnetV6), Field("subnetMaskV6", &HomeDeviceMode::subnetMaskV6),
    Field("startIPV6", &HomeDeviceMode::startIPV6), Field("endIPV6", &HomeDeviceMode::endIPV6));

// Keys are literals, independent of the C++ names: renaming a member changes only the pointer,
// while editing the literal changes the JSON that other programs see. Both addresses are plain
// strings, and the table states no format for them.
const auto IPReservationFields =
    FieldTable(Field("nickname", &IPReservation::nickname), Field("ipAddress", &IPReservation::ipAddress),
               Field("macAddress", &IPReservation::macAddress));

// The elements of "reservations" are converted by IPReservation. A true result for the list does
// not prove that each reservation was read completely, because an element's failure is not passed
// up.
const auto IPReservationListFields =
    FieldTable(Field("id", &IPReservationList::id), Field("reservations", &IPReservationList::reservations),
               Field("created", &IPReservationList::created), Field("modified", &IPReservationList::modified));

// JSON keys are case-sensitive, so "ISP" must keep its capitals; "isp" would be another key. ISP
// and custom are separate flags, and the table does not stop both from being true or both from
// being false.
const auto DnsConfigurationFields = FieldTable(
    Field("ISP", &DnsConfiguration::ISP), Field("custom", &DnsConfiguration::custom),
    Field("primary", &DnsConfiguration::primary), Field("secondary", &DnsConfiguration::secondary),
    Field("primaryV6", &DnsConfiguration::primaryV6), Field("secondaryV6", &DnsConfiguration::secondaryV6));

// The IPv6 settings sit beside the IPv4 ones in one flat object, not in a nested one. Similar keys
// can differ in type: subnetMask is a string, but subnetMaskV6 is an int. The password is an
// ordinary entry, so it belongs to the JSON form in both directions.
const auto InternetConnectionFields = FieldTable(
    Field("type", &InternetConnection::type), Field("username", &InternetConnection::username),
    Field("password", &InternetConnection::password), Field("ipAddress", &InternetConnection::ipAddress),
    Field("subnetMask", &InternetConnection::subnetMask),
    Field("defaultGateway", &InternetConnection::defaultGateway),
    Field("sendHostname", &InternetConnection::sendHostname),
    Field("primaryDns", &InternetConnection::primaryDns),
    Field("secondaryDns", &InternetConnection::secondaryDns), Field("created", &InternetConnection::created),
    Field("modified", &InternetConnection::modified), Field("ipV6Support", &InternetConnection::ipV6Support),
    Field("ipAddressV6", &InternetConnection::ipAddressV6),
    Field("subnetMaskV6", &InternetConnection::subnetMaskV6),
    Field("defaultGatewayV6", &InternetConnection::defaultGatewayV6),
    Field("primaryDnsV6", &InternetConnection::primaryDnsV6),
    Field("secondaryDnsV6", &InternetConnection::secondaryDnsV6));

// "bands" is a list of strings, which lets one network entry cover several bands without being
// repeated.
const auto WifiNetworkFields =
    FieldTable(Field("type", &WifiNetwork::type), Field("name", &WifiNetwork::name),
               Field("password", &WifiNetwork::password), Field("encryption", &WifiNetwork::encryption),
               Field("bands", &WifiNetwork::bands));

// The times belong to the list, as WifiNetwork has none of its own. A change to a single network
// can be dated only through the list's "modified".
const auto WifiNetworkListFields =
    FieldTable(Field("wifiNetworks", &WifiNetworkList::wifiNetworks),
               Field("created", &WifiNetworkList::created), Field("modified", &WifiNetworkList::modified));

// Ranges stay unparsed strings at this level, so code that applies them has to interpret the text
// itself.
const auto AccessTimeFields =
    FieldTable(Field("day", &AccessTime::day), Field("rangeList", &AccessTime::rangeList));

// The key "schedule" occurs at two levels: a device holds an array of AccessTimes, and each of
// those holds an array of days. The first range of a device is thus at
// schedule[0].schedule[0].rangeList[0].
const auto AccessTimesFields =
    FieldTable(Field("schedule", &AccessTimes::schedule), Field("created", &AccessTimes::created),
               Field("modified", &AccessTimes::modified));

// ---- what is attached to the home network -------------------------------------

const auto SubscriberDeviceFields =
    FieldTable(Field("name", &SubscriberDevice::name), Field("description", &SubscriberDevice::description),
               Field("macAddress", &SubscriberDevice::macAddress),
               Field("manufacturer", &SubscriberDevice::manufacturer),
               Field("firstContact", &SubscriberDevice::firstContact),
               Field("lastContact", &SubscriberDevice::lastContact), Field("group", &SubscriberDevice::group),
               Field("icon", &SubscriberDevice::icon), Field("suspended", &SubscriberDevice::suspended),
               Field("ip", &SubscriberDevice::ip), Field("schedule", &SubscriberDevice::schedule));

// Each device brings its own nested schedules, so this list is three levels of arrays above the
// range strings.
const auto SubscriberDeviceListFields = FieldTable(Field("devices", &SubscriberDeviceList::devices),
                                                   Field("created", &SubscriberDeviceList::created),
                                                   Field("modified", &SubscriberDeviceList::modified));

// rssi and power are signed, since signal levels are commonly negative: -60 must survive as -60.
// tx and rx are unsigned 64-bit values and cannot hold a negative number.
const auto AssociationFields =
    FieldTable(Field("name", &Association::name), Field("ssid", &Association::ssid),
               Field("macAddress", &Association::macAddress), Field("rssi", &Association::rssi),
               Field("power", &Association::power), Field("ipv4", &Association::ipv4),
               Field("ipv6", &Association::ipv6), Field("tx", &Association::tx),
               Field("rx", &Association::rx), Field("manufacturer", &Association::manufacturer));

// Dated as a whole, because a single Association carries no time.
const auto AssociationListFields =
    FieldTable(Field("associations", &AssociationList::associations),
               Field("created", &AssociationList::created), Field("modified", &AssociationList::modified));

// Several keys match those of Association, but the two structs are unrelated types with separate
// tables. A change to a shared key such as "ipv4" has to be made in both. "speed" is text, not a
// number.
const auto ClientFields = FieldTable(Field("macAddress", &Client::macAddress), Field("speed", &Client::speed),
                                     Field("mode", &Client::mode), Field("ipv4", &Client::ipv4),
                                     Field("ipv6", &Client::ipv6), Field("tx", &Client::tx),
                                     Field("rx", &Client::rx), Field("manufacturer", &Client::manufacturer));

// Same shape as AssociationListFields, with the array under "clients".
const auto ClientListFields =
    FieldTable(Field("clients", &ClientList::clients), Field("created", &ClientList::created),
               Field("modified", &ClientList::modified));

// All three values are 64-bit integers. A JSON reader that stores numbers as doubles is exact only
// up to 2^53, or 9007199254740992, so larger values may be rounded on its side.
const auto StatsEntryFields = FieldTable(Field("timestamp", &StatsEntry::timestamp),
                                         Field("tx", &StatsEntry::tx), Field("rx", &StatsEntry::rx));

// Both series have the same C++ type, so swapping the two member pointers would compile and
// silently exchange the data. The pairing of key and pointer is all that keeps them apart.
const auto StatsBlockFields =
    FieldTable(Field("modified", &StatsBlock::modified), Field("external", &StatsBlock::external),
               Field("internal", &StatsBlock::internal));

// ---- access points and the subscriber -------------------------------------------

const auto LocationFields =
    FieldTable(Field("buildingName", &Location::buildingName), Field("addressLines", &Location::addressLines),
               Field("city", &Location::city), Field("state", &Location::state),
               Field("postal", &Location::postal), Field("country", &Location::country),
               Field("phones", &Location::phones), Field("mobiles", &Location::mobiles));

// Both members have non-zero initial values in the header, so a fresh object carries 6000 and
// 24000, not zeros.
const auto RadioRatesFields =
    FieldTable(Field("beacon", &RadioRates::beacon), Field("multicast", &RadioRates::multicast));

// bssColor starts at 64, so a default-constructed object differs from one whose fields were all
// set to zero.
const auto RadioHEFields = FieldTable(Field("multipleBSSID", &RadioHE::multipleBSSID),
                                      Field("ema", &RadioHE::ema), Field("bssColor", &RadioHE::bssColor));

// Fields are handled in table order, which is not the struct's order: rawInfo is declared last but
// stands between "he" and "allowDFS". Keep that place when adding or sorting entries. "rates" and
// "he" are nested objects, so the beacon rate of the first radio is at radios[0].rates.beacon.
const auto RadioInformationFields = FieldTable(
    Field("band", &RadioInformation::band), Field("bandwidth", &RadioInformation::bandwidth),
    Field("channel", &RadioInformation::channel), Field("country", &RadioInformation::country),
    Field("channelMode", &RadioInformation::channelMode),
    Field("channelWidth", &RadioInformation::channelWidth),
    Field("requireMode", &RadioInformation::requireMode), Field("txpower", &RadioInformation::txpower),
    Field("legacyRates", &RadioInformation::legacyRates),
    Field("beaconInterval", &RadioInformation::beaconInterval),
    Field("dtimPeriod", &RadioInformation::dtimPeriod),
    Field("maximumClients", &RadioInformation::maximumClients), Field("rates", &RadioInformation::rates),
    Field("he", &RadioInformation::he), Field("rawInfo", &RadioInformation::rawInfo),
    Field("allowDFS", &RadioInformation::allowDFS), Field("mimo", &RadioInformation::mimo));

// Arrays are reached in two ways. "radios" is an array directly, as in radios[0].channel, while
// the devices sit inside a wrapper object, as in subscriberDevices.devices[0].macAddress. The
// firmware flag is copied, not computed: with currentFirmwareDate 100, latestFirmwareDate 200 and
// newFirmwareAvailable false, the flag stays false.
const auto AccessPointFields = FieldTable(
    Field("id", &AccessPoint::id), Field("macAddress", &AccessPoint::macAddress),
    Field("serialNumber", &AccessPoint::serialNumber), Field("name", &AccessPoint::name),
    Field("deviceType", &AccessPoint::deviceType), Field("subscriberDevices", &AccessPoint::subscriberDevices),
    Field("ipReservations", &AccessPoint::ipReservations), Field("address", &AccessPoint::address),
    Field("wifiNetworks", &AccessPoint::wifiNetworks),
    Field("internetConnection", &AccessPoint::internetConnection),
    Field("deviceMode", &AccessPoint::deviceMode), Field("dnsConfiguration", &AccessPoint::dnsConfiguration),
    Field("radios", &AccessPoint::radios), Field("automaticUpgrade", &AccessPoint::automaticUpgrade),
    Field("configurationUUID", &AccessPoint::configurationUUID),
    Field("currentFirmware", &AccessPoint::currentFirmware),
    Field("currentFirmwareDate", &AccessPoint::currentFirmwareDate),
    Field("latestFirmware", &AccessPoint::latestFirmware),
    Field("latestFirmwareDate", &AccessPoint::latestFirmwareDate),
    Field("newFirmwareAvailable", &AccessPoint::newFirmwareAvailable),
    Field("latestFirmwareURI", &AccessPoint::latestFirmwareURI));

// One entry is enough, because the struct exists to give the array a surrounding object, which is
// what from_json accepts.
const auto AccessPointListFields = FieldTable(Field("list", &AccessPointList::list));

// Both addresses are Location objects and share LocationFields, so a key added there appears in
// each of them, and in AccessPoint's "address" too. A failure inside a radio at
// accessPoints.list[0].radios[0] does not turn this struct's from_json false; a failure in its own
// "created" does.
const auto SubscriberInfoFields =
    FieldTable(Field("id", &SubscriberInfo::id), Field("userId", &SubscriberInfo::userId),
               Field("firstName", &SubscriberInfo::firstName), Field("initials", &SubscriberInfo::initials),
               Field("lastName", &SubscriberInfo::lastName), Field("phoneNumber", &SubscriberInfo::phoneNumber),
               Field("secondaryEmail", &SubscriberInfo::secondaryEmail),
               Field("accessPoints", &SubscriberInfo::accessPoints),
               Field("serviceAddress", &SubscriberInfo::serviceAddress),
               Field("billingAddress", &SubscriberInfo::billingAddress),
               Field("created", &SubscriberInfo::created), Field("modified", &SubscriberInfo::modified));

} // namespace

// Nested records and list elements catch their own failures, so only a
// structure's own fields make its from_json return false.
FIELD_TABLE_CONVERSIONS(HomeDeviceMode, HomeDeviceModeFields)
FIELD_TABLE_CONVERSIONS(IPReservation, IPReservationFields)
FIELD_TABLE_CONVERSIONS(IPReservationList, IPReservationListFields)
FIELD_TABLE_CONVERSIONS(DnsConfiguration, DnsConfigurationFields)
FIELD_TABLE_CONVERSIONS(InternetConnection, InternetConnectionFields)
FIELD_TABLE_CONVERSIONS(WifiNetwork, WifiNetworkFields)
FIELD_TABLE_CONVERSIONS(WifiNetworkList, WifiNetworkListFields)
FIELD_TABLE_CONVERSIONS(AccessTime, AccessTimeFields)
FIELD_TABLE_CONVERSIONS(AccessTimes, AccessTimesFields)
FIELD_TABLE_CONVERSIONS(SubscriberDevice, SubscriberDeviceFields)
FIELD_TABLE_CONVERSIONS(SubscriberDeviceList, SubscriberDeviceListFields)
FIELD_TABLE_CONVERSIONS(Association, AssociationFields)
FIELD_TABLE_CONVERSIONS(AssociationList, AssociationListFields)
FIELD_TABLE_CONVERSIONS(Client, ClientFields)
FIELD_TABLE_CONVERSIONS(ClientList, ClientListFields)
FIELD_TABLE_CONVERSIONS(StatsEntry, StatsEntryFields)
FIELD_TABLE_CONVERSIONS(StatsBlock, StatsBlockFields)
FIELD_TABLE_CONVERSIONS(Location, LocationFields)
FIELD_TABLE_CONVERSIONS(RadioRates, RadioRatesFields)
FIELD_TABLE_CONVERSIONS(RadioHE, RadioHEFields)
FIELD_TABLE_CONVERSIONS(RadioInformation, RadioInformationFields)
FIELD_TABLE_CONVERSIONS(AccessPoint, AccessPointFields)
FIELD_TABLE_CONVERSIONS(AccessPointList, AccessPointListFields)
FIELD_TABLE_CONVERSIONS(SubscriberInfo, SubscriberInfoFields)

} // namespace Tarvelo::SubObjects
