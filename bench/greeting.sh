#!/usr/bin/env bash
# Measures "/api/v1/hello" of zu_greeter against a bare Poco server answering the same
# JSON, in one run, on loopback only: plain HTTP and HTTPS keep-alive, at 16 and 256
# connections, each run bounded in time. Prints requests/s, p99 latency and the ratios.
#   bash bench/greeting.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
SECONDS_PER_RUN=${2:-10}
command -v wrk >/dev/null || { echo "wrk is needed (apt-get install wrk)"; exit 1; }
cmake --build "$BUILD" -j "$(nproc)" --target zu_greeter bench_bare_server >/dev/null

WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$WORK"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=localhost" \
  -keyout "$WORK/key.pem" -out "$WORK/cert.pem" 2>/dev/null

free_port() {
  local p
  while :; do
    p=$(shuf -i 20000-60000 -n 1)
    (echo > /dev/tcp/127.0.0.1/$p) 2>/dev/null || { echo "$p"; return; }
  done
}

start_daemon() { # $1 = port, $2 = tls (true/false)
  local dir="$WORK/daemon-$1"; mkdir -p "$dir/data"
  cat > "$dir/zu_greeter.properties" <<PROPS
tarvelo.system.data = $dir/data
tarvelo.system.uri.private = https://localhost:17001
tarvelo.system.uri.public = https://localhost:16001
tarvelo.system.uri.ui = https://localhost
tarvelo.security.restapi.disable = $([ "$2" = true ] && echo false || echo true)
tarvelo.restapi.host.0.address = 127.0.0.1
tarvelo.restapi.host.0.port = $1
tarvelo.restapi.host.0.cert = $WORK/cert.pem
tarvelo.restapi.host.0.key = $WORK/key.pem
tarvelo.kafka.enable = false
logging.type = null
PROPS
  ZUGREETER_CONFIG="$dir" "$BUILD/zu_greeter" >/dev/null 2>&1 &
}

wait_port() { for _ in $(seq 100); do (echo > /dev/tcp/127.0.0.1/$1) 2>/dev/null && return 0; sleep 0.1; done; return 1; }

# wrk's summary: requests/s and the 99th percentile latency in ms.
measure() { # $1 url, $2 connections
  wrk -t4 -c"$2" -d"${SECONDS_PER_RUN}s" --latency "$1" 2>/dev/null | awk '
    /Requests\/sec/ {rps=$2}
    /^ +99%/ {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v=v*1000}; p99=v}
    END {printf "%.0f %.2f\n", rps, p99}'
}

P_BARE=$(free_port); P_BARE_TLS=$(free_port); P_ZU=$(free_port); P_ZU_TLS=$(free_port)
"$BUILD/bench_bare_server" "$P_BARE" & "$BUILD/bench_bare_server" "$P_BARE_TLS" "$WORK/cert.pem" "$WORK/key.pem" &
start_daemon "$P_ZU" false; start_daemon "$P_ZU_TLS" true
for p in $P_BARE $P_BARE_TLS $P_ZU $P_ZU_TLS; do wait_port "$p"; done

printf "%-8s %-5s %12s %10s %12s %10s %8s\n" proto conns bare_rps bare_p99 zu_rps zu_p99 ratio
declare -A ZU_PLAIN
for conns in 16 256; do
  for proto in http https; do
    if [ "$proto" = http ]; then b=$P_BARE; z=$P_ZU; else b=$P_BARE_TLS; z=$P_ZU_TLS; fi
    read -r brps bp99 < <(measure "$proto://127.0.0.1:$b/api/v1/hello" "$conns")
    read -r zrps zp99 < <(measure "$proto://127.0.0.1:$z/api/v1/hello" "$conns")
    ratio=$(awk -v a="$zrps" -v b="$brps" 'BEGIN{printf "%.2f", (b>0)?a/b:0}')
    printf "%-8s %-5s %12s %10s %12s %10s %8s\n" "$proto" "$conns" "$brps" "${bp99}ms" "$zrps" "${zp99}ms" "$ratio"
    if [ "$proto" = http ]; then ZU_PLAIN[$conns]=$zrps; else
      echo "         https/plain for zu_greeter at $conns connections: $(awk -v a="$zrps" -v b="${ZU_PLAIN[$conns]}" 'BEGIN{printf "%.2f", (b>0)?a/b:0}')"
    fi
  done
done
