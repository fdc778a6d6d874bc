/*
 * Keeps the table of peer services that this process has heard of over the message bus, and builds
 * the messages that announce the process itself. BusMessageReceived parses a payload, skips the
 * service's own messages, applies the event to Services_ and then drops silent peers. The
 * GetServices overloads return copies from that table. InfraMutex_ guards the table, while
 * IdentityMutex_ guards the end points and key that MakeSystemEventMessage reads.
 */
#include "framework/MicroService.h"

#include <sstream>

#include <fmt/format.h>

#include "Poco/JSON/Parser.h"
#include "Poco/String.h"

#include "framework/AuthClient.h"
#include "framework/KafkaManager.h"
#include "framework/ServiceClock.h"

namespace Tarvelo {

namespace {

namespace Event = KafkaTopics::ServiceEvents;
namespace Field = KafkaTopics::ServiceEvents::Fields;

// Peers that have not been heard from for longer than this are dropped.
constexpr uint64_t PeerSilenceLimitSeconds = 60;

// Throws a Poco exception when the key is absent or its value is null, which BusMessageReceived
// catches and logs. A null passes a has() check and still throws here.
std::string Text(const Poco::JSON::Object &O, const std::string &Key) {
    return O.get(Key).convert<std::string>();
}

using Registry = std::map<std::string, Types::MicroServiceMeta>;

// Join, keep-alive or leave of the peer Id.
void ApplyPeerEvent(Registry &Services, Poco::Logger &Logger, const std::string &EventName, uint64_t Id,
                    const Poco::JSON::Object &Message) {
    // All five fields are required for every event, so a leave without a version, for example, is
    // rejected and the peer stays listed.
    for (const auto *Key : {&Field::TYPE, &Field::PUBLIC, &Field::PRIVATE, &Field::VRSN, &Field::KEY}) {
        if (!Message.has(*Key)) {
            Logger.error(fmt::format("KAFKA-MSG: invalid event '{}', missing a field.", EventName));
            return;
        }
    }

    auto PrivateEndPoint = Text(Message, Field::PRIVATE);
    auto Known = Services.find(PrivateEndPoint);
    // A keep-alive from a known end point only renews the time stamp. From an unknown one it falls
    // through and counts as a join, so a service that starts late still learns of peers already
    // running.
    if (EventName == Event::EVENT_KEEP_ALIVE && Known != Services.end()) {
        Known->second.LastUpdate = ServiceClock::Now();
        return;
    }
    if (EventName == Event::EVENT_LEAVE) {
        if (Known != Services.end())
            Services.erase(Known);
        Logger.debug(fmt::format("Service {} ID={} leaving system.", PrivateEndPoint, Id));
        return;
    }

    Logger.debug(fmt::format("Service {} ID={} joining system.", PrivateEndPoint, Id));
    Types::MicroServiceMeta Peer;
    Peer.Id = Id;
    // Stored in lower case because GetServices lowers the requested type and then compares
    // exactly.
    Peer.Type = Poco::toLower(Text(Message, Field::TYPE));
    Peer.PrivateEndPoint = PrivateEndPoint;
    Peer.PublicEndPoint = Text(Message, Field::PUBLIC);
    Peer.AccessKey = Text(Message, Field::KEY);
    Peer.Version = Text(Message, Field::VRSN);
    Peer.LastUpdate = ServiceClock::Now();
    // Replaces any entry with the same private end point, so a peer that restarts with a new ID or
    // key is not listed twice.
    Services[PrivateEndPoint] = std::move(Peer);

    std::string TypeList;
    for (const auto &[EndPoint, Service] : Services) {
        if (!TypeList.empty())
            TypeList += ", ";
        TypeList += Service.Type;
    }
    Logger.information(fmt::format("Current list of microservices: {}", TypeList));
}

// Forgets the peers whose last join or keep-alive is more than a minute old.
void PurgeSilentPeers(Registry &Services) {
    auto Now = ServiceClock::Now();
    for (auto It = Services.begin(); It != Services.end();) {
        // The first test keeps a peer whose stamp is ahead of the clock and ensures the difference
        // is positive. With a stamp of 100, a peer is kept at 160 and dropped at 161.
        if (Now > It->second.LastUpdate && Now - It->second.LastUpdate > PeerSilenceLimitSeconds)
            It = Services.erase(It);
        else
            ++It;
    }
}

} // namespace

std::string MicroService::MakeSystemEventMessage(const std::string &Type) const {
    // Poco's JSON object keeps its keys sorted, which is the order peers expect.
    Poco::JSON::Object Message;
    Message.set(Field::EVENT, Type);
    Message.set(Field::ID, ID_);
    Message.set(Field::TYPE, Poco::toLower(AppName_));
    {
        // One lock covers all three values, so a message cannot mix old and new ones; it is
        // released before the JSON is written.
        Poco::Mutex::ScopedLock G(IdentityMutex_);
        Message.set(Field::PUBLIC, MyPublicEndPoint_);
        Message.set(Field::PRIVATE, MyPrivateEndPoint_);
        Message.set(Field::KEY, MyHash_);
    }
    Message.set(Field::VRSN, Version_);
    std::ostringstream OS;
    Message.stringify(OS);
    return OS.str();
}

void MicroService::BusMessageReceived(const std::string &, const std::string &Payload) {
    Poco::Mutex::ScopedLock G(InfraMutex_);
    try {
        Poco::JSON::Parser P;
        auto Message = P.parse(Payload).extract<Poco::JSON::Object::Ptr>();

        // When the ID is this service's own, neither branch runs and only the purge below takes
        // place.
        if (!Message->has(Field::ID) || !Message->has(Field::EVENT)) {
            logger().error("Bad bus message.");
        } else if (auto Id = Message->get(Field::ID).convert<uint64_t>(); Id != ID_) {
            auto EventName = Text(*Message, Field::EVENT);
            if (EventName == Event::EVENT_JOIN || EventName == Event::EVENT_KEEP_ALIVE ||
                EventName == Event::EVENT_LEAVE) {
                ApplyPeerEvent(Services_, logger(), EventName, Id, *Message);
            } else if (EventName == Event::EVENT_REMOVE_TOKEN) {
                if (Message->has(Field::TOKEN))
                    AuthClient()->RemovedCachedToken(Text(*Message, Field::TOKEN));
                else
                    logger().error(fmt::format("KAFKA-MSG: invalid event '{}', missing token", EventName));
            } else {
                logger().error(fmt::format("Unknown Event: {} Source: {}", EventName, Id));
            }
        }
        // Purging is driven by traffic: it follows each message that is handled without an
        // exception, the service's own included.
        PurgeSilentPeers(Services_);
    } catch (const Poco::Exception &E) {
        logger().log(E);
    }
}

// The type is matched without regard to case. Results are copies ordered by private end point,
// usable after the lock is released, and the vector is empty when nothing matches.
Types::MicroServiceMetaVec MicroService::GetServices(const std::string &Type) {
    Poco::Mutex::ScopedLock G(InfraMutex_);
    auto Wanted = Poco::toLower(Type);
    Types::MicroServiceMetaVec Result;
    for (const auto &[EndPoint, Service] : Services_)
        if (Service.Type == Wanted)
            Result.push_back(Service);
    return Result;
}

Types::MicroServiceMetaVec MicroService::GetServices() {
    Poco::Mutex::ScopedLock G(InfraMutex_);
    Types::MicroServiceMetaVec Result;
    for (const auto &[EndPoint, Service] : Services_)
        Result.push_back(Service);
    return Result;
}

} // namespace Tarvelo
