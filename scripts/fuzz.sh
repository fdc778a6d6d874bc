#!/usr/bin/env bash
# Fuzzes one target of tests/fuzz with clang's libFuzzer, under AddressSanitizer and
# UndefinedBehaviorSanitizer, for the given number of seconds.
#   fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is fuzz_data_objects, fuzz_config_validator, fuzz_http_framing or
# fuzz_library_reading. Installs clang-14 and its run-times when missing, builds in
# FUZZ_BUILD_DIR (build-fuzz), starts from the committed corpus and the seeds of
# tests/fuzz/TARGET.seeds, and keeps the inputs it
# finds in FUZZ_BUILD_DIR/corpus/TARGET (never in the tree). A crash, a leak, a
# sanitizer report or a slow input is written to FUZZ_BUILD_DIR/findings/TARGET/ and
# ends the run with a non-zero status; replay it with the ordinary test build:
#   build/tests/TARGET FILE
#   ZU_BUILD_JOBS   parallel compile jobs (all cores)
#   FUZZ_JOBS       parallel fuzzing processes (1); with more, each logs to fuzz-N.log here
set -euo pipefail
cd "$(dirname "$0")/.."
TARGET=${1:?target, e.g. fuzz_data_objects or fuzz_config_validator}
DURATION=${2:?seconds to fuzz}
shift 2
[ -f "tests/fuzz/$TARGET.seeds" ] || { echo "no fuzz target $TARGET in tests/fuzz"; exit 2; }

missing=()
for p in clang-14 libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
# Coverage instrumentation for every file; libFuzzer's main only for the fuzz targets.
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZU_SANITIZE=address,undefined -DZU_FUZZ_ENGINE=libfuzzer \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
cmake --build "$BUILD_DIR" -j "${ZU_BUILD_JOBS:-$(nproc)}" --target "$TARGET"

CORPUS=$BUILD_DIR/corpus/$TARGET
FINDINGS=$BUILD_DIR/findings/$TARGET
mkdir -p "$CORPUS" "$FINDINGS"
# libFuzzer reads directories only: seed files are copied into the working corpus.
dirs=("tests/fuzz/corpus/$TARGET")
while read -r seed; do
  if [ -d "$seed" ]; then dirs+=("$seed"); else cp "$seed" "$CORPUS/"; fi
done < "tests/fuzz/$TARGET.seeds"
parallel=()
[ "${FUZZ_JOBS:-1}" -gt 1 ] && parallel=(-jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS")
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$(pwd)/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Standard output is closed: the validator prints every violation there.
"$BUILD_DIR/tests/$TARGET" -max_total_time="$DURATION" -timeout=10 -rss_limit_mb=4096 -close_fd_mask=1 \
  ${parallel[@]+"${parallel[@]}"} -artifact_prefix="$FINDINGS/" "$@" "$CORPUS" "${dirs[@]}"
