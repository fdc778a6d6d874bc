#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/RESTAPI_Handler.h"

namespace Tarvelo {

// "/api/v1/system": version and host information, log levels, reloads.
class RESTAPI_system_command : public RESTAPIHandler {
  public:
    RESTAPI_system_command(const RESTAPIHandler::BindingMap &bindings, Poco::Logger &L,
                           RESTAPI_GenericServerAccounting &Server, uint64_t TransactionId, bool Internal)
        : RESTAPIHandler(bindings, L,
                         std::vector<std::string>{Poco::Net::HTTPRequest::HTTP_POST,
                                                  Poco::Net::HTTPRequest::HTTP_GET,
                                                  Poco::Net::HTTPRequest::HTTP_OPTIONS},
                         Server, TransactionId, Internal, true, false, RateLimit{1000, 100}, false) {}
    static const std::list<std::string> &PathName() {
        static const std::list<std::string> Paths{"/api/v1/system"};
        return Paths;
    }

    void DoGet() override;
    void DoPost() override;
    void DoPut() override {}
    void DoDelete() override {}
};

// Runs requested reloads on one worker thread, 10 s after the first request of a
// batch: names that arrive while a batch waits join it, names that arrive while a
// batch runs start the next one. Shutdown drops a waiting batch, so subsystems that
// have already stopped are never reloaded, and a stop never waits out the delay.
class SubsystemReloader {
  public:
    static SubsystemReloader &instance();

    void Schedule(const std::vector<std::string> &Names);
    void Shutdown();
    void SetDelay(std::chrono::milliseconds D) { Delay_ = D; }

  private:
    SubsystemReloader() = default;
    ~SubsystemReloader();
    void Run();

    std::mutex Mutex_;
    std::condition_variable Wake_;
    std::vector<std::string> Pending_;
    std::chrono::steady_clock::time_point Due_;
    std::thread Worker_;
    bool ShuttingDown_ = false;
    std::chrono::milliseconds Delay_{10000};
};

} // namespace Tarvelo
