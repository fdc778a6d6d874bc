#!/usr/bin/env bash
# Instruction counts (valgrind callgrind) of zu_greeter against the bare Poco server for a
# fixed amount of work, repeatable on a loaded machine: COUNT keep-alive requests (plain and
# TLS) and COUNT full TLS handshakes. Prints instructions per request / per handshake and
# keeps the profiles (callgrind_annotate them) in OUT_DIR. Loopback only; every step bounded.
#   bash bench/callgrind.sh [BUILD_DIR] [COUNT] [OUT_DIR]
# ONLY=REGEX limits the run to the profiles whose label matches (e.g. ONLY=http$).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
COUNT=${2:-2000}
OUT=${3:-$(mktemp -d)}
bash scripts/install-deps.sh bench
command -v valgrind >/dev/null || { echo "valgrind is needed"; exit 1; }
. bench/lib.sh
cmake --build "$BUILD" -j 4 --target zu_greeter bench_bare_server >/dev/null
mkdir -p "$OUT"
WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$WORK"' EXIT
make_certificate "$WORK"

# Runs one server under callgrind with instrumentation off, warms it up, collects over the fixed
# load only, and prints the instruction total divided by COUNT.
profile() { # $1 = label, $2 = server (bare|zu), $3 = tls, $4.. = fixed_load arguments without port
  local label=$1 server=$2 tls=$3 port pid total
  [[ $label =~ ${ONLY:-.} ]] || return 0
  shift 3
  port=$(free_port)
  local vg=(valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$OUT/$label.out")
  if [ "$server" = bare ]; then
    if [ "$tls" = true ]; then
      "${vg[@]}" "$BUILD/bench_bare_server" "$port" "$WORK/cert.pem" "$WORK/key.pem" 2>"$OUT/$label.log" &
    else
      "${vg[@]}" "$BUILD/bench_bare_server" "$port" 2>"$OUT/$label.log" &
    fi
  else
    write_daemon_config "$WORK/$label" "$port" "$tls" "$WORK"
    ZUGREETER_CONFIG="$WORK/$label" "${vg[@]}" "$BUILD/zu_greeter" >/dev/null 2>"$OUT/$label.log" &
  fi
  pid=$!
  wait_port "$port" 600
  timeout 300 python3 bench/fixed_load.py "$1" "$port" 50 "${@:2}" # warm-up, not counted
  callgrind_control -i on "$pid" >/dev/null 2>&1
  timeout 600 python3 bench/fixed_load.py "$1" "$port" "$COUNT" "${@:2}"
  callgrind_control -i off "$pid" >/dev/null 2>&1
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  total=$(awk '/^totals:/ {print $2; exit}' "$OUT/$label.out")
  printf "%-26s %14s instructions, %10.0f per unit\n" "$label" "$total" "$(awk -v t="$total" -v n="$COUNT" 'BEGIN{print t/n}')"
}

echo "$COUNT units each; profiles in $OUT"
profile bare-http bare false requests
profile zu-http zu false requests
profile bare-https bare true requests tls
profile zu-https zu true requests tls
profile bare-handshake bare true handshakes
profile zu-handshake zu true handshakes
