#include "Daemon.h"

#include <exception>
#include <iostream>

#include "StorageService.h"
#include "framework/MicroServiceExit.h"

namespace Tarvelo {

Daemon::~Daemon() = default;

class Daemon *Daemon::instance() {
    static class Daemon instance(vDAEMON_PROPERTIES_FILENAME, vDAEMON_ROOT_ENV_VAR, vDAEMON_CONFIG_ENV_VAR,
                                 vDAEMON_APP_NAME, 10000, SubSystemVec{StorageService()});
    return &instance;
}

void Daemon::PostInitialization(Poco::Util::Application &) {}

void DaemonPostInitialization(Poco::Util::Application &self) { Daemon()->PostInitialization(self); }

} // namespace Tarvelo

#ifndef ZU_GREETER_NO_MAIN
#include <csignal>

int main(int argc, char **argv) {
    // Hold termination requests from the start: one that arrives while the service is
    // still starting is then answered by the orderly stop, not by the default action,
    // and every thread the subsystems start inherits the mask.
    sigset_t Termination;
    sigemptyset(&Termination);
    sigaddset(&Termination, SIGTERM);
    sigaddset(&Termination, SIGINT);
    sigaddset(&Termination, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &Termination, nullptr);

    try {
        auto App = Tarvelo::Daemon::instance();
        return App->run(argc, argv);
    } catch (const Tarvelo::MicroServiceExit &E) {
        return E.Code;
    } catch (const Poco::Exception &E) {
        std::cerr << E.displayText() << std::endl;
        return Poco::Util::Application::EXIT_SOFTWARE;
    } catch (const std::exception &E) {
        std::cerr << E.what() << std::endl;
        return Poco::Util::Application::EXIT_SOFTWARE;
    }
}
#endif
