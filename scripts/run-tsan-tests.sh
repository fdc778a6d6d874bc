#!/usr/bin/env bash
# Opt-in ThreadSanitizer run (not part of .ci/run): every test program but those that
# drive librdkafka (the bus tests and the test of authentication over the bus), which
# crashes under ThreadSanitizer. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash scripts/run-sanitized-tests.sh thread "${TSAN_BUILD_DIR:-build-tsan}" -E bus "$@"
