#pragma once

// The log channel that forwards every log record, unformatted, to the UI clients
// connected to the UI websocket notification server.

#include <cstdint>
#include <string>

#include "Poco/Channel.h"
#include "Poco/JSON/Object.h"
#include "Poco/Message.h"

namespace Tarvelo {

class WebSocketLogger : public Poco::Channel {
  public:
    // The content of one log notification.
    struct NotificationLogMessage {
        std::string msg;
        std::string level;
        uint64_t timestamp = 0;
        std::string source;
        std::string thread_name;
        uint64_t thread_id = 0;

        void to_json(Poco::JSON::Object &Obj) const;
    };

    // The notification type id of log records.
    static constexpr uint64_t LogNotificationType = 1;

    WebSocketLogger() = default;
    ~WebSocketLogger() override = default;

    void setProperty(const std::string &name, const std::string &value) override;
    [[nodiscard]] std::string getProperty(const std::string &name) const override;
    void open() override {}
    void close() override {}
    void log(const Poco::Message &Msg) override;

    [[nodiscard]] static std::string to_string(Poco::Message::Priority P);
    // The notification content of one log record.
    [[nodiscard]] static NotificationLogMessage MakeContent(const Poco::Message &Msg);
};

} // namespace Tarvelo
