#include "framework/WebSocketLogger.h"

#include <iostream>

#include "framework/UI_WebSocketClientServer.h"
#include "framework/utils.h"

namespace Tarvelo {

void WebSocketLogger::NotificationLogMessage::to_json(Poco::JSON::Object &Obj) const {
    Obj.set("msg", msg);
    Obj.set("level", level);
    Obj.set("timestamp", timestamp);
    Obj.set("source", source);
    Obj.set("thread_name", thread_name);
    Obj.set("thread_id", thread_id);
}

void WebSocketLogger::setProperty(const std::string &, const std::string &) {
    std::cout << "WS setProperty" << std::endl;
}

std::string WebSocketLogger::getProperty(const std::string &) const {
    std::cout << "WS getProperty" << std::endl;
    return "";
}

std::string WebSocketLogger::to_string(Poco::Message::Priority P) {
    return Utils::LogLevelToString(static_cast<int>(P));
}

// Poco's message carries the library's thread id, not the operating system's:
// that is the id sent as thread_id.
WebSocketLogger::NotificationLogMessage WebSocketLogger::MakeContent(const Poco::Message &Msg) {
    NotificationLogMessage Content;
    Content.msg = Msg.getText();
    Content.level = to_string(Msg.getPriority());
    Content.timestamp = static_cast<uint64_t>(Msg.getTime().epochTime());
    Content.source = Msg.getSource();
    Content.thread_name = Msg.getThread();
    Content.thread_id = static_cast<uint64_t>(Msg.getTid());
    return Content;
}

void WebSocketLogger::log(const Poco::Message &Msg) {
    // A log channel must never throw back into the code that logs.
    try {
        if (!UI_WebSocketClientServer()->IsAnyoneConnected())
            return;
        WebSocketNotification<NotificationLogMessage> Notification;
        Notification.type_id = LogNotificationType;
        Notification.content = MakeContent(Msg);
        UI_WebSocketClientServer()->SendNotification(Notification);
    } catch (...) {
    }
}

} // namespace Tarvelo
