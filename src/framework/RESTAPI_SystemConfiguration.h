/*
 * Ties the system configuration path to its handler: a route table holding this class compares
 * PathName with the request path and, on a match, builds a new handler for that request.
 */
#pragma once

#include "framework/RESTAPI_Handler.h"

namespace Tarvelo {

// "/api/v1/systemConfiguration": a root user may delete the configuration override file.
class RESTAPI_system_configuration : public RESTAPIHandler {
  public:
    // POST is absent from the method list, and its override is empty.
    RESTAPI_system_configuration(const RESTAPIHandler::BindingMap &bindings, Poco::Logger &L,
                                 RESTAPI_GenericServerAccounting &Server, uint64_t TransactionId, bool Internal)
        : RESTAPIHandler(bindings, L,
                         std::vector<std::string>{
                             Poco::Net::HTTPRequest::HTTP_PUT, Poco::Net::HTTPRequest::HTTP_GET,
                             Poco::Net::HTTPRequest::HTTP_DELETE, Poco::Net::HTTPRequest::HTTP_OPTIONS},
                         Server, TransactionId, Internal, true, false, RateLimit{1000, 100}, false) {}
    static const std::list<std::string> &PathName() {
        // Built on the first call and kept, so the returned reference stays valid and requests
        // share one list.
        static const std::list<std::string> Paths{"/api/v1/systemConfiguration"};
        return Paths;
    }

    void DoGet() override { OK(); }
    void DoPut() override;
    void DoDelete() override;
    void DoPost() override {}
};

} // namespace Tarvelo
