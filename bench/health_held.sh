#!/usr/bin/env bash
# How the load-balancer health check answers while COUNT connections are held on its port,
# of each kind in turn, on a fresh daemon each:
#   idle - connected, nothing sent;
#   head - an unfinished head, one byte every 200 ms;
#   body - a head, then a chunked body, one byte every 200 ms.
# Meanwhile a probe GET of "/" (2 s time-out) is sent every 250 ms for WINDOW seconds,
# longer than the 20 s head and body deadlines. Prints, per kind, the slowest and the
# median wait of the probes, how many were answered, when the held connections were
# closed (the first and the last, in seconds from their connect; about 20 s), and the
# daemon's resident memory while they were held. Asserts nothing.
#   bash bench/health_held.sh [BUILD_DIR] [COUNT] [WINDOW]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
BUILD=${1:-build}
COUNT=${2:-400}
WINDOW=${3:-25}
bench_start

for kind in idle head body; do
  dir="$WORK/$kind"
  mkdir -p "$dir"
  rest=$(free_port)
  port=$(free_port)
  write_daemon_config "$dir" "$rest" false "$WORK"
  start_configured_daemon "$dir" "$(printf 'alb.enable = true\nalb.port = %s' "$port")"
  wait_port "$port"
  wait_port "$rest"
  python3 - "$port" "$kind" "$COUNT" "$WINDOW" "$DAEMON" <<'PY'
import select, socket, statistics, sys, threading, time
port, kind, count, window, pid = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
start = {"idle": b"", "head": b"GET / HTTP/1.1\r\n",
         "body": b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"}[kind]
trickle = {"idle": b"", "head": b"X-Slow: " + b"a" * 64, "body": b"1\r\nx\r\n" * 16}[kind]
held = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(start)
    held.append([s, time.time(), None])
stop = False
def holder():
    i = 0
    while not stop:
        time.sleep(0.2)
        for h in held:
            if h[2] is not None:
                continue
            s = h[0]
            try:
                if select.select([s], [], [], 0)[0] and not s.recv(4096):
                    raise OSError
                if trickle:
                    s.send(trickle[i % len(trickle):i % len(trickle) + 1])
            except OSError:
                h[2] = time.time() - h[1]
        i += 1
threading.Thread(target=holder, daemon=True).start()
def rss():
    with open(f"/proc/{pid}/status") as f:
        return next(int(l.split()[1]) // 1024 for l in f if l.startswith("VmRSS"))
time.sleep(1)
memory = rss()
waits, answered, began = [], 0, time.time()
while time.time() - began < window:
    sent = time.time()
    try:
        conn = socket.create_connection(("127.0.0.1", port), timeout=2)
        conn.sendall(b"GET / HTTP/1.1\r\nConnection: close\r\n\r\n")
        if conn.recv(64).startswith(b"HTTP/1.1 200"):
            answered += 1
            waits.append(time.time() - sent)
        conn.close()
    except OSError:
        pass
    time.sleep(max(0.0, 0.25 - (time.time() - sent)))
stop = True
closed = sorted(h[2] for h in held if h[2] is not None)
probes = f"slowest {max(waits):.3f} s, median {statistics.median(waits):.4f} s" if waits else "none answered"
ends = f"closed after {closed[0]:.1f} to {closed[-1]:.1f} s" if closed else "none closed"
print(f"{kind:>4}: {count} held; probes {answered} answered, {probes}; {len(closed)} of them {ends}; "
      f"daemon {memory} MB resident while held")
PY
  stop_daemon
done
