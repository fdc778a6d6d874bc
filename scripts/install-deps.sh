#!/usr/bin/env bash
# Installs every Debian package that building, running and testing zu_greeter needs.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
PACKAGES=(
  build-essential cmake pkg-config git
  libpoco-dev librdkafka-dev nlohmann-json3-dev libfmt-dev libssl-dev zlib1g-dev
  libpq-dev libmariadb-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  openssl postgresql mariadb-server json-schema-test-suite kafkacat wrk socat curl procps iproute2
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
