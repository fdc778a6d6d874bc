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
#include "framework/StopSignals.h"

int main(int argc, char **argv) {
    // Hold termination requests from the start: one that arrives while the service is
    // still starting is then answered by the orderly stop, not by the default action,
    // and every thread the subsystems start inherits the mask.
    Tarvelo::BlockStopSignals();

    int Code = Poco::Util::Application::EXIT_SOFTWARE;
    try {
        auto App = Tarvelo::Daemon::instance();
        Code = App->run(argc, argv);
    } catch (const Tarvelo::MicroServiceExit &E) {
        Code = E.Code;
    } catch (const Poco::Exception &E) {
        std::cerr << E.displayText() << std::endl;
    } catch (const std::exception &E) {
        std::cerr << E.what() << std::endl;
    }
    // An asynchronous log channel may still hold the last lines (the stop lines among them):
    // closing it writes them out before the process ends. A log channel that cannot finish
    // (a log disk that hangs) must not keep a stopped service alive.
    constexpr auto LogCloseTime = std::chrono::seconds(5);
    if (!Tarvelo::MicroService::CloseLogChannel(LogCloseTime))
        std::cerr << "The log channel did not close within " << LogCloseTime.count()
                  << " seconds: its last records are lost." << std::endl;
    return Code;
}
#endif
