#!/usr/bin/env bash
# Installs what the tests need, builds zu_greeter and its tests, and runs the whole suite.
# The servers the tests use (PostgreSQL, MariaDB, a Kafka test cluster) are started by
# CTest fixtures once per run and stopped afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j "$(nproc)"
cd "$BUILD_DIR"
ctest --output-on-failure -j "${ZU_TEST_JOBS:-$(nproc)}" --timeout 600
