/*
 * Handles PUT and DELETE on the system configuration. Each checks the caller's role first and
 * returns at once unless it is ROOT, so a refused DELETE does not reach the removal of the
 * override configuration.
 */
#include "framework/RESTAPI_SystemConfiguration.h"

#include "framework/MicroServiceFuncs.h"
#include "framework/zu_constants.h"

namespace Tarvelo {

void RESTAPI_system_configuration::DoPut() {
    if (UserInfo_.userinfo.userRole != SecurityObjects::USER_ROLE::ROOT)
        return UnAuthorized(RESTAPI::Errors::ACCESS_DENIED);
    OK();
}

void RESTAPI_system_configuration::DoDelete() {
    if (UserInfo_.userinfo.userRole != SecurityObjects::USER_ROLE::ROOT)
        return UnAuthorized(RESTAPI::Errors::ACCESS_DENIED);
    MicroServiceDeleteOverrideConfiguration();
    OK();
}

} // namespace Tarvelo
