#!/usr/bin/env bash
# Builds everything with the given sanitizers in its own directory and runs each test
# program once as a whole process with its cases shuffled (ZU_WHOLE_PROCESS_TESTS).
#   run-sanitized-tests.sh SANITIZERS BUILD_DIR [ctest arguments...]
# e.g. address,undefined build-sanitize   or   thread build-tsan -E bus
# Every instrumented process (test programs and the daemons and helpers they start)
# writes its AddressSanitizer and LeakSanitizer reports to files under
# BUILD_DIR/sanitizer-reports; any such file fails the run, also when the test that
# started the process did not notice. UndefinedBehaviorSanitizer reports go to the
# process's standard error and end the process (halt_on_error), which fails its test.
#   ZU_BUILD_JOBS       parallel compile jobs (all cores)
#   ZU_TEST_JOBS        parallel test programs (ZU_BUILD_JOBS)
#   ZU_SHUFFLE_SEED     gtest shuffle seed (0, the default, takes one from the clock;
#                       each program prints the seed it used)
set -euo pipefail
cd "$(dirname "$0")/.."
SANITIZERS=${1:?sanitizers, e.g. address,undefined}
BUILD_DIR=${2:?build directory}
shift 2
JOBS=${ZU_BUILD_JOBS:-$(nproc)}
SUPP=$(pwd)/tests/sanitizers
REPORTS=$(pwd)/$BUILD_DIR/sanitizer-reports

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZU_SANITIZE="$SANITIZERS" \
  -DZU_WHOLE_PROCESS_TESTS=ON -DZU_TEST_SHUFFLE_SEED="${ZU_SHUFFLE_SEED:-0}"
cmake --build "$BUILD_DIR" -j "$JOBS"

rm -rf "$REPORTS"
mkdir -p "$REPORTS"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:fast_unwind_on_malloc=0:log_path=$REPORTS/asan"
export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$SUPP/tsan.supp:log_path=$REPORTS/tsan"

status=0
(cd "$BUILD_DIR" && ctest --output-on-failure -j "${ZU_TEST_JOBS:-$JOBS}" --timeout 900 "$@") || status=$?

shopt -s nullglob
reports=("$REPORTS"/*)
if [ ${#reports[@]} -gt 0 ]; then
  echo "Sanitizer reports (${#reports[@]}):"
  for r in "${reports[@]}"; do
    echo "===== $r"
    cat "$r"
  done
  status=1
fi
exit "$status"
