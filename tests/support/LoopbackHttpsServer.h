#pragma once

// A small HTTPS server on a loopback address for clients that must meet a real TLS
// peer: it answers requests from a fixed table and remembers what was asked. A
// LoopbackHttpServer with a table for its handler.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zutest {

class LoopbackHttpServer;

class LoopbackHttpsServer {
  public:
    struct Reply {
        int Status = 200;
        std::string Body;
    };
    // Routes are keyed by the request target as sent (path and query); anything
    // else gets 404. Listens on Address at a port the system picks.
    LoopbackHttpsServer(const std::string &CertFile, const std::string &KeyFile,
                        std::map<std::string, Reply> Routes, const std::string &Address = "127.0.0.1");
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer &) = delete;
    LoopbackHttpsServer &operator=(const LoopbackHttpsServer &) = delete;

    [[nodiscard]] int Port() const { return Port_; }
    // "https://ADDRESS:PORT" followed by Target.
    [[nodiscard]] std::string Url(const std::string &Target) const;
    // Request targets received so far, in order.
    [[nodiscard]] std::vector<std::string> Requests() const;

    // Called by the request handlers.
    Reply Answer(const std::string &Target);

  private:
    std::string Address_;
    int Port_ = 0;
    std::map<std::string, Reply> Routes_;
    mutable std::mutex Mutex_;
    std::vector<std::string> Requests_;
    // Last: it stops, and its handlers end, before the table goes.
    std::unique_ptr<LoopbackHttpServer> Server_;
};

} // namespace zutest
