#pragma once

// A small HTTP or HTTPS server on a loopback address for tests: every request is
// recorded and answered by a handler function.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Poco {
class ThreadPool;
namespace Net {
class HTTPServer;
}
} // namespace Poco

namespace zutest {

class LoopbackHttpServer {
  public:
    struct Request {
        std::string Method;
        std::string PathAndQuery;
        std::string Path;
        std::map<std::string, std::string> Query;   // decoded
        std::map<std::string, std::string> Headers; // as received (names as sent)
        std::string Body;
    };
    struct Reply {
        int Status = 200;
        std::string Body;
        std::string ContentType = "application/json"; // empty: no Content-Type header
    };
    using Handler = std::function<Reply(const Request &)>;

    // Plain HTTP when CertFile is empty; HTTPS with that certificate and key otherwise.
    explicit LoopbackHttpServer(Handler H, const std::string &CertFile = "", const std::string &KeyFile = "",
                                const std::string &Address = "127.0.0.1");
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    [[nodiscard]] int Port() const { return Port_; }
    // "http://ADDRESS:PORT" or "https://ADDRESS:PORT".
    [[nodiscard]] std::string EndPoint() const;
    // Every request received so far, in order of arrival.
    [[nodiscard]] std::vector<Request> Requests() const;
    void ClearRequests();

  private:
    class Factory;

    Handler Handler_;
    std::string Address_;
    bool Secure_ = false;
    int Port_ = 0;
    mutable std::mutex Mutex_;
    std::vector<Request> Requests_;
    std::unique_ptr<Poco::ThreadPool> Pool_;
    std::unique_ptr<Poco::Net::HTTPServer> Server_;
};

} // namespace zutest
