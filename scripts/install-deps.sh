#!/usr/bin/env bash
# Installs every Debian package that building, running and testing zu_greeter needs.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
# Each package has a user: the build (compilers with their sanitizer run-times, CMake,
# the libraries), the tests (GoogleTest, openssl for test certificates, the database
# servers, the schema test suite, kcat), the benchmark (wrk) and the format check
# (clang-format).
PACKAGES=(
  build-essential cmake pkg-config
  libpoco-dev librdkafka-dev nlohmann-json3-dev libfmt-dev libssl-dev zlib1g-dev libpcre2-dev
  libpq-dev libmariadb-dev
  libgtest-dev
  openssl postgresql mariadb-server json-schema-test-suite kafkacat wrk clang-format
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
