#!/usr/bin/env python3
"""A fixed amount of load for instruction-count profiles, loopback only.
  fixed_load.py requests PORT COUNT [tls]   COUNT keep-alive GETs of /api/v1/hello on one connection
  fixed_load.py handshakes PORT COUNT       COUNT full TLS handshakes, a new connection each
"""
import http.client
import socket
import ssl
import sys


def client_context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    return ctx


def requests(port, count, tls):
    if tls:
        conn = http.client.HTTPSConnection("127.0.0.1", port, context=client_context(), timeout=30)
    else:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    for _ in range(count):
        conn.request("GET", "/api/v1/hello")
        reply = conn.getresponse()
        reply.read()
        if reply.status != 200:
            sys.exit(f"status {reply.status}")
    conn.close()


def handshakes(port, count):
    ctx = client_context()
    for _ in range(count):
        with socket.create_connection(("127.0.0.1", port), timeout=30) as raw:
            with ctx.wrap_socket(raw) as tls:
                tls.do_handshake()


if __name__ == "__main__":
    kind, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if kind == "requests":
        requests(port, count, len(sys.argv) > 4 and sys.argv[4] == "tls")
    else:
        handshakes(port, count)
