#!/usr/bin/env bash
# Installs what building and running needs (not the test or benchmark tools), builds
# zu_greeter and runs it in the foreground on a sample configuration under ./run (data
# directory, logs, self-signed certificate, SQLite, bus off). Stop it with Ctrl-C.
# run/zu_greeter.properties is written from config/zu_greeter.properties.sample only when
# it does not exist yet: edits made to it are kept (remove it to start again from the sample).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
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
if [ ! -f "$RUN/zu_greeter.properties" ]; then
  sed "s|@RUN@|$RUN|g" config/zu_greeter.properties.sample > "$RUN/zu_greeter.properties"
  echo "Wrote $RUN/zu_greeter.properties from the sample."
else
  echo "Using $RUN/zu_greeter.properties as it is (remove it to start again from the sample)."
fi
export ZUGREETER_CONFIG="$RUN" ZUGREETER_ROOT="$RUN"
exec build-sample/zu_greeter
