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

} // namespace
