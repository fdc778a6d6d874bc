#pragma once

// Data objects of the analytics service: boards and the venues they watch,
// device summaries, Wi-Fi client samples, and the time series of an access
// point (device, SSID, station and radio time points with their aggregates).
// This service only speaks their JSON forms. Members are named after their
// JSON keys; the board carries the provisioning header `info`, written and read
// flat in the board's own JSON object.

#include <cstdint>
#include <string>
#include <vector>

#include "Poco/JSON/Object.h"

#include "RESTObjects/RESTAPI_ProvObjects.h"

namespace Tarvelo::AnalyticsObjects {

// ---- boards, devices and clients -----------------------------------------------

// An empty report: writes nothing and cannot be read.
struct Report {
    void reset();
    void to_json(Poco::JSON::Object &Obj) const;
};

// One venue watched by a board.
struct VenueInfo {
    std::string id;
    std::string name;
    std::string description;
    uint64_t retention = 0;
    uint64_t interval = 0;
    bool monitorSubVenues = false;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct BoardInfo {
    ProvObjects::ObjectInfo info;
    std::vector<VenueInfo> venueList;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// The analytics service's summary of one access point.
struct DeviceInfo {
    std::string boardId;
    std::string type;
    std::string serialNumber;
    std::string deviceType;
    uint64_t lastContact = 0;
    uint64_t lastPing = 0;
    uint64_t lastState = 0;
    std::string lastFirmware;
    uint64_t lastFirmwareUpdate = 0;
    uint64_t lastConnection = 0;
    uint64_t lastDisconnection = 0;
    uint64_t pings = 0;
    uint64_t states = 0;
    bool connected = false;
    std::string connectionIp;
    uint64_t associations_2g = 0;
    uint64_t associations_5g = 0;
    uint64_t associations_6g = 0;
    uint64_t health = 0;
    uint64_t lastHealth = 0;
    std::string locale;
    uint64_t uptime = 0;
    double memory = 0.0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct DeviceInfoList {
    std::vector<DeviceInfo> devices;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// The rate of one direction of a Wi-Fi client's link.
struct WifiClientRate {
    uint32_t bitrate = 0;
    uint32_t chwidth = 0;
    uint16_t mcs = 0;
    uint16_t nss = 0;
    bool vht = false;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// One sample of one Wi-Fi client (station). The receive and transmit rates are
// the fields of a WifiClientRate each, held flat under "rx_" and "tx_".
struct WifiClientHistory {
    uint64_t timestamp = 0;
    std::string station_id;
    std::string bssid;
    std::string ssid;
    int64_t rssi = 0;
    uint32_t rx_bitrate = 0;
    uint32_t rx_chwidth = 0;
    uint16_t rx_mcs = 0;
    uint16_t rx_nss = 0;
    bool rx_vht = false;
    uint32_t tx_bitrate = 0;
    uint32_t tx_chwidth = 0;
    uint16_t tx_mcs = 0;
    uint16_t tx_nss = 0;
    bool tx_vht = false;
    uint64_t rx_bytes = 0;
    uint64_t tx_bytes = 0;
    uint64_t rx_duration = 0;
    uint64_t tx_duration = 0;
    uint64_t rx_packets = 0;
    uint64_t tx_packets = 0;
    std::string ipv4;
    std::string ipv6;
    uint64_t channel_width = 0;
    int64_t noise = 0;
    uint64_t tx_power = 0;
    uint64_t channel = 0;
    uint64_t active_ms = 0;
    uint64_t busy_ms = 0;
    uint64_t receive_ms = 0;
    std::string mode;
    int64_t ack_signal = 0;
    int64_t ack_signal_avg = 0;
    uint64_t connected = 0;
    uint64_t inactive = 0;
    uint64_t tx_retries = 0;
    std::string venue_id;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// ---- time points -----------------------------------------------------------------

// The link rate of one direction of a station.
struct UE_rate {
    uint64_t bitrate = 0;
    uint64_t mcs = 0;
    uint64_t nss = 0;
    bool ht = false;
    bool sgi = false;
    uint64_t chwidth = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// The counters of one traffic identifier of a station.
struct TIDstat_entry {
    uint64_t rx_msdu = 0;
    uint64_t tx_msdu = 0;
    uint64_t tx_msdu_failed = 0;
    uint64_t tx_msdu_retries = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// One associated station at one time point.
struct UETimePoint {
    std::string station;
    int64_t rssi = 0;
    uint64_t tx_bytes = 0;
    uint64_t rx_bytes = 0;
    uint64_t tx_duration = 0;
    uint64_t rx_packets = 0;
    uint64_t tx_packets = 0;
    uint64_t tx_retries = 0;
    uint64_t tx_failed = 0;
    uint64_t connected = 0;
    uint64_t inactive = 0;
    double tx_bytes_bw = 0.0;
    double rx_bytes_bw = 0.0;
    double tx_packets_bw = 0.0;
    double rx_packets_bw = 0.0;
    double tx_failed_pct = 0.0;
    double tx_retries_pct = 0.0;
    double tx_duration_pct = 0.0;
    uint64_t tx_bytes_delta = 0;
    uint64_t rx_bytes_delta = 0;
    uint64_t tx_duration_delta = 0;
    uint64_t rx_packets_delta = 0;
    uint64_t tx_packets_delta = 0;
    uint64_t tx_retries_delta = 0;
    uint64_t tx_failed_delta = 0;
    UE_rate tx_rate;
    UE_rate rx_rate;
    std::vector<TIDstat_entry> tidstats; // carried in memory only, never in JSON

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// The counters of the access point at one time point.
struct APTimePoint {
    uint64_t collisions = 0;
    uint64_t multicast = 0;
    uint64_t rx_bytes = 0;
    uint64_t rx_dropped = 0;
    uint64_t rx_errors = 0;
    uint64_t rx_packets = 0;
    uint64_t tx_bytes = 0;
    uint64_t tx_dropped = 0;
    uint64_t tx_errors = 0;
    uint64_t tx_packets = 0;
    double tx_bytes_bw = 0.0;
    double rx_bytes_bw = 0.0;
    double rx_dropped_pct = 0.0;
    double tx_dropped_pct = 0.0;
    double rx_packets_bw = 0.0;
    double tx_packets_bw = 0.0;
    double rx_errors_pct = 0.0;
    double tx_errors_pct = 0.0;
    uint64_t tx_bytes_delta = 0;
    uint64_t rx_bytes_delta = 0;
    uint64_t rx_dropped_delta = 0;
    uint64_t tx_dropped_delta = 0;
    uint64_t rx_packets_delta = 0;
    uint64_t tx_packets_delta = 0;
    uint64_t rx_errors_delta = 0;
    uint64_t tx_errors_delta = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// One radio at one time point.
struct RadioTimePoint {
    uint64_t band = 0;
    uint64_t channel_width = 0;
    uint64_t active_ms = 0;
    uint64_t busy_ms = 0;
    uint64_t receive_ms = 0;
    uint64_t transmit_ms = 0;
    uint64_t tx_power = 0;
    uint64_t channel = 0;
    int64_t temperature = 0;
    int64_t noise = 0;
    double active_pct = 0.0;
    double busy_pct = 0.0;
    double receive_pct = 0.0;
    double transmit_pct = 0.0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Minimum, maximum and average of one quantity.
struct AveragePoint {
    double min = 0.0;
    double max = 0.0;
    double avg = 0.0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// One SSID of the access point at one time point.
struct SSIDTimePoint {
    std::string bssid;
    std::string mode;
    std::string ssid;
    uint64_t band = 0;
    uint64_t channel = 0;
    std::vector<UETimePoint> associations;
    AveragePoint tx_bytes_bw;
    AveragePoint rx_bytes_bw;
    AveragePoint tx_packets_bw;
    AveragePoint rx_packets_bw;
    AveragePoint tx_failed_pct;
    AveragePoint tx_retries_pct;
    AveragePoint tx_duration_pct;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// One access point at one time point.
struct DeviceTimePoint {
    std::string id;
    std::string boardId;
    uint64_t timestamp = 0;
    APTimePoint ap_data;
    std::vector<SSIDTimePoint> ssid_data;
    std::vector<RadioTimePoint> radio_data;
    DeviceInfo device_info;
    std::string serialNumber;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Aggregates of one access point's series.
struct DeviceTimePointAnalysis {
    AveragePoint noise;
    AveragePoint temperature;
    AveragePoint active_pct;
    AveragePoint busy_pct;
    AveragePoint receive_pct;
    AveragePoint transmit_pct;
    AveragePoint tx_power;
    AveragePoint tx_bytes_bw;
    AveragePoint rx_bytes_bw;
    AveragePoint rx_dropped_pct;
    AveragePoint tx_dropped_pct;
    AveragePoint rx_packets_bw;
    AveragePoint tx_packets_bw;
    AveragePoint rx_errors_pct;
    AveragePoint tx_errors_pct;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct DeviceTimePointList {
    std::vector<DeviceTimePoint> points;
    std::vector<DeviceTimePointAnalysis> stats;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// A series described by its first and last point and its length.
struct DeviceTimePointStats {
    uint64_t firstPoint = 0;
    uint64_t lastPoint = 0;
    uint64_t count = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

} // namespace Tarvelo::AnalyticsObjects
