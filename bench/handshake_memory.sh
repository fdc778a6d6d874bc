#!/usr/bin/env bash
# Resident memory of zu_greeter over TLS while clients make nothing but full handshakes:
# CLIENTS "openssl s_time -new" clients at once for SECONDS, then 10 s idle, then a second
# flood of half as long. Every handshake leaves sessions in the TLS session cache (two per
# connection under TLS 1.3), which is bounded; this shows what the bound keeps. Prints
# figures; asserts nothing.
#   bash bench/handshake_memory.sh [BUILD_DIR] [SECONDS] [CLIENTS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
BUILD=${1:-build}
FLOOD=${2:-60}
CLIENTS=${3:-6}
bench_start

make_certificate "$WORK"
PORT=$(free_port)
write_daemon_config "$WORK" "$PORT" true "$WORK"
start_configured_daemon "$WORK"
wait_port "$PORT"
sleep 1

rss_mb() { awk '/^VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$DAEMON/status"; }

# $1 seconds of handshakes from CLIENTS clients; prints how many were made.
flood() {
  local pids=() i total=0
  for i in $(seq "$CLIENTS"); do
    openssl s_time -connect "127.0.0.1:$PORT" -new -time "$1" > "$WORK/s_time.$i" 2>&1 &
    pids+=($!)
  done
  wait "${pids[@]}" || true
  for i in $(seq "$CLIENTS"); do
    total=$((total + $(awk '/connections in .*real seconds/ {n=$1} END {print n+0}' "$WORK/s_time.$i")))
  done
  echo "$total"
}

line() { printf '  %-36s %4s MB\n' "$1" "$(rss_mb)"; }
echo "resident memory of zu_greeter, $CLIENTS clients making full TLS handshakes"
line "before:"
n=$(flood "$FLOOD")
line "after ${FLOOD} s ($n handshakes):"
sleep 10
line "after 10 s idle:"
n=$(flood $((FLOOD / 2)))
line "after $((FLOOD / 2)) s more ($n handshakes):"
