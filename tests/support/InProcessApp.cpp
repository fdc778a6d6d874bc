/*
 * Sets up the real application once per test process: it writes a properties file to a temporary
 * directory, points the environment at it and then initialises the daemon singleton.
 */
#include "InProcessApp.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "Daemon.h"

namespace zutest {

namespace {
std::unique_ptr<TempDir> AppDir;
}

Tarvelo::MicroService &InProcessApp(const Properties &Extra, const std::vector<std::string> &Removed) {
    static std::once_flag Once;
    // If this throws, the flag stays unset and the next call runs the whole block again with its
    // own arguments.
    std::call_once(Once, [&Extra, &Removed] {
        AppDir = std::make_unique<TempDir>("zu_inproc");
        auto P = BaseProperties(AppDir->Path());
        for (const auto &[K, V] : Extra)
            P[K] = V;
        // Removal comes after Extra is merged, so a key in both ends up absent.
        for (const auto &K : Removed)
            P.erase(K);
        WriteProperties(*AppDir / "zu_greeter.properties", P);
        setenv("ZUGREETER_CONFIG", AppDir->Path().c_str(), 1);
        setenv("ZUGREETER_ROOT", AppDir->Path().c_str(), 1);

        auto *App = Tarvelo::Daemon::instance();
        std::string Program = "zu_greeter_test";
        char *Argv[] = {Program.data(), nullptr};
        App->init(1, Argv);
        App->initialize(*App);
        if (App->StartupExitCode() != 0)
            throw std::runtime_error("the application did not start: " + std::to_string(App->StartupExitCode()));
    });
    return Tarvelo::MicroService::instance();
}

// InProcessApp must have run first; until then AppDir is null.
const std::string &InProcessAppDir() { return AppDir->Path(); }

} // namespace zutest
