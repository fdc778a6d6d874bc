#!/usr/bin/env bash
# Opt-in ThreadSanitizer run (not part of .ci/run): every test program but those that
# drive librdkafka (the bus tests and the test of authentication over the bus), which
# crashes under ThreadSanitizer. Extra arguments go to ctest.
# Known report: a lock-order inversion between the UI websocket server's client lock
# and the reactor's observer and notification-centre locks when Stop runs while clients
# connect (test_ui_ws_types). Stop removes the observers only after the reactor thread
# has ended, so the cycle cannot close; it is left visible rather than suppressed.
# Known report, now and then in test_rest_api: a data race between a TLS connection's
# worker (its handshake reading into the connection's buffer) and the server's accepting
# thread (libssl freeing that buffer). The accepting thread holds a reference to every
# socket it accepts until its loop goes on, so when the worker is done first, the last
# reference, and with it the TLS object, is released there; the libraries count their
# references with atomics that ThreadSanitizer does not see in uninstrumented code.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash scripts/run-sanitized-tests.sh thread "${TSAN_BUILD_DIR:-build-tsan}" -E bus "$@"
