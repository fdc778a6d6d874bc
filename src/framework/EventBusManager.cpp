#include "framework/EventBusManager.h"

#include "framework/KafkaManager.h"
#include "framework/MicroServiceFuncs.h"
#include "framework/utils.h"

namespace Tarvelo {

namespace {

// Service events go out without the envelope, keyed by this service's private endpoint.
void PostServiceEvent(const std::string &Event) {
    KafkaManager()->PostMessage(KafkaTopics::SERVICE_EVENTS, MicroServicePrivateEndPoint(),
                                MicroServiceMakeSystemEventMessage(Event), false);
}

} // namespace

EventBusManager::EventBusManager(Poco::Logger &L) : Logger_(L) {}

EventBusManager::~EventBusManager() {
    if (Running_) {
        Running_ = false;
        Thread_.wakeUp();
        Thread_.join();
    }
}

void EventBusManager::Start() {
    Logger().information("Starting...");
    if (KafkaManager()->Enabled()) {
        Running_ = true;
        Thread_.start(*this);
    }
}

void EventBusManager::Stop() {
    if (!KafkaManager()->Enabled())
        return;
    Logger().information("Stopping...");
    Running_ = false;
    // The thread's wake-up event stays set until the next sleep, so a Stop that comes
    // before the sleep begins still ends it at once.
    Thread_.wakeUp();
    Thread_.join();
    Logger().information("Stopped...");
}

void EventBusManager::run() {
    Utils::SetThreadName("fmwk:EventMgr");
    PostServiceEvent(KafkaTopics::ServiceEvents::EVENT_JOIN);
    while (Running_) {
        Poco::Thread::trySleep(static_cast<long>(MicroServiceDaemonBusTimer()));
        if (!Running_)
            break;
        PostServiceEvent(KafkaTopics::ServiceEvents::EVENT_KEEP_ALIVE);
    }
    PostServiceEvent(KafkaTopics::ServiceEvents::EVENT_LEAVE);
}

} // namespace Tarvelo
