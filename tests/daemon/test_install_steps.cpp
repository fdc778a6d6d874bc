// The install steps of the scripts: the sample run installs only what building and running
// the daemon needs; the test command (what CI runs) installs that and the test packages.

#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace zutest;

namespace {

const std::string Source = ZU_SOURCE_DIR;

// The arguments of the line of Script that runs scripts/install-deps.sh.
std::string InstallArguments(const std::string &Script) {
    const std::string Call = "bash scripts/install-deps.sh";
    std::istringstream In(ReadFile(Source + "/" + Script));
    for (std::string Line; std::getline(In, Line);)
        if (auto At = Line.find(Call); At != std::string::npos && Line.find('#') == std::string::npos)
            return Line.substr(At + Call.size());
    return "(none)";
}

std::set<std::string> PackagesOf(const std::string &Script) {
    auto R = RunCommand("bash '" + Source + "/scripts/install-deps.sh' --list " + InstallArguments(Script));
    EXPECT_EQ(R.ExitCode, 0) << Script << ": " << R.Output;
    std::set<std::string> Packages;
    std::istringstream In(R.Output);
    for (std::string P; In >> P;)
        Packages.insert(P);
    return Packages;
}

TEST(InstallSteps, SampleRunInstallsOnlyWhatBuildingAndRunningNeeds) {
    const auto Sample = PackagesOf("scripts/run-sample.sh");
    // Database servers, test frameworks and tools, load generators and profilers.
    for (const char *OnlyForTestsOrBenchmarks :
         {"postgresql", "mariadb-server", "libgtest-dev", "googletest", "json-schema-test-suite", "kafkacat",
          "clang-format", "clang", "wrk", "valgrind", "socat", "libbenchmark-dev"})
        EXPECT_EQ(Sample.count(OnlyForTestsOrBenchmarks), 0u) << OnlyForTestsOrBenchmarks;
    // The compilers, CMake, the libraries the daemon links and the certificate tool.
    for (const char *Needed : {"build-essential", "cmake", "pkg-config", "libpoco-dev", "librdkafka-dev",
                               "libssl-dev", "libpq-dev", "libmariadb-dev", "openssl"})
        EXPECT_EQ(Sample.count(Needed), 1u) << Needed;
}

TEST(InstallSteps, TestCommandInstallsTheSampleRunsPackagesAndTheTestTools) {
    EXPECT_NE(ReadFile(Source + "/.ci/run").find("scripts/run-tests.sh"), std::string::npos);
    const auto Sample = PackagesOf("scripts/run-sample.sh");
    const auto Tests = PackagesOf("scripts/run-tests.sh");
    for (const auto &P : Sample)
        EXPECT_EQ(Tests.count(P), 1u) << P;
    for (const char *Tool : {"postgresql", "mariadb-server", "libgtest-dev", "kafkacat", "clang-format"})
        EXPECT_EQ(Tests.count(Tool), 1u) << Tool;
    EXPECT_EQ(Tests.count("wrk"), 0u) << "benchmark tools come with the benchmark scripts";
    for (const char *Bench : {"bench/greeting.sh", "bench/callgrind.sh", "bench/body_memory.sh"})
        EXPECT_NE(InstallArguments(Bench), "(none)") << Bench;
    EXPECT_EQ(PackagesOf("bench/greeting.sh").count("wrk"), 1u);
}

// The install step on a machine whose packages are all missing, with stand-ins for the
// package tools that only record how they were called: as root it calls apt-get itself
// (a minimal Debian has no sudo), as another user through sudo, and without sudo it says
// what to do instead of failing on a missing command.
TEST(InstallSteps, InstallRunsAsRootWithoutSudoAndAsAUserWithSudo) {
    TempDir Bin{"zu_install"};
    const std::string Calls = Bin / "calls";
    auto Tool = [&](const std::string &Name, const std::string &Body) {
        WriteFile(Bin / Name, "#!/bin/bash\n" + Body + "\n");
        RunCommand("chmod +x '" + Bin / Name + "'");
    };
    for (const char *Real : {"awk", "grep", "env", "bash"})
        RunCommand(std::string("ln -s \"$(command -v ") + Real + ")\" '" + Bin / Real + "'");
    Tool("dpkg-query", "exit 1");
    Tool("apt-get", "echo \"apt-get $DEBIAN_FRONTEND $1\" >> '" + Calls + "'");
    struct Case {
        std::string What, Uid;
        bool WithSudo;
        int ExitCode;
        std::string Calls;
    } Cases[] = {
        {"root without sudo", "0", false, 0, "apt-get noninteractive update\napt-get noninteractive install\n"},
        {"user with sudo", "1000", true, 0,
         "sudo\napt-get noninteractive update\nsudo\napt-get noninteractive install\n"},
        {"user without sudo", "1000", false, 1, ""},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        std::remove(Calls.c_str());
        std::remove((Bin / "sudo").c_str());
        Tool("id", "echo " + C.Uid);
        if (C.WithSudo)
            Tool("sudo", "echo sudo >> '" + Calls + "'; exec \"$@\"");
        auto R = RunCommand("PATH='" + Bin.Path() + "' bash '" + Source + "/scripts/install-deps.sh' build");
        EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Output;
        EXPECT_EQ(FileExists(Calls) ? ReadFile(Calls) : "", C.Calls);
        if (C.ExitCode != 0)
            EXPECT_NE(R.Output.find("run it as root or install sudo"), std::string::npos) << R.Output;
    }
}

} // namespace
