// fake_security --caller NAME [--address A] [--cert FILE --key FILE] [--id N]
//
// Runs the tests' fake security service until SIGTERM or SIGINT. Prints its endpoint
// ("ENDPOINT <uri>"), the join message that announces it ("JOIN <json>"), and one
// line per call it receives ("CALL <json>" with method, path, query and headers).

#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include <pthread.h>

#include "Poco/JSON/Object.h"

#include "FakeSecurityService.h"

namespace {

std::mutex OutputMutex;

void PrintCall(const zutest::LoopbackHttpServer::Request &R) {
    Poco::JSON::Object Query, Headers, Line;
    for (const auto &[K, V] : R.Query)
        Query.set(K, V);
    for (const auto &[K, V] : R.Headers)
        Headers.set(K, V);
    Line.set("method", R.Method);
    Line.set("path", R.Path);
    Line.set("query", Query);
    Line.set("headers", Headers);
    std::ostringstream OS;
    Line.stringify(OS);
    std::lock_guard G(OutputMutex);
    std::cout << "CALL " << OS.str() << std::endl;
}

} // namespace

int main(int argc, char **argv) {
    zutest::FakeSecurityService::Options Options;
    uint64_t Id = 7001;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string Flag = argv[i], Value = argv[i + 1];
        if (Flag == "--caller")
            Options.CallerName = Value;
        else if (Flag == "--address")
            Options.Address = Value;
        else if (Flag == "--cert")
            Options.CertFile = Value;
        else if (Flag == "--key")
            Options.KeyFile = Value;
        else if (Flag == "--id")
            Id = std::stoull(Value);
        else {
            std::cerr << "unknown option " << Flag << std::endl;
            return 2;
        }
    }
    Options.OnCall = PrintCall;

    // Signals are taken by sigwait below, not by the server's threads.
    sigset_t Signals;
    sigemptyset(&Signals);
    sigaddset(&Signals, SIGTERM);
    sigaddset(&Signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &Signals, nullptr);

    zutest::FakeSecurityService Fake(Options);
    {
        std::lock_guard G(OutputMutex);
        std::cout << "ENDPOINT " << Fake.EndPoint() << "\n"
                  << "JOIN " << Fake.EventMessage("join", Id) << std::endl;
    }
    int Signal = 0;
    sigwait(&Signals, &Signal);
    return 0;
}
