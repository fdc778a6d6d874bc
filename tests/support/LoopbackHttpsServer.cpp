/*
 * Answers HTTPS requests from a fixed table by giving a LoopbackHttpServer a handler that calls
 * Answer with the path and query. Answer and Requests share a mutex, because a handler can run
 * while a test reads the list.
 */
#include "LoopbackHttpsServer.h"

#include "LoopbackHttpServer.h"

namespace zutest {

LoopbackHttpsServer::LoopbackHttpsServer(const std::string &CertFile, const std::string &KeyFile,
                                         std::map<std::string, Reply> Routes, const std::string &Address)
    : Address_(Address), Routes_(std::move(Routes)) {
    // No content type: the table's bodies go out as they are.
    Server_ = std::make_unique<LoopbackHttpServer>(
        [this](const LoopbackHttpServer::Request &R) {
            auto A = Answer(R.PathAndQuery);
            return LoopbackHttpServer::Reply{A.Status, A.Body, ""};
        },
        CertFile, KeyFile, Address);
    Port_ = Server_->Port();
}

LoopbackHttpsServer::~LoopbackHttpsServer() = default;

std::string LoopbackHttpsServer::Url(const std::string &Target) const {
    return "https://" + Address_ + ":" + std::to_string(Port_) + Target;
}

std::vector<std::string> LoopbackHttpsServer::Requests() const {
    std::lock_guard G(Mutex_);
    return Requests_;
}

// The target is recorded before the lookup, so one that ends in 404 is listed too. The whole
// string must match: a route "/a" does not serve "/a?x=1".
LoopbackHttpsServer::Reply LoopbackHttpsServer::Answer(const std::string &Target) {
    std::lock_guard G(Mutex_);
    Requests_.push_back(Target);
    auto It = Routes_.find(Target);
    return It == Routes_.end() ? Reply{404, "not found"} : It->second;
}

} // namespace zutest
