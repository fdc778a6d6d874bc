#!/usr/bin/env bash
# Peak resident memory of zu_greeter while 16 clients send request bodies of the body
# limit's size (1 MiB, the default "tarvelo.restapi.maxbody") at once, over plain HTTP on
# loopback. Two loads, each on a fresh daemon so that its peak is its own:
#   unparsed - unauthenticated JSON number arrays to the greeting, which never reads them;
#   parsed   - the same arrays inside a system command from an internal caller, parsed.
# Also sends one 10 MiB body, which is refused with 413. Prints figures; asserts nothing.
#   bash bench/body_memory.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench
source bench/lib.sh
BUILD=${1:-build}
ROUNDS=${2:-5}
cmake --build "$BUILD" -j4 --target zu_greeter >/dev/null

WORK=$(mktemp -d)
DAEMON=""
trap '[ -n "$DAEMON" ] && kill "$DAEMON" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$WORK"' EXIT

kib() { awk -v k="$2" '$1 == k":" {print $2}' "/proc/$1/status"; }

start_daemon() { # $1 directory, $2 public port, $3 internal port
  mkdir -p "$1/data"
  cat > "$1/zu_greeter.properties" <<PROPS
tarvelo.system.data = $1/data
tarvelo.system.uri.private = https://localhost:17001
tarvelo.system.uri.public = https://localhost:16001
tarvelo.system.uri.ui = https://localhost
tarvelo.security.restapi.disable = true
tarvelo.restapi.host.0.address = 127.0.0.1
tarvelo.restapi.host.0.port = $2
tarvelo.internal.restapi.host.0.address = 127.0.0.1
tarvelo.internal.restapi.host.0.port = $3
tarvelo.kafka.enable = false
logging.type = null
PROPS
  ZUGREETER_CONFIG="$1" "$BUILD/zu_greeter" >/dev/null 2>&1 &
  DAEMON=$!
  wait_port "$2" && wait_port "$3"
}

# 16 clients at once, ROUNDS times: each sends one body of about 1 MiB and reads the reply.
# Prints the reply statuses seen.
load() { # $1 port, $2 mode (unparsed|parsed), $3 size in bytes
  python3 - "$1" "$2" "$3" "$ROUNDS" <<'PY'
import hashlib, socket, sys, threading
port, mode, size, rounds = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
numbers = "[" + ",".join(["1"] * ((size - 64) // 2)) + "]"
if mode == "parsed":
    key = hashlib.sha384(b"https://localhost:16001").hexdigest()
    body = '{"command":"getsubsystemnames","pad":' + numbers + '}'
    head = ("POST /api/v1/system HTTP/1.1\r\nHost: x\r\nX-API-KEY: %s\r\nX-INTERNAL-NAME: bench\r\n" % key)
else:
    body = numbers
    head = "GET /api/v1/hello HTTP/1.1\r\nHost: x\r\n"
body = body.encode()
head = (head + "Content-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body)).encode()
statuses = {}
lock = threading.Lock()
def client():
    s = socket.create_connection(("127.0.0.1", port))
    try:
        s.sendall(head + body)
        reply = b""
        while b"\r\n" not in reply:
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
        status = reply.split(b" ")[1].decode() if reply else "none"
    except OSError as e:
        status = type(e).__name__
    s.close()
    with lock:
        statuses[status] = statuses.get(status, 0) + 1
for _ in range(rounds):
    threads = [threading.Thread(target=client) for _ in range(16)]
    for t in threads: t.start()
    for t in threads: t.join()
print(" ".join("%s x%d" % kv for kv in sorted(statuses.items())))
PY
}

LIMIT=$((1024 * 1024))
echo "16 clients at once, $ROUNDS rounds, bodies of $LIMIT bytes (the default limit)"
for MODE in unparsed parsed; do
  DIR="$WORK/$MODE"; PUB=$(free_port); INT=$(free_port)
  start_daemon "$DIR" "$PUB" "$INT"
  sleep 0.5
  BASE=$(kib "$DAEMON" VmRSS)
  PORT=$([ "$MODE" = parsed ] && echo "$INT" || echo "$PUB")
  STATUSES=$(load "$PORT" "$MODE" "$LIMIT")
  sleep 0.5
  PEAK=$(kib "$DAEMON" VmHWM); KEPT=$(kib "$DAEMON" VmRSS)
  printf '%-9s rss before %6d KiB  peak %7d KiB  kept %7d KiB  replies: %s\n' \
    "$MODE" "$BASE" "$PEAK" "$KEPT" "$STATUSES"
  if [ "$MODE" = unparsed ]; then
    BIG=$(ROUNDS=1 load "$PUB" unparsed $((10 * LIMIT)) | awk '{print $1}')
    echo "one round of 16 bodies of 10 MiB to the greeting: replies $BIG, peak now $(kib "$DAEMON" VmHWM) KiB"
  fi
  stop_daemon
done
