#pragma once

#include "Poco/Exception.h"

namespace Tarvelo {

// A setting the service cannot work with. Its text names the key first, so the operator
// finds the line to fix: "Configuration error: tarvelo.restapi.host.0.port: ...".
POCO_DECLARE_EXCEPTION(, ConfigurationException, Poco::DataException)

} // namespace Tarvelo
