/*
 * Answers the system command endpoint and carries out the reloads it accepts. GET returns host and
 * version information or the extra configuration; POST dispatches on a command name to the log
 * levels, the name lists or a reload. A reload does not run on the request thread: DoPost hands
 * the names to SubsystemReloader, whose single worker waits for the due time and then runs the
 * batch. Mutex_ guards the pending names, the due time and the shutdown flag that both sides use.
 */
#include "framework/RESTAPI_SystemCommand.h"

#include <set>

#include <fmt/format.h>

#include "Poco/Crypto/X509Certificate.h"
#include "Poco/Environment.h"
#include "Poco/File.h"
#include "Poco/JSON/Parser.h"
#include "Poco/Path.h"
#include "Poco/String.h"

#include "framework/MicroServiceFuncs.h"
#include "framework/SubSystemServer.h"
#include "framework/zu_constants.h"

namespace Tarvelo {

namespace {

// Every distinct certificate file of every subsystem's endpoints, with its expiry.
Poco::JSON::Array CertificateExpiries() {
    Poco::JSON::Array Certificates;
    std::set<std::string> Seen;
    for (const auto *Sub : MicroServiceGetFullSubSystems()) {
        for (uint64_t i = 0; i < Sub->HostSize(); ++i) {
            auto CertFile = Sub->Host(i).CertFile();
            // The order of the tests matters: insert comes last, so a path is marked as seen only
            // when its file exists, and a missing file is skipped before the certificate
            // constructor would throw on it. A file shared by two endpoints is listed once.
            if (CertFile.empty() || !Poco::File(CertFile).exists() || !Seen.insert(CertFile).second)
                continue;
            Poco::Crypto::X509Certificate C(CertFile);
            Poco::JSON::Object Entry;
            Entry.set("filename", Poco::Path(CertFile).getFileName());
            Entry.set("expiresOn", static_cast<int64_t>(C.expiresOn().timestamp().epochTime()));
            Certificates.add(Entry);
        }
    }
    return Certificates;
}

} // namespace

void RESTAPI_system_command::DoGet() {
    std::string Command;
    if (HasParameter(RESTAPI::Protocol::COMMAND, Command) && Command == "info") {
        Poco::JSON::Object Answer;
        Answer.set(RESTAPI::Protocol::VERSION, MicroServiceVersion());
        Answer.set(RESTAPI::Protocol::UPTIME, MicroServiceUptimeTotalSeconds());
        Answer.set(RESTAPI::Protocol::START, MicroServiceStartTimeEpochTime());
        Answer.set(RESTAPI::Protocol::OS, Poco::Environment::osName());
        Answer.set(RESTAPI::Protocol::PROCESSORS, Poco::Environment::processorCount());
        Answer.set(RESTAPI::Protocol::HOSTNAME, Poco::Environment::nodeName());
        Answer.set(RESTAPI::Protocol::UI, MicroServiceGetUIURI());
        Answer.set("certificates", CertificateExpiries());
        return ReturnObject(Answer);
    }
    // Reached also when a command other than info was given, so that parameter does not rule this
    // one out.
    if (GetBoolParameter("extraConfiguration", false)) {
        Poco::JSON::Object Answer;
        MicroServiceGetExtraConfiguration(Answer);
        return ReturnObject(Answer);
    }
    BadRequest(RESTAPI::Errors::InvalidCommand);
}

void RESTAPI_system_command::DoPost() {
    const auto Obj = ParsedBody();
    if (!Obj->has(RESTAPI::Protocol::COMMAND))
        return BadRequest(RESTAPI::Errors::InvalidCommand);

    auto Command = Poco::toLower(Obj->get(RESTAPI::Protocol::COMMAND).toString());
    if (Command == RESTAPI::Protocol::SETLOGLEVEL) {
        if (!Obj->has(RESTAPI::Protocol::SUBSYSTEMS) || !Obj->isArray(RESTAPI::Protocol::SUBSYSTEMS))
            return BadRequest(RESTAPI::Errors::MissingOrInvalidParameters);
        auto Entries = Obj->getArray(RESTAPI::Protocol::SUBSYSTEMS);
        // Each element is turned back into JSON text and parsed, which gives an object pointer to
        // query. One without a tag or a value is skipped, and the answer is still OK.
        for (const auto &Entry : *Entries) {
            Poco::JSON::Parser P;
            auto Element = P.parse(Entry.toString()).extract<Poco::JSON::Object::Ptr>();
            if (Element->has(RESTAPI::Protocol::TAG) && Element->has(RESTAPI::Protocol::VALUE)) {
                auto Tag = Element->get(RESTAPI::Protocol::TAG).toString();
                auto Value = Element->get(RESTAPI::Protocol::VALUE).toString();
                MicroServiceSetSubsystemLogLevel(Tag, Value);
                Logger_.information(fmt::format("Setting log level for {} at {}", Tag, Value));
            }
        }
        return OK();
    }
    if (Command == RESTAPI::Protocol::GETLOGLEVELS) {
        Poco::JSON::Object Answer;
        Poco::JSON::Array List;
        for (const auto &[Name, Level] : MicroServiceGetLogLevels()) {
            Poco::JSON::Object Entry;
            Entry.set(RESTAPI::Protocol::TAG, Name);
            Entry.set(RESTAPI::Protocol::VALUE, Level);
            List.add(Entry);
        }
        Answer.set(RESTAPI::Protocol::TAGLIST, List);
        return ReturnObject(Answer);
    }
    if (Command == RESTAPI::Protocol::GETLOGLEVELNAMES || Command == RESTAPI::Protocol::GETSUBSYSTEMNAMES) {
        Poco::JSON::Object Answer;
        Poco::JSON::Array List;
        auto Names = Command == RESTAPI::Protocol::GETLOGLEVELNAMES ? MicroServiceGetLogLevelNames()
                                                                    : MicroServiceGetSubSystems();
        for (const auto &Name : Names)
            List.add(Name);
        Answer.set(RESTAPI::Protocol::LIST, List);
        return ReturnObject(Answer);
    }
    if (Command == RESTAPI::Protocol::RELOAD) {
        if (Obj->has(RESTAPI::Protocol::SUBSYSTEMS) && Obj->isArray(RESTAPI::Protocol::SUBSYSTEMS)) {
            std::vector<std::string> Names;
            for (const auto &Name : *Obj->getArray(RESTAPI::Protocol::SUBSYSTEMS))
                Names.push_back(Name.toString());
            // The names are only queued here. Stopping a REST server joins its pool threads, so a
            // reload that reached it from a request thread would wait for itself.
            SubsystemReloader::instance().Schedule(Names);
        }
        return OK();
    }
    BadRequest(RESTAPI::Errors::MissingOrInvalidParameters);
}

SubsystemReloader &SubsystemReloader::instance() {
    static SubsystemReloader Reloader;
    return Reloader;
}

SubsystemReloader::~SubsystemReloader() { Shutdown(); }

void SubsystemReloader::Schedule(const std::vector<std::string> &Names) {
    {
        std::lock_guard G(Mutex_);
        if (ShuttingDown_)
            return;
        // Only the first names of a batch set the due time, so later ones cannot push it back:
        // with the 10 s delay, requests at 0 s and 4 s both run at 10 s.
        if (Pending_.empty())
            Due_ = std::chrono::steady_clock::now() + Delay_;
        Pending_.insert(Pending_.end(), Names.begin(), Names.end());
        if (!Worker_.joinable())
            Worker_ = std::thread([this] { Run(); });
    }
    Wake_.notify_all();
}

void SubsystemReloader::Run() {
    auto &Log = Poco::Logger::get("REST-RELOAD");
    std::unique_lock L(Mutex_);
    while (!ShuttingDown_) {
        if (Pending_.empty()) {
            Wake_.wait(L, [this] { return ShuttingDown_ || !Pending_.empty(); });
            continue;
        }
        // The predicate looks at shutdown alone, so a wake-up from Schedule goes back to waiting.
        // False means the due time has come; true leaves the loop at once.
        if (Wake_.wait_until(L, Due_, [this] { return ShuttingDown_; }))
            break;
        std::vector<std::string> Names;
        // The swap empties Pending_ under the lock. The reloads then run unlocked, so a slow one
        // does not block Schedule, which opens a new batch meanwhile.
        Names.swap(Pending_);
        L.unlock();
        for (const auto &Name : Names) {
            // Caught per name, so the rest of the batch still runs; an exception leaving the
            // thread function would end the process.
            try {
                if (Name == "daemon")
                    MicroServiceReload();
                else
                    MicroServiceReload(Name);
            } catch (const Poco::Exception &E) {
                Log.error(fmt::format("Reload of {} failed: {}", Name, E.displayText()));
            } catch (const std::exception &E) {
                Log.error(fmt::format("Reload of {} failed: {}", Name, E.what()));
            } catch (...) {
                Log.error(fmt::format("Reload of {} failed.", Name));
            }
        }
        L.lock();
    }
}

// Setting the flag under the mutex means the worker cannot miss it between its check and its
// sleep. The join is outside the lock because Run needs the mutex to leave, and it waits for a
// batch already running. A later call finds nothing to join.
void SubsystemReloader::Shutdown() {
    {
        std::lock_guard G(Mutex_);
        ShuttingDown_ = true;
        Pending_.clear();
    }
    Wake_.notify_all();
    if (Worker_.joinable())
        Worker_.join();
}

} // namespace Tarvelo
