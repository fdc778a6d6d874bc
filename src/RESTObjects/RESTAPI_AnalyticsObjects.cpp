/*
 * Converts the analytics records to and from JSON by table. For each record except the empty
 * Report, a constant table pairs JSON keys with member pointers, and FIELD_TABLE_CONVERSIONS turns
 * it into the record's to_json and from_json, so both directions share one list. Records nest by
 * value or in vectors, and converting an outer one, such as a device time point, also converts the
 * records inside it. A new member reaches JSON only once it has a Field entry here.
 */
#include "RESTObjects/RESTAPI_AnalyticsObjects.h"

#include "RESTObjects/RESTAPI_utils.h"

namespace Tarvelo::AnalyticsObjects {

using RESTAPI_utils::Field;
using RESTAPI_utils::FieldTable;
using RESTAPI_utils::Header;

void Report::reset() {}
// Obj keeps the keys it already holds: nothing is added and nothing is cleared.
void Report::to_json([[maybe_unused]] Poco::JSON::Object &Obj) const {}

namespace {

// ---- boards, devices and clients -----------------------------------------------

const auto VenueInfoFields = FieldTable(
    Field("id", &VenueInfo::id), Field("name", &VenueInfo::name),
    Field("description", &VenueInfo::description), Field("retention", &VenueInfo::retention),
    Field("interval", &VenueInfo::interval), Field("monitorSubVenues", &VenueInfo::monitorSubVenues));

// Header puts the members of info beside venueList, not under a key of their own. A key added to
// BoardInfo must therefore differ from those of ProvObjects::ObjectInfo, or two values would
// compete for one place.
const auto BoardInfoFields = FieldTable(Header(&BoardInfo::info), Field("venueList", &BoardInfo::venueList));

// connected is a flag here, while in WifiClientHistory and UETimePoint it is an unsigned number,
// so the same key has a different JSON type there. The times and counters start at zero, which
// makes a value that was never set look like a real zero. The table also serves the device_info
// object inside a DeviceTimePoint, so a key changed here changes both forms.
const auto DeviceInfoFields = FieldTable(
    Field("boardId", &DeviceInfo::boardId), Field("type", &DeviceInfo::type),
    Field("serialNumber", &DeviceInfo::serialNumber), Field("deviceType", &DeviceInfo::deviceType),
    Field("lastContact", &DeviceInfo::lastContact), Field("lastPing", &DeviceInfo::lastPing),
    Field("lastState", &DeviceInfo::lastState), Field("lastFirmware", &DeviceInfo::lastFirmware),
    Field("lastFirmwareUpdate", &DeviceInfo::lastFirmwareUpdate),
    Field("lastConnection", &DeviceInfo::lastConnection),
    Field("lastDisconnection", &DeviceInfo::lastDisconnection), Field("pings", &DeviceInfo::pings),
    Field("states", &DeviceInfo::states), Field("connected", &DeviceInfo::connected),
    Field("connectionIp", &DeviceInfo::connectionIp), Field("associations_2g", &DeviceInfo::associations_2g),
    Field("associations_5g", &DeviceInfo::associations_5g),
    Field("associations_6g", &DeviceInfo::associations_6g), Field("health", &DeviceInfo::health),
    Field("lastHealth", &DeviceInfo::lastHealth), Field("locale", &DeviceInfo::locale),
    Field("uptime", &DeviceInfo::uptime), Field("memory", &DeviceInfo::memory));

// The array sits under a key because from_json takes a JSON object, not a bare array.
const auto DeviceInfoListFields = FieldTable(Field("devices", &DeviceInfoList::devices));

// mcs and nss are 16 bits wide, bitrate and chwidth 32, while UE_rate holds the same four in 64
// bits. Assigning from a UE_rate can cut a value: 70000 stored in a 16-bit member becomes 70000 -
// 65536 = 4464.
const auto WifiClientRateFields =
    FieldTable(Field("bitrate", &WifiClientRate::bitrate), Field("chwidth", &WifiClientRate::chwidth),
               Field("mcs", &WifiClientRate::mcs), Field("nss", &WifiClientRate::nss),
               Field("vht", &WifiClientRate::vht));

// The rates are ten prefixed fields and not two nested objects, so WifiClientRateFields has no
// part in this conversion; a rate member added there has to be added here twice, once for each
// prefix. The key comes from the string and not from the member, so pairing "rx_mcs" with tx_mcs
// would still compile, both being uint16_t. rssi, noise and the two ack_signal members are signed
// and can hold values such as -65.
const auto WifiClientHistoryFields = FieldTable(
    Field("timestamp", &WifiClientHistory::timestamp), Field("station_id", &WifiClientHistory::station_id),
    Field("bssid", &WifiClientHistory::bssid), Field("ssid", &WifiClientHistory::ssid),
    Field("rssi", &WifiClientHistory::rssi), Field("rx_bitrate", &WifiClientHistory::rx_bitrate),
    Field("rx_chwidth", &WifiClientHistory::rx_chwidth), Field("rx_mcs", &WifiClientHistory::rx_mcs),
    Field("rx_nss", &WifiClientHistory::rx_nss), Field("rx_vht", &WifiClientHistory::rx_vht),
    Field("tx_bitrate", &WifiClientHistory::tx_bitrate), Field("tx_chwidth", &WifiClientHistory::tx_chwidth),
    Field("tx_mcs", &WifiClientHistory::tx_mcs), Field("tx_nss", &WifiClientHistory::tx_nss),
    Field("tx_vht", &WifiClientHistory::tx_vht), Field("rx_bytes", &WifiClientHistory::rx_bytes),
    Field("tx_bytes", &WifiClientHistory::tx_bytes), Field("rx_duration", &WifiClientHistory::rx_duration),
    Field("tx_duration", &WifiClientHistory::tx_duration), Field("rx_packets", &WifiClientHistory::rx_packets),
    Field("tx_packets", &WifiClientHistory::tx_packets), Field("ipv4", &WifiClientHistory::ipv4),
    Field("ipv6", &WifiClientHistory::ipv6), Field("channel_width", &WifiClientHistory::channel_width),
    Field("noise", &WifiClientHistory::noise), Field("tx_power", &WifiClientHistory::tx_power),
    Field("channel", &WifiClientHistory::channel), Field("active_ms", &WifiClientHistory::active_ms),
    Field("busy_ms", &WifiClientHistory::busy_ms), Field("receive_ms", &WifiClientHistory::receive_ms),
    Field("mode", &WifiClientHistory::mode), Field("ack_signal", &WifiClientHistory::ack_signal),
    Field("ack_signal_avg", &WifiClientHistory::ack_signal_avg),
    Field("connected", &WifiClientHistory::connected), Field("inactive", &WifiClientHistory::inactive),
    Field("tx_retries", &WifiClientHistory::tx_retries), Field("venue_id", &WifiClientHistory::venue_id));

// ---- time points -----------------------------------------------------------------

const auto UE_rateFields =
    FieldTable(Field("bitrate", &UE_rate::bitrate), Field("mcs", &UE_rate::mcs), Field("nss", &UE_rate::nss),
               Field("ht", &UE_rate::ht), Field("sgi", &UE_rate::sgi), Field("chwidth", &UE_rate::chwidth));

// No table in this file has a field of this type, as UETimePoint leaves its list out, so these
// keys appear only when a TIDstat_entry is converted on its own.
const auto TIDstat_entryFields =
    FieldTable(Field("rx_msdu", &TIDstat_entry::rx_msdu), Field("tx_msdu", &TIDstat_entry::tx_msdu),
               Field("tx_msdu_failed", &TIDstat_entry::tx_msdu_failed),
               Field("tx_msdu_retries", &TIDstat_entry::tx_msdu_retries));

// "tidstats" is not among the fields: it never travels in JSON.
const auto UETimePointFields = FieldTable(
    Field("station", &UETimePoint::station), Field("rssi", &UETimePoint::rssi),
    Field("tx_bytes", &UETimePoint::tx_bytes), Field("rx_bytes", &UETimePoint::rx_bytes),
    Field("tx_duration", &UETimePoint::tx_duration), Field("rx_packets", &UETimePoint::rx_packets),
    Field("tx_packets", &UETimePoint::tx_packets), Field("tx_retries", &UETimePoint::tx_retries),
    Field("tx_failed", &UETimePoint::tx_failed), Field("connected", &UETimePoint::connected),
    Field("inactive", &UETimePoint::inactive), Field("tx_rate", &UETimePoint::tx_rate),
    Field("rx_rate", &UETimePoint::rx_rate), Field("tx_bytes_bw", &UETimePoint::tx_bytes_bw),
    Field("rx_bytes_bw", &UETimePoint::rx_bytes_bw), Field("tx_packets_bw", &UETimePoint::tx_packets_bw),
    Field("rx_packets_bw", &UETimePoint::rx_packets_bw), Field("tx_failed_pct", &UETimePoint::tx_failed_pct),
    Field("tx_retries_pct", &UETimePoint::tx_retries_pct),
    Field("tx_duration_pct", &UETimePoint::tx_duration_pct),
    Field("tx_bytes_delta", &UETimePoint::tx_bytes_delta),
    Field("rx_bytes_delta", &UETimePoint::rx_bytes_delta),
    Field("tx_packets_delta", &UETimePoint::tx_packets_delta),
    Field("rx_packets_delta", &UETimePoint::rx_packets_delta),
    Field("tx_failed_delta", &UETimePoint::tx_failed_delta),
    Field("tx_retries_delta", &UETimePoint::tx_retries_delta),
    Field("tx_duration_delta", &UETimePoint::tx_duration_delta));

// Counters and their _delta, _bw and _pct members are separate stored values: the table derives
// none from another, so code that changes a counter has to update the rest itself. The deltas are
// unsigned, so a counter that falls from 500 to 20 cannot give -480; plain subtraction would wrap
// to a huge number.
const auto APTimePointFields = FieldTable(
    Field("collisions", &APTimePoint::collisions), Field("multicast", &APTimePoint::multicast),
    Field("rx_bytes", &APTimePoint::rx_bytes), Field("rx_dropped", &APTimePoint::rx_dropped),
    Field("rx_errors", &APTimePoint::rx_errors), Field("rx_packets", &APTimePoint::rx_packets),
    Field("tx_bytes", &APTimePoint::tx_bytes), Field("tx_packets", &APTimePoint::tx_packets),
    Field("tx_dropped", &APTimePoint::tx_dropped), Field("tx_errors", &APTimePoint::tx_errors),
    Field("tx_bytes_bw", &APTimePoint::tx_bytes_bw), Field("rx_bytes_bw", &APTimePoint::rx_bytes_bw),
    Field("rx_dropped_pct", &APTimePoint::rx_dropped_pct),
    Field("tx_dropped_pct", &APTimePoint::tx_dropped_pct), Field("rx_packets_bw", &APTimePoint::rx_packets_bw),
    Field("tx_packets_bw", &APTimePoint::tx_packets_bw), Field("rx_errors_pct", &APTimePoint::rx_errors_pct),
    Field("tx_errors_pct", &APTimePoint::tx_errors_pct), Field("tx_bytes_delta", &APTimePoint::tx_bytes_delta),
    Field("rx_bytes_delta", &APTimePoint::rx_bytes_delta),
    Field("rx_dropped_delta", &APTimePoint::rx_dropped_delta),
    Field("tx_dropped_delta", &APTimePoint::tx_dropped_delta),
    Field("rx_packets_delta", &APTimePoint::rx_packets_delta),
    Field("tx_packets_delta", &APTimePoint::tx_packets_delta),
    Field("rx_errors_delta", &APTimePoint::rx_errors_delta),
    Field("tx_errors_delta", &APTimePoint::tx_errors_delta));

// temperature and noise are the signed members; a noise of -95 would not fit the unsigned type of
// the other whole numbers. Each _ms member has a _pct partner, listed as a field of its own and
// not worked out from the milliseconds.
const auto RadioTimePointFields = FieldTable(
    Field("band", &RadioTimePoint::band), Field("channel_width", &RadioTimePoint::channel_width),
    Field("active_ms", &RadioTimePoint::active_ms), Field("busy_ms", &RadioTimePoint::busy_ms),
    Field("receive_ms", &RadioTimePoint::receive_ms), Field("transmit_ms", &RadioTimePoint::transmit_ms),
    Field("tx_power", &RadioTimePoint::tx_power), Field("channel", &RadioTimePoint::channel),
    Field("temperature", &RadioTimePoint::temperature), Field("noise", &RadioTimePoint::noise),
    Field("active_pct", &RadioTimePoint::active_pct), Field("busy_pct", &RadioTimePoint::busy_pct),
    Field("receive_pct", &RadioTimePoint::receive_pct), Field("transmit_pct", &RadioTimePoint::transmit_pct));

// The values are doubles, so one record serves signed, unsigned and fractional quantities. Samples
// of -96, -94 and -92 would give min -96, max -92 and avg -94. The default is three zeros, which
// cannot be told from a series of real zeros.
const auto AveragePointFields = FieldTable(Field("min", &AveragePoint::min), Field("max", &AveragePoint::max),
                                           Field("avg", &AveragePoint::avg));

// The seven _bw and _pct keys also occur in UETimePoint, but with another shape: there tx_bytes_bw
// is a plain number such as 12.5, here it is an object with min, max and avg. Code that looks
// these keys up has to know which level it is at.
const auto SSIDTimePointFields = FieldTable(
    Field("bssid", &SSIDTimePoint::bssid), Field("mode", &SSIDTimePoint::mode),
    Field("ssid", &SSIDTimePoint::ssid), Field("band", &SSIDTimePoint::band),
    Field("channel", &SSIDTimePoint::channel), Field("associations", &SSIDTimePoint::associations),
    Field("tx_bytes_bw", &SSIDTimePoint::tx_bytes_bw), Field("rx_bytes_bw", &SSIDTimePoint::rx_bytes_bw),
    Field("tx_packets_bw", &SSIDTimePoint::tx_packets_bw),
    Field("rx_packets_bw", &SSIDTimePoint::rx_packets_bw),
    Field("tx_failed_pct", &SSIDTimePoint::tx_failed_pct),
    Field("tx_retries_pct", &SSIDTimePoint::tx_retries_pct),
    Field("tx_duration_pct", &SSIDTimePoint::tx_duration_pct));

// ap_data and device_info are single objects, ssid_data and radio_data arrays. A failure inside
// one of these four is caught there, so from_json can return true for a point whose nested part
// was not fully read. boardId and serialNumber occur here and again in device_info, and no table
// entry ties the two copies together.
const auto DeviceTimePointFields = FieldTable(
    Field("id", &DeviceTimePoint::id), Field("boardId", &DeviceTimePoint::boardId),
    Field("timestamp", &DeviceTimePoint::timestamp), Field("ap_data", &DeviceTimePoint::ap_data),
    Field("ssid_data", &DeviceTimePoint::ssid_data), Field("radio_data", &DeviceTimePoint::radio_data),
    Field("device_info", &DeviceTimePoint::device_info), Field("serialNumber", &DeviceTimePoint::serialNumber));

// The first seven keys match members of RadioTimePoint and the other eight match members of
// APTimePoint, each single value becoming an AveragePoint. tx_power is a whole number in a radio
// point but can be fractional here: 20 and 21 average to 20.5.
const auto DeviceTimePointAnalysisFields =
    FieldTable(Field("noise", &DeviceTimePointAnalysis::noise),
               Field("temperature", &DeviceTimePointAnalysis::temperature),
               Field("active_pct", &DeviceTimePointAnalysis::active_pct),
               Field("busy_pct", &DeviceTimePointAnalysis::busy_pct),
               Field("receive_pct", &DeviceTimePointAnalysis::receive_pct),
               Field("transmit_pct", &DeviceTimePointAnalysis::transmit_pct),
               Field("tx_power", &DeviceTimePointAnalysis::tx_power),
               Field("tx_bytes_bw", &DeviceTimePointAnalysis::tx_bytes_bw),
               Field("rx_bytes_bw", &DeviceTimePointAnalysis::rx_bytes_bw),
               Field("rx_dropped_pct", &DeviceTimePointAnalysis::rx_dropped_pct),
               Field("tx_dropped_pct", &DeviceTimePointAnalysis::tx_dropped_pct),
               Field("rx_packets_bw", &DeviceTimePointAnalysis::rx_packets_bw),
               Field("tx_packets_bw", &DeviceTimePointAnalysis::tx_packets_bw),
               Field("rx_errors_pct", &DeviceTimePointAnalysis::rx_errors_pct),
               Field("tx_errors_pct", &DeviceTimePointAnalysis::tx_errors_pct));

// stats holds DeviceTimePointAnalysis records, not the similarly named DeviceTimePointStats, and
// no field ties its length to that of points.
const auto DeviceTimePointListFields =
    FieldTable(Field("points", &DeviceTimePointList::points), Field("stats", &DeviceTimePointList::stats));

// count is a stored value, not worked out from the bounds: firstPoint 1000 and lastPoint 1600 do
// not tell how many points lie between them.
const auto DeviceTimePointStatsFields = FieldTable(Field("firstPoint", &DeviceTimePointStats::firstPoint),
                                                   Field("lastPoint", &DeviceTimePointStats::lastPoint),
                                                   Field("count", &DeviceTimePointStats::count));

} // namespace

// Nested records and list elements catch their own failures, so only a
// structure's own fields make its from_json return false.
FIELD_TABLE_CONVERSIONS(VenueInfo, VenueInfoFields)
FIELD_TABLE_CONVERSIONS(BoardInfo, BoardInfoFields)
FIELD_TABLE_CONVERSIONS(DeviceInfo, DeviceInfoFields)
FIELD_TABLE_CONVERSIONS(DeviceInfoList, DeviceInfoListFields)
FIELD_TABLE_CONVERSIONS(WifiClientRate, WifiClientRateFields)
FIELD_TABLE_CONVERSIONS(WifiClientHistory, WifiClientHistoryFields)
FIELD_TABLE_CONVERSIONS(UE_rate, UE_rateFields)
FIELD_TABLE_CONVERSIONS(TIDstat_entry, TIDstat_entryFields)
FIELD_TABLE_CONVERSIONS(UETimePoint, UETimePointFields)
FIELD_TABLE_CONVERSIONS(APTimePoint, APTimePointFields)
FIELD_TABLE_CONVERSIONS(RadioTimePoint, RadioTimePointFields)
FIELD_TABLE_CONVERSIONS(AveragePoint, AveragePointFields)
FIELD_TABLE_CONVERSIONS(SSIDTimePoint, SSIDTimePointFields)
FIELD_TABLE_CONVERSIONS(DeviceTimePoint, DeviceTimePointFields)
FIELD_TABLE_CONVERSIONS(DeviceTimePointAnalysis, DeviceTimePointAnalysisFields)
FIELD_TABLE_CONVERSIONS(DeviceTimePointList, DeviceTimePointListFields)
FIELD_TABLE_CONVERSIONS(DeviceTimePointStats, DeviceTimePointStatsFields)

} // namespace Tarvelo::AnalyticsObjects
