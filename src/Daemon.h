/*
 * Declares the service's one process object, reached through Daemon(), and the startup names it is
 * built with.
 */
#pragma once

#include "framework/MicroService.h"

namespace Tarvelo {

inline const char *vDAEMON_PROPERTIES_FILENAME = "zu_greeter.properties";
inline const char *vDAEMON_ROOT_ENV_VAR = "ZUGREETER_ROOT";
inline const char *vDAEMON_CONFIG_ENV_VAR = "ZUGREETER_CONFIG";
inline const char *vDAEMON_APP_NAME = "zu_greeter";

class Daemon : public MicroService {
  public:
    Daemon(const std::string &PropFile, const std::string &RootEnv, const std::string &ConfigEnv,
           const std::string &AppName, uint64_t BusTimer, const SubSystemVec &SubSystems)
        : MicroService(PropFile, RootEnv, ConfigEnv, AppName, BusTimer, SubSystems) {}
    ~Daemon() override;

    void PostInitialization(Poco::Util::Application &self);
    static Daemon *instance();
};

// From here on the plain name Daemon in this namespace means this function and hides the class, so
// code that needs the type has to write class Daemon.
inline Daemon *Daemon() { return Daemon::instance(); }
void DaemonPostInitialization(Poco::Util::Application &self);

} // namespace Tarvelo
