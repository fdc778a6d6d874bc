#!/usr/bin/env bash
# Installs the Debian packages of the named groups (default: build):
#   build  building and running zu_greeter: compilers with their sanitizer run-times,
#          CMake, the libraries, openssl for the sample run's certificate and curl
#          for calling it
#   test   the test suite on top of build: GoogleTest, the database servers, the schema
#          test suite, kcat, clang-format for the format check, and curl
#   bench  the benchmarks on top of build: wrk, valgrind, python3
#   all    every group
#   install-deps.sh [--list] [GROUP...]   (--list prints the packages and installs nothing)
# Safe to run again: apt-get skips what is already installed. Run it as root (a minimal
# Debian has no sudo) or as a user who may use sudo.
set -euo pipefail
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
BUILD=(
  build-essential cmake pkg-config
  libpoco-dev librdkafka-dev nlohmann-json3-dev libfmt-dev libssl-dev zlib1g-dev libpcre2-dev
  libpq-dev libmariadb-dev
  openssl curl
)
TEST=(
  libgtest-dev
  postgresql mariadb-server json-schema-test-suite kafkacat clang-format curl
)
BENCH=(
  wrk valgrind python3
)

LIST=0
if [ "${1:-}" = --list ]; then LIST=1; shift; fi
[ $# -gt 0 ] || set -- build
PACKAGES=()
for group in "$@"; do
  case "$group" in
    build) PACKAGES+=("${BUILD[@]}") ;;
    test) PACKAGES+=("${BUILD[@]}" "${TEST[@]}") ;;
    bench) PACKAGES+=("${BUILD[@]}" "${BENCH[@]}") ;;
    all) PACKAGES+=("${BUILD[@]}" "${TEST[@]}" "${BENCH[@]}") ;;
    *) echo "unknown package group: $group (build, test, bench, all)" >&2; exit 2 ;;
  esac
done
mapfile -t PACKAGES < <(printf '%s\n' "${PACKAGES[@]}" | awk '!seen[$0]++')
if [ "$LIST" = 1 ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ -n "$SUDO" ] && ! command -v sudo >/dev/null; then
    echo "install-deps.sh: installing ${missing[*]} needs root: run it as root or install sudo" >&2
    exit 1
  fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
