# Helpers shared by the benchmark scripts (sourced, not run).

# A loopback port nothing listens on.
free_port() {
  local p
  while :; do
    p=$(shuf -i 20000-60000 -n 1)
    (echo > /dev/tcp/127.0.0.1/$p) 2>/dev/null || { echo "$p"; return; }
  done
}

# Waits until something listens on port $1, at most $2 tenths of a second (default 100).
wait_port() {
  for _ in $(seq "${2:-100}"); do (echo > /dev/tcp/127.0.0.1/$1) 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

# A self-signed RSA-2048 certificate for localhost: $1/cert.pem and $1/key.pem.
make_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=localhost" \
    -keyout "$1/key.pem" -out "$1/cert.pem" 2>/dev/null
}

# A daemon configuration in directory $1: REST on 127.0.0.1 port $2, TLS when $3 is true
# (with the certificate of make_certificate in $4), no bus, no log output.
write_daemon_config() {
  mkdir -p "$1/data"
  cat > "$1/zu_greeter.properties" <<PROPS
tarvelo.system.data = $1/data
tarvelo.system.uri.private = https://localhost:17001
tarvelo.system.uri.public = https://localhost:16001
tarvelo.system.uri.ui = https://localhost
tarvelo.security.restapi.disable = $([ "$3" = true ] && echo false || echo true)
tarvelo.restapi.host.0.address = 127.0.0.1
tarvelo.restapi.host.0.port = $2
tarvelo.restapi.host.0.cert = $4/cert.pem
tarvelo.restapi.host.0.key = $4/key.pem
tarvelo.kafka.enable = false
logging.type = null
PROPS
}

# Builds zu_greeter in BUILD and makes a work directory WORK; at exit the daemon in DAEMON
# is stopped and WORK removed.
bench_start() {
  cmake --build "$BUILD" -j4 --target zu_greeter >/dev/null
  WORK=$(mktemp -d)
  DAEMON=""
  trap '[ -n "$DAEMON" ] && kill "$DAEMON" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$WORK"' EXIT
}

# Starts the daemon of BUILD with the configuration in directory $1 (write_daemon_config);
# its pid goes to DAEMON. Extra properties in $2 are appended first.
start_configured_daemon() {
  [ -n "${2:-}" ] && printf '%s\n' "$2" >> "$1/zu_greeter.properties"
  ZUGREETER_CONFIG="$1" "$BUILD/zu_greeter" >/dev/null 2>&1 &
  DAEMON=$!
}

# Stops the daemon in DAEMON and waits for it.
stop_daemon() {
  kill "$DAEMON"
  wait "$DAEMON" 2>/dev/null || true
  DAEMON=""
}
