/*
 * Runs the storage service inside the test program and lets each test configure it anew. A global
 * environment starts the application once before the first test and keeps its data directory. A
 * test then sets its keys with ScopedKeys and calls RestartedStorage, in that order, because the
 * service takes up its keys when it starts. The configuration and the service are shared by all
 * tests.
 */
#include "StorageTestSupport.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "Poco/Util/Application.h"

#include "InProcessApp.h"
#include "StorageService.h"
#include "TestSupport.h"
#include "framework/MicroService.h"

namespace zutest {

namespace {

// The storage tests choose "storage.type" per test: the application starts without it.
class AppEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { DataDirectory = InProcessApp({}, {"storage.type"}).DataDir(); }

    void TearDown() override { Tarvelo::StorageService()->Stop(); }

    static inline std::string DataDirectory;
};

// Registered during static initialisation, before the tests run; GoogleTest owns and deletes the
// object.
const auto *Environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

} // namespace

const std::string &AppDataDirectory() { return AppEnvironment::DataDirectory; }

ScopedKeys::ScopedKeys(const std::map<std::string, std::string> &Keys) : Keys_(Keys) {
    auto &Config = Poco::Util::Application::instance().config();
    for (const auto &[K, V] : Keys_)
        Config.setString(K, V);
}

// Keys are removed, not put back to an earlier value, so nested objects should not set the same
// key.
ScopedKeys::~ScopedKeys() {
    auto &Config = Poco::Util::Application::instance().config();
    for (const auto &[K, V] : Keys_)
        Config.remove(K);
}

Tarvelo::Storage &RestartedStorage() {
    auto &S = *Tarvelo::StorageService();
    S.Stop();
    S.Start();
    return S;
}

bool HasActivePool() {
    auto *Pool = Tarvelo::StorageService()->Pool();
    return Pool != nullptr && Pool->isActive();
}

int WaitForAllocatedAtMost(Poco::Data::SessionPool &Pool, int Count) {
    Eventually([&] { return Pool.allocated() <= Count; }, std::chrono::seconds(30));
    // Read again after the wait, so a timeout shows the real number.
    return Pool.allocated();
}

std::map<std::string, std::string> ReadServerState(const std::string &Path) {
    std::ifstream In(Path);
    if (!In)
        throw std::runtime_error("no database server state in " + Path);
    std::map<std::string, std::string> State;
    std::string Line;
    while (std::getline(In, Line)) {
        // Splits at the first '=', so a value may contain more of them.
        auto Eq = Line.find('=');
        if (Eq != std::string::npos)
            State[Line.substr(0, Eq)] = Line.substr(Eq + 1);
    }
    return State;
}

} // namespace zutest
