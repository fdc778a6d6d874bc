#pragma once

#include <string>

#include "Poco/Logger.h"
#include "Poco/Net/HTTPRequestHandler.h"

#include "framework/RESTAPI_Handler.h"

namespace Tarvelo {

// The service's route tables: the same handlers on both servers, in the same order.
Poco::Net::HTTPRequestHandler *RESTAPI_ExtRouter(const std::string &Path,
                                                 RESTAPIHandler::BindingMap &Bindings, Poco::Logger &L,
                                                 RESTAPI_GenericServerAccounting &S, uint64_t TransactionId);
Poco::Net::HTTPRequestHandler *RESTAPI_IntRouter(const std::string &Path,
                                                 RESTAPIHandler::BindingMap &Bindings, Poco::Logger &L,
                                                 RESTAPI_GenericServerAccounting &S, uint64_t TransactionId);

} // namespace Tarvelo
