#pragma once

// Route-table building blocks: try handler classes in order, create the first whose
// path template matches, or the unknown-path handler when none does.

#include <string>
#include <vector>

#include "framework/RESTAPI_Handler.h"

namespace Tarvelo {

// Accepts no method: OPTIONS gets an empty method list, everything else 1004.
class RESTAPI_UnknownRequestHandler : public RESTAPIHandler {
  public:
    RESTAPI_UnknownRequestHandler(const RESTAPIHandler::BindingMap &bindings, Poco::Logger &L,
                                  RESTAPI_GenericServerAccounting &Server, uint64_t TransactionId,
                                  bool Internal)
        : RESTAPIHandler(bindings, L, std::vector<std::string>{}, Server, TransactionId, Internal, true,
                         false, RateLimit{1000, 100}, false) {}
    void DoGet() override {}
    void DoPost() override {}
    void DoPut() override {}
    void DoDelete() override {}
};

namespace detail {
template <bool Internal, typename T, typename... Ts>
RESTAPIHandler *RouteTo(const std::string &RequestedPath, RESTAPIHandler::BindingMap &Bindings,
                        Poco::Logger &Logger, RESTAPI_GenericServerAccounting &Server, uint64_t TransactionId) {
    if (RESTAPIHandler::ParseBindings(RequestedPath, T::PathName(), Bindings))
        return new T(Bindings, Logger, Server, TransactionId, Internal);
    if constexpr (sizeof...(Ts) == 0)
        return new RESTAPI_UnknownRequestHandler(Bindings, Logger, Server, TransactionId, Internal);
    else
        return RouteTo<Internal, Ts...>(RequestedPath, Bindings, Logger, Server, TransactionId);
}
} // namespace detail

// Public-server route table over the handler classes T, Ts... (handlers made with Internal false).
template <typename T, typename... Ts>
RESTAPIHandler *RESTAPI_Router(const std::string &RequestedPath, RESTAPIHandler::BindingMap &Bindings,
                               Poco::Logger &Logger, RESTAPI_GenericServerAccounting &Server,
                               uint64_t TransactionId) {
    return detail::RouteTo<false, T, Ts...>(RequestedPath, Bindings, Logger, Server, TransactionId);
}

// Internal-server route table (handlers made with Internal true).
template <typename T, typename... Ts>
RESTAPIHandler *RESTAPI_Router_I(const std::string &RequestedPath, RESTAPIHandler::BindingMap &Bindings,
                                 Poco::Logger &Logger, RESTAPI_GenericServerAccounting &Server,
                                 uint64_t TransactionId) {
    return detail::RouteTo<true, T, Ts...>(RequestedPath, Bindings, Logger, Server, TransactionId);
}

} // namespace Tarvelo
