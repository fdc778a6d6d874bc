#!/usr/bin/env bash
# Opt-in ThreadSanitizer run (not part of .ci/run): every test program but those that
# drive librdkafka (the bus tests and the test of authentication over the bus), which
# crashes under ThreadSanitizer. Extra arguments go to ctest.
# Known report: a lock-order inversion between the UI websocket server's client lock
# and the reactor's observer and notification-centre locks when Stop runs while clients
# connect (test_ui_ws_types). Stop removes the observers only after the reactor thread
# has ended, so the cycle cannot close; it is left visible rather than suppressed.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash scripts/run-sanitized-tests.sh thread "${TSAN_BUILD_DIR:-build-tsan}" -E bus "$@"
