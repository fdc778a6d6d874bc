#include "framework/RESTAPI_ServerBase.h"

#include <fmt/format.h>

#include "framework/ConfigurationException.h"
#include "framework/MicroServiceFuncs.h"
#include "framework/RESTAPI_Handler.h"
#include "framework/RequestBody.h"
#include "framework/RequestTimeouts.h"

namespace Tarvelo {

// Settings_ is declared before Pool_ and so is built first; the pool must read Settings_ and not
// S, which has been moved from.
RESTAPI_ServerBase::RESTAPI_ServerBase(const std::string &Name, const std::string &LoggingName,
                                       const std::string &ConfigPrefix, Settings S)
    : SubSystemServer(Name, LoggingName, ConfigPrefix), Settings_(std::move(S)),
      Pool_(Settings_.PoolName, Settings_.MinThreads, Settings_.MaxThreads, 60) {}

int RESTAPI_ServerBase::Start() {
    Poco::Mutex::ScopedLock Guard(Mutex_);
    Logger().information("Starting.");
    Accounting_.InitLogging();
    // Process-wide: both servers and the health check follow the latest (re)configuration.
    RequestBody::SetLimit(RequestBody::ConfiguredLimit());
    RequestTimeouts::Set(RequestTimeouts::Configured());

    for (size_t i = 0; i < ConfigServersList_.size(); ++i) {
        const auto &Svr = ConfigServersList_[i];
        const bool NoSecurity = MicroServiceNoAPISecurity();

        // Owned from the start, so a socket that cannot be made (a port in use) leaks nothing.
        Poco::Net::HTTPServerParams::Ptr Params = new Poco::Net::HTTPServerParams;
        Params->setKeepAlive(true);
        Params->setKeepAliveTimeout(Poco::Timespan(RESTAPIHandler::KeepAliveSeconds, 0));
        Params->setMaxKeepAliveRequests(RESTAPIHandler::KeepAliveMaxRequests);
        Params->setServerName(Settings_.ServerName);
        Poco::Net::HTTPRequestHandlerFactory::Ptr Factory(NewRequestFactory());

        Poco::Net::ServerSocket Socket;
        try {
            if (NoSecurity)
                Socket = Svr.CreateSocket(Logger());
            else
                Socket = Svr.CreateSecureSocket(Logger());
        } catch (const Poco::Exception &E) {
            throw ConfigurationException(fmt::format("{}: {}", EndpointKey(i), E.displayText()));
        }

        // The port bound, which differs from the configured one when that is 0 (any free port).
        const auto Port = Socket.address().port();
        if (NoSecurity) {
            Logger().information(
                fmt::format("Starting: {}:{}. Security has been disabled for APIs.", Svr.Address(), Port));
        } else {
            Logger().information(fmt::format(fmt::runtime(Settings_.SecureStartLine), Svr.Address(), Port,
                                             Svr.KeyFile(), Svr.CertFile()));
            Svr.LogCert(Logger());
            if (!Svr.RootCA().empty())
                Svr.LogCas(Logger());
            Svr.WarnOfCertificatesOutOfDate(Logger(), EndpointKey(i) + ".");
        }

        auto Server = std::make_unique<GuardedHTTPServer>(Factory, Pool_, Socket, Params, Logger());
        Server->start();
        RESTServers_.push_back(std::move(Server));
    }
    return 0;
}

void RESTAPI_ServerBase::Stop() {
    Poco::Mutex::ScopedLock Guard(Mutex_);
    Logger().information("Stopping...");
    // The servers are told to stop first, then the pool's threads are joined, and only then are
    // the server objects destroyed, so no pool thread is still using one of them.
    for (const auto &Server : RESTServers_)
        Server->stopAll(true);
    Pool_.stopAll();
    Pool_.joinAll();
    RESTServers_.clear();
    Logger().information("Stopped...");
}

void RESTAPI_ServerBase::reinitialize(Poco::Util::Application &) {
    Poco::Mutex::ScopedLock Guard(Mutex_);
    MicroServiceLoadConfigurationFile();
    Logger().information("Reinitializing.");
    // Stop and Start lock Mutex_ again; Poco::Mutex is recursive, so the same thread gets through.
    Stop();
    Start();
}

} // namespace Tarvelo
