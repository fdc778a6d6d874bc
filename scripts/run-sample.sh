#!/usr/bin/env bash
# Installs the dependencies, builds zu_greeter and runs it in the foreground on a
# sample configuration under ./run (data directory, logs, self-signed certificate,
# SQLite, bus off). Stop it with Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-sample -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZU_BUILD_TESTS=OFF
cmake --build build-sample -j "$(nproc)" --target zu_greeter
RUN=$(pwd)/run
mkdir -p "$RUN/data" "$RUN/logs" "$RUN/certs"
if [ ! -f "$RUN/certs/server.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 365 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$RUN/certs/server.key" -out "$RUN/certs/server.pem" 2>/dev/null
  cp "$RUN/certs/server.pem" "$RUN/certs/root.pem"
fi
sed "s|@RUN@|$RUN|g" config/zu_greeter.properties.sample > "$RUN/zu_greeter.properties"
export ZUGREETER_CONFIG="$RUN" ZUGREETER_ROOT="$RUN"
exec build-sample/zu_greeter
