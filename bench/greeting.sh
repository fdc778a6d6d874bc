#!/usr/bin/env bash
# Measures "/api/v1/hello" of zu_greeter against a bare Poco server answering the same
# JSON, on loopback only, every run bounded in time:
#   - plain HTTP and HTTPS keep-alive (wrk) at 16 and 256 connections: requests/s and p99;
#   - full TLS handshakes per second (several "openssl s_time -new" clients, no resumption),
#     each server on one core, both servers with the same RSA-2048 certificate;
#   - resident memory (VmRSS, VmHWM) of fresh servers after RSS_SECONDS of load at 64 connections.
# Servers and load generators run on disjoint cores (taskset); the two servers are
# interleaved over ROUNDS rounds (which one goes first alternates) and every round's figure
# is printed with the median. Ratios are zu_greeter / bare server, from the medians.
#   bash bench/greeting.sh [BUILD_DIR] [SECONDS_PER_RUN]
# Environment (defaults in brackets): ROUNDS [3], SERVER_CPUS [8-11], CLIENT_CPUS [12-14],
# TLS_CPU [8], TLS_CLIENTS [12], HANDSHAKE_SECONDS [SECONDS_PER_RUN], RSS_SECONDS [60]
# (0 skips the memory figure), WRK_THREADS [3].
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
bash scripts/install-deps.sh bench
for tool in wrk openssl taskset; do
  command -v "$tool" >/dev/null || { echo "$tool is needed"; exit 1; }
done
. bench/lib.sh
cmake --build "$BUILD" -j 4 --target zu_greeter bench_bare_server >/dev/null

WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$WORK"' EXIT
make_certificate "$WORK"

declare -A PID
start_daemon() { # $1 = name, $2 = port, $3 = tls (true/false)
  local dir="$WORK/daemon-$2"
  write_daemon_config "$dir" "$2" "$3" "$WORK"
  ZUGREETER_CONFIG="$dir" taskset -c "$SERVER_CPUS" "$BUILD/zu_greeter" >/dev/null 2>&1 &
  PID[$1]=$!
}
start_bare() { # $1 = name, $2 = port, [$3 $4 = cert key]
  taskset -c "$SERVER_CPUS" "$BUILD/bench_bare_server" "${@:2}" &
  PID[$1]=$!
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

P_BARE=$(free_port); P_BARE_TLS=$(free_port); P_ZU=$(free_port); P_ZU_TLS=$(free_port)
start_bare bare "$P_BARE"; start_bare bare_tls "$P_BARE_TLS" "$WORK/cert.pem" "$WORK/key.pem"
start_daemon zu "$P_ZU" false; start_daemon zu_tls "$P_ZU_TLS" true
for p in $P_BARE $P_BARE_TLS $P_ZU $P_ZU_TLS; do wait_port "$p"; done

echo "servers on cores $SERVER_CPUS (handshakes: core $TLS_CPU), clients on cores $CLIENT_CPUS;" \
     "$ROUNDS rounds of ${SECONDS_PER_RUN}s; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-22s %-9s %-34s %-34s %7s\n" what figure "bare: rounds -> median" "zu_greeter: rounds -> median" ratio

# One keep-alive configuration over all rounds: prints requests/s and p99 lines.
declare -A MEDIAN
keepalive() { # $1 proto, $2 connections
  local b z rb="" rz="" pb="" pz="" r first second brps bp99 zrps zp99
  if [ "$1" = http ]; then b=$P_BARE; z=$P_ZU; else b=$P_BARE_TLS; z=$P_ZU_TLS; fi
  for r in $(seq "$ROUNDS"); do
    if [ $((r % 2)) = 1 ]; then first=b; second=z; else first=z; second=b; fi
    for who in $first $second; do
      if [ "$who" = b ]; then
        read -r brps bp99 < <(measure "$1://127.0.0.1:$b/api/v1/hello" "$2" "$SECONDS_PER_RUN")
      else
        read -r zrps zp99 < <(measure "$1://127.0.0.1:$z/api/v1/hello" "$2" "$SECONDS_PER_RUN")
      fi
    done
    rb+="$brps "; rz+="$zrps "; pb+="$bp99 "; pz+="$zp99 "
  done
  local mb mz mpb mpz
  mb=$(echo "$rb" | median); mz=$(echo "$rz" | median)
  mpb=$(echo "$pb" | median); mpz=$(echo "$pz" | median)
  MEDIAN[$1-$2-bare]=$mb; MEDIAN[$1-$2-zu]=$mz
  printf "%-22s %-9s %-34s %-34s %7s\n" "$1 keep-alive c$2" "req/s" "$rb-> $mb" "$rz-> $mz" "$(ratio "$mz" "$mb")"
  printf "%-22s %-9s %-34s %-34s %7s\n" "$1 keep-alive c$2" "p99 ms" "$pb-> $mpb" "$pz-> $mpz" "$(ratio "$mpz" "$mpb")"
}

for conns in 16 256; do
  keepalive http "$conns"
  keepalive https "$conns"
done
for conns in 16 256; do
  echo "https/plain for zu_greeter at $conns connections:" \
       "$(ratio "${MEDIAN[https-$conns-zu]}" "${MEDIAN[http-$conns-zu]}")" \
       "(bare server: $(ratio "${MEDIAN[https-$conns-bare]}" "${MEDIAN[http-$conns-bare]}"))"
done

# Handshakes: both TLS servers moved to one core for this part.
taskset -a -p -c "$TLS_CPU" "${PID[bare_tls]}" >/dev/null
taskset -a -p -c "$TLS_CPU" "${PID[zu_tls]}" >/dev/null
hb=""; hz=""
for r in $(seq "$ROUNDS"); do
  if [ $((r % 2)) = 1 ]; then
    hb+="$(handshakes "$P_BARE_TLS") "; hz+="$(handshakes "$P_ZU_TLS") "
  else
    hz+="$(handshakes "$P_ZU_TLS") "; hb+="$(handshakes "$P_BARE_TLS") "
  fi
done
mb=$(echo "$hb" | median); mz=$(echo "$hz" | median)
printf "%-22s %-9s %-34s %-34s %7s\n" "TLS full handshakes" "per s" "$hb-> $mb" "$hz-> $mz" "$(ratio "$mz" "$mb")"
taskset -a -p -c "$SERVER_CPUS" "${PID[bare_tls]}" >/dev/null
taskset -a -p -c "$SERVER_CPUS" "${PID[zu_tls]}" >/dev/null

# Memory after a long load at 64 connections, on fresh servers (the runs above leave pools
# grown to 256 connections and, on the TLS daemon, a session cache filled by the handshakes).
# The bare server and zu_greeter are loaded at the same time, on the same cores.
rss() { awk '/^VmRSS/ {r=$2} /^VmHWM/ {h=$2} END {printf "%.1f/%.1f", r/1024, h/1024}' "/proc/$1/status"; }
if [ "$RSS_SECONDS" -gt 0 ]; then
  for proto in http https; do
    pb=$(free_port); pz=$(free_port)
    if [ "$proto" = http ]; then
      start_bare rss_bare "$pb"; start_daemon rss_zu "$pz" false
    else
      start_bare rss_bare "$pb" "$WORK/cert.pem" "$WORK/key.pem"; start_daemon rss_zu "$pz" true
    fi
    wait_port "$pb"; wait_port "$pz"
    measure "$proto://127.0.0.1:$pb/api/v1/hello" 64 "$RSS_SECONDS" >/dev/null & lb=$!
    measure "$proto://127.0.0.1:$pz/api/v1/hello" 64 "$RSS_SECONDS" >/dev/null & lz=$!
    wait "$lb" "$lz"
    mb=$(rss "${PID[rss_bare]}"); mz=$(rss "${PID[rss_zu]}")
    kill "${PID[rss_bare]}" "${PID[rss_zu]}"
    printf "%-22s %-9s %-34s %-34s\n" "$proto RSS c64 ${RSS_SECONDS}s" "MB rss/hwm" "$mb" "$mz"
  done
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
