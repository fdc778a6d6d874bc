#!/usr/bin/env bash
# How long the public API of zu_greeter stays unanswered while slow clients hold its
# workers (128): COUNT clients at once, of each kind in turn, on a fresh daemon each:
#   handshake - TLS: a record header, then nothing;
#   head      - plain HTTP: a request head, one byte every 2 s;
#   body      - plain HTTP: a head, then a chunked body, one byte every 2 s.
# Meanwhile a probe GET of /api/v1/hello (1 s time-out) is sent every second for WINDOW
# seconds. Prints, per kind, the seconds until the first probe was answered and how many
# were answered; with the default deadlines ("tarvelo.restapi.headertimeout" and
# "bodytimeout", 20 s) about 20 s. Asserts nothing.
#   bash bench/slow_clients.sh [BUILD_DIR] [COUNT] [WINDOW]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
BUILD=${1:-build}
COUNT=${2:-300}
WINDOW=${3:-40}
bench_start
make_certificate "$WORK"

for kind in handshake head body; do
  tls=false
  [ "$kind" = handshake ] && tls=true
  dir="$WORK/$kind"
  mkdir -p "$dir"
  port=$(free_port)
  write_daemon_config "$dir" "$port" "$tls" "$WORK"
  start_configured_daemon "$dir"
  wait_port "$port"
  sleep 1
  python3 - "$port" "$kind" "$COUNT" "$WINDOW" <<'PY'
import socket, ssl, sys, threading, time
port, kind, count, window = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
start = {"handshake": b"\x16\x03\x01\x00\xc8",
         "head": b"GET /api/v1/hello HTTP/1.1\r\nHost: x\r\n",
         "body": b"GET /api/v1/hello HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"}[kind]
trickle = {"handshake": b"", "head": b"X-Slow: " + b"a" * 64, "body": b"1\r\nx\r\n" * 16}[kind]
clients = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(start)
    clients.append(s)
began = time.time()
stop = False
def trickler():
    i = 0
    while not stop and trickle:
        time.sleep(2)
        for s in clients:
            try:
                s.send(trickle[i % len(trickle):i % len(trickle) + 1])
            except OSError:
                pass
        i += 1
threading.Thread(target=trickler, daemon=True).start()
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
ctx.check_hostname = False
ctx.verify_mode = ssl.CERT_NONE
answered, first = 0, None
while time.time() - began < window:
    sent = time.time()
    try:
        raw = socket.create_connection(("127.0.0.1", port), timeout=1)
        conn = ctx.wrap_socket(raw) if kind == "handshake" else raw
        conn.sendall(b"GET /api/v1/hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        if conn.recv(64).startswith(b"HTTP/1.1 200"):
            answered += 1
            if first is None:
                first = sent - began
        conn.close()
    except OSError:
        pass
    time.sleep(max(0.0, 1 - (time.time() - sent)))
stop = True
probes = int(window)
print(f"{kind:>9}: {count} slow clients; first probe answered after "
      f"{'never' if first is None else f'{first:.1f} s'}; {answered} of ~{probes} probes answered")
PY
  stop_daemon
done
