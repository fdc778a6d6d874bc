#!/usr/bin/env bash
# Measures "/api/v1/hello" of zu_greeter against a bare Poco server answering the same
# JSON, on loopback only, every run bounded in time:
#   - plain HTTP and HTTPS keep-alive (wrk) at 16 and 256 connections: requests/s and p99;
#   - full TLS handshakes per second (several "openssl s_time -new" clients, no resumption),
#     each server on one core, all servers with the same RSA-2048 certificate;
#   - resident memory (VmRSS, VmHWM) of fresh servers after RSS_SECONDS of load at 64 connections.
# With COMPARE_BUILD (a build directory of another checkout) or COMPARE_REV (a commit, built
# here in .bench-compare/), a second zu_greeter runs side by side with the first, in the same
# rounds, so that a change that costs speed shows before it lands.
# Servers and load generators run on disjoint cores (taskset); the servers are interleaved
# over ROUNDS rounds (which one goes first rotates) and every round's figure is printed with
# the median. Ratios are each zu_greeter / bare server, from the medians, and with a second
# build, this build / the other one.
#   bash bench/greeting.sh [BUILD_DIR] [SECONDS_PER_RUN]
# Environment (defaults in brackets): ROUNDS [3], SERVER_CPUS [8-11], CLIENT_CPUS [12-14],
# TLS_CPU [8], TLS_CLIENTS [12], HANDSHAKE_SECONDS [SECONDS_PER_RUN], RSS_SECONDS [60]
# (0 skips the memory figure), WRK_THREADS [3], COMPARE_BUILD, COMPARE_REV, SKIP_TLS [0]
# (1 skips the HTTPS keep-alive points).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
SECONDS_PER_RUN=${2:-10}
ROUNDS=${ROUNDS:-3}
SERVER_CPUS=${SERVER_CPUS:-8-11}
CLIENT_CPUS=${CLIENT_CPUS:-12-14}
TLS_CPU=${TLS_CPU:-8}
TLS_CLIENTS=${TLS_CLIENTS:-12}
HANDSHAKE_SECONDS=${HANDSHAKE_SECONDS:-$SECONDS_PER_RUN}
RSS_SECONDS=${RSS_SECONDS:-60}
WRK_THREADS=${WRK_THREADS:-3}
SKIP_TLS=${SKIP_TLS:-0}
bash scripts/install-deps.sh bench
for tool in wrk openssl taskset; do
  command -v "$tool" >/dev/null || { echo "$tool is needed"; exit 1; }
done
. bench/lib.sh
cmake --build "$BUILD" -j 4 --target zu_greeter bench_bare_server >/dev/null

# The other build, when asked for: a worktree of COMPARE_REV built once (kept for reruns).
COMPARE=${COMPARE_BUILD:-}
if [ -n "${COMPARE_REV:-}" ]; then
  rev=$(git rev-parse --short "$COMPARE_REV")
  tree=.bench-compare/$rev
  [ -d "$tree" ] || git worktree add --detach "$tree" "$rev" >/dev/null
  cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  COMPARE=$tree/build
fi
[ -n "$COMPARE" ] && cmake --build "$COMPARE" -j 4 --target zu_greeter >/dev/null

WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$WORK"' EXIT
make_certificate "$WORK"

# The servers compared, in column order; BIN holds each one's program.
NAMES=(bare zu)
declare -A BIN=([bare]="$BUILD/bench_bare_server" [zu]="$BUILD/zu_greeter")
declare -A LABEL=([bare]="bare" [zu]="zu_greeter")
if [ -n "$COMPARE" ]; then
  NAMES+=(other)
  BIN[other]="$COMPARE/zu_greeter"
  LABEL[other]="other ($(git -C "$(dirname "$COMPARE")" rev-parse --short HEAD 2>/dev/null || echo "$COMPARE"))"
fi

declare -A PID PORT
# Starts server $1 on a free port, plain or (when $2 is true) TLS; its key in PID and PORT
# is "$3$1-$2".
start_server() {
  local port key="${3:-}$1-$2"
  port=$(free_port)
  if [ "$1" = bare ]; then
    if [ "$2" = true ]; then
      taskset -c "$SERVER_CPUS" "${BIN[$1]}" "$port" "$WORK/cert.pem" "$WORK/key.pem" &
    else
      taskset -c "$SERVER_CPUS" "${BIN[$1]}" "$port" &
    fi
  else
    local dir="$WORK/daemon-$port"
    write_daemon_config "$dir" "$port" "$2" "$WORK"
    ZUGREETER_CONFIG="$dir" taskset -c "$SERVER_CPUS" "${BIN[$1]}" >/dev/null 2>&1 &
  fi
  PID[$key]=$!
  PORT[$key]=$port
  wait_port "$port"
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {if (NR==0) print 0; else if (NR%2) print v[(NR+1)/2]; else printf "%.2f\n", (v[NR/2]+v[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", (b>0)?a/b:0}'; }

# wrk's summary: requests/s and the 99th percentile latency in ms.
measure() { # $1 url, $2 connections, $3 seconds
  taskset -c "$CLIENT_CPUS" wrk -t"$WRK_THREADS" -c"$2" -d"${3}s" --timeout 5s --latency "$1" 2>/dev/null | awk '
    /Requests\/sec/ {rps=$2}
    /^ +99%/ {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v=v*1000}; p99=v}
    END {printf "%.0f %.3f\n", rps, p99}'
}

# Full handshakes per second: TLS_CLIENTS s_time clients at once, each making a new
# connection (no session reuse) per handshake; the sum of their connections over the wall time.
handshakes() { # $1 port
  local start end total=0 i
  start=$(date +%s.%N)
  for i in $(seq "$TLS_CLIENTS"); do
    taskset -c "$CLIENT_CPUS" openssl s_time -connect "127.0.0.1:$1" -new -time "$HANDSHAKE_SECONDS" \
      > "$WORK/s_time.$i" 2>&1 &
  done
  wait # the clients only: this runs in its own subshell
  end=$(date +%s.%N)
  for i in $(seq "$TLS_CLIENTS"); do
    total=$((total + $(awk '/connections in .*real seconds/ {n=$1} END {print n+0}' "$WORK/s_time.$i")))
  done
  awk -v n="$total" -v s="$start" -v e="$end" 'BEGIN{printf "%.0f\n", n/(e-s)}'
}

# The order of round $1: the servers rotated by one place a round.
round_order() {
  local n=${#NAMES[@]} i
  for i in $(seq 0 $((n - 1))); do printf '%s ' "${NAMES[$(((i + $1 - 1) % n))]}"; done
}

for who in "${NAMES[@]}"; do start_server "$who" false; start_server "$who" true; done

echo "servers on cores $SERVER_CPUS (handshakes: core $TLS_CPU), clients on cores $CLIENT_CPUS;" \
     "$ROUNDS rounds of ${SECONDS_PER_RUN}s; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for who in "${NAMES[@]}"; do echo "  ${LABEL[$who]}: ${BIN[$who]}"; done
header="$(printf '%-22s %-9s' what figure)"
for who in "${NAMES[@]}"; do header+="$(printf ' %-34s' "${LABEL[$who]}: rounds -> median")"; done
header+=" ratios to bare"
[ -n "$COMPARE" ] && header+=" (zu_greeter/other)"
echo "$header"

# One line of figures: $1 what, $2 figure, then the rounds' values per server in ROUNDS_OF.
declare -A ROUNDS_OF MEDIAN
print_line() {
  local line who m ratios=""
  line="$(printf '%-22s %-9s' "$1" "$2")"
  for who in "${NAMES[@]}"; do
    m=$(echo "${ROUNDS_OF[$who]}" | median)
    MEDIAN[$who]=$m
    line+="$(printf ' %-34s' "${ROUNDS_OF[$who]}-> $m")"
  done
  for who in "${NAMES[@]:1}"; do ratios+="$(ratio "${MEDIAN[$who]}" "${MEDIAN[bare]}") "; done
  [ -n "$COMPARE" ] && ratios+="($(ratio "${MEDIAN[zu]}" "${MEDIAN[other]}"))"
  echo "$line $ratios"
}

# One keep-alive configuration over all rounds: prints requests/s and p99 lines.
declare -A RPS_MEDIAN
keepalive() { # $1 proto, $2 connections
  local r who rps p99 tls=false
  [ "$1" = https ] && tls=true
  declare -A RPS P99
  for who in "${NAMES[@]}"; do RPS[$who]=""; P99[$who]=""; done
  for r in $(seq "$ROUNDS"); do
    for who in $(round_order "$r"); do
      read -r rps p99 < <(measure "$1://127.0.0.1:${PORT[$who-$tls]}/api/v1/hello" "$2" "$SECONDS_PER_RUN")
      RPS[$who]+="$rps "; P99[$who]+="$p99 "
    done
  done
  for who in "${NAMES[@]}"; do ROUNDS_OF[$who]=${RPS[$who]}; done
  print_line "$1 keep-alive c$2" "req/s"
  for who in "${NAMES[@]}"; do RPS_MEDIAN[$1-$2-$who]=${MEDIAN[$who]}; ROUNDS_OF[$who]=${P99[$who]}; done
  print_line "$1 keep-alive c$2" "p99 ms"
}

for conns in 16 256; do
  keepalive http "$conns"
  [ "$SKIP_TLS" = 1 ] || keepalive https "$conns"
done
if [ "$SKIP_TLS" != 1 ]; then
  for conns in 16 256; do
    line="https/plain at $conns connections:"
    for who in "${NAMES[@]}"; do
      line+=" ${LABEL[$who]} $(ratio "${RPS_MEDIAN[https-$conns-$who]}" "${RPS_MEDIAN[http-$conns-$who]}")"
    done
    echo "$line"
  done
fi

# Handshakes: the TLS servers moved to one core for this part.
for who in "${NAMES[@]}"; do taskset -a -p -c "$TLS_CPU" "${PID[$who-true]}" >/dev/null; ROUNDS_OF[$who]=""; done
for r in $(seq "$ROUNDS"); do
  for who in $(round_order "$r"); do ROUNDS_OF[$who]+="$(handshakes "${PORT[$who-true]}") "; done
done
print_line "TLS full handshakes" "per s"
for who in "${NAMES[@]}"; do taskset -a -p -c "$SERVER_CPUS" "${PID[$who-true]}" >/dev/null; done

# Memory after a long load at 64 connections, on fresh servers (the runs above leave pools
# grown to 256 connections and, on the TLS daemon, a session cache filled by the handshakes).
# All servers are loaded at the same time, on the same cores.
rss() { awk '/^VmRSS/ {r=$2} /^VmHWM/ {h=$2} END {printf "%.1f/%.1f", r/1024, h/1024}' "/proc/$1/status"; }
if [ "$RSS_SECONDS" -gt 0 ]; then
  for proto in http https; do
    tls=false; [ "$proto" = https ] && tls=true
    loads=()
    for who in "${NAMES[@]}"; do
      start_server "$who" "$tls" rss-
    done
    for who in "${NAMES[@]}"; do
      measure "$proto://127.0.0.1:${PORT[rss-$who-$tls]}/api/v1/hello" 64 "$RSS_SECONDS" >/dev/null &
      loads+=($!)
    done
    wait "${loads[@]}"
    line="$(printf '%-22s %-9s' "$proto RSS c64 ${RSS_SECONDS}s" "MB rss/hwm")"
    for who in "${NAMES[@]}"; do
      line+="$(printf ' %-34s' "$(rss "${PID[rss-$who-$tls]}")")"
      kill "${PID[rss-$who-$tls]}"
    done
    echo "$line"
  done
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
