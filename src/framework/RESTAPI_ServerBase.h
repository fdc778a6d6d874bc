#pragma once

// What the public and the internal REST servers share: one HTTP server per
// configured endpoint on a common thread pool, the API-logging switches, and a
// restart on reload. The two subclasses differ in names, pool sizes, log lines and
// request factories.

#include <memory>
#include <string>
#include <vector>

#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/ThreadPool.h"

#include "framework/GuardedHTTPServer.h"
#include "framework/RESTAPI_GenericServerAccounting.h"
#include "framework/SubSystemServer.h"

namespace Tarvelo {

class RESTAPI_ServerBase : public SubSystemServer {
  public:
    int Start() override;
    void Stop() override;
    void reinitialize(Poco::Util::Application &self) override;

    [[nodiscard]] RESTAPI_GenericServerAccounting &Accounting() { return Accounting_; }

  protected:
    struct Settings {
        std::string PoolName;
        int MinThreads;
        int MaxThreads;
        std::string ServerName;      // reported in the HTTP "Server" header
        std::string SecureStartLine; // format of the "Starting: ..." line with TLS
    };

    RESTAPI_ServerBase(const std::string &Name, const std::string &LoggingName,
                       const std::string &ConfigPrefix, Settings S);

    virtual Poco::Net::HTTPRequestHandlerFactory *NewRequestFactory() = 0;

  private:
    Settings Settings_;
    std::vector<std::unique_ptr<GuardedHTTPServer>> RESTServers_;
    Poco::ThreadPool Pool_;
    RESTAPI_GenericServerAccounting Accounting_;
};

} // namespace Tarvelo
