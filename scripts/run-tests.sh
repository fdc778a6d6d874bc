#!/usr/bin/env bash
# Installs what the tests need, checks the formatting of the C++ sources, builds
# zu_greeter and its tests, and runs the whole suite twice: first as usual (every case
# in a process of its own), then built with AddressSanitizer and
# UndefinedBehaviorSanitizer, each test program once as a whole process with its cases
# shuffled. A failing case or any sanitizer report fails the run.
# The servers the tests use (PostgreSQL, MariaDB, a Kafka test cluster) are started by
# CTest fixtures once per pass and stopped afterwards.
#   BUILD_DIR, SANITIZE_BUILD_DIR   the two build directories (build, build-sanitize)
#   ZU_BUILD_JOBS, ZU_TEST_JOBS     parallel compile jobs and parallel tests (all cores)
#   ZU_SKIP_SANITIZE=1              the first pass only
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
bash scripts/check-format.sh
JOBS=${ZU_BUILD_JOBS:-$(nproc)}
TEST_JOBS=${ZU_TEST_JOBS:-$JOBS}

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j "$JOBS"
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$TEST_JOBS" --timeout 600)

[ "${ZU_SKIP_SANITIZE:-0}" = 1 ] && exit 0
bash scripts/run-sanitized-tests.sh address,undefined "${SANITIZE_BUILD_DIR:-build-sanitize}"
