#!/usr/bin/env bash
# A throw-away PostgreSQL server on a free loopback port, for the storage tests.
#   pg_server.sh start STATE_FILE   initdb in a temp directory, start, write STATE_FILE
#   pg_server.sh stop STATE_FILE    stop the server named in STATE_FILE and remove it
# STATE_FILE holds key=value lines: host, port, user, password, database, dir, and a
# second login (quoted_user, quoted_password) whose password needs quoting.
# As root the server runs as the user "postgres".
set -euo pipefail
. "$(dirname "$0")/db_common.sh"

ACTION=${1:?start or stop}
STATE=${2:?state file}
USER_NAME=$(server_user postgres)

stop_server() {
    [ -f "$STATE" ] || return 0
    local dir bin
    dir=$(state_value "$STATE" dir)
    bin=$(state_value "$STATE" bin)
    if [ -n "$dir" ] && [ -d "$dir" ]; then
        as_user "$USER_NAME" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
        rm -rf "$dir"
    fi
    rm -f "$STATE"
}

start_server() {
    stop_server # a server left over from an interrupted run
    if ! ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
        need_program /usr/lib/postgresql/15/bin/initdb postgresql
    fi
    local bin dir password port quoted_password
    bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
    dir=$(mktemp -d /tmp/zu_pg.XXXXXX)
    chmod 755 "$dir"
    mkdir -m 700 "$dir/data"
    password=$(random_password)
    printf '%s\n' "$password" >"$dir/pwfile"
    chown -R "$USER_NAME" "$dir"
    as_user "$USER_NAME" "$bin/initdb" -D "$dir/data" -U postgres --auth-local=trust \
        --auth-host=scram-sha-256 --pwfile="$dir/pwfile" >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; rm -rf "$dir"; return 1; }
    rm -f "$dir/pwfile"
    for _ in 1 2 3 4 5; do
        port=$(free_port)
        if as_user "$USER_NAME" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
            -o "-p $port -c listen_addresses=127.0.0.1 -k $dir -c fsync=off" start >/dev/null; then
            # A second role whose password has a quote and a backslash but no blank.
            quoted_password="it's\\$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
            as_user "$USER_NAME" "$bin/psql" -h "$dir" -p "$port" -U postgres -q \
                -v ON_ERROR_STOP=1 -v pw="$quoted_password" >/dev/null <<'SQL'
CREATE DATABASE zu_test;
CREATE ROLE zu_quoted LOGIN PASSWORD :'pw';
GRANT ALL ON DATABASE zu_test TO zu_quoted;
SQL
            local tmp="$STATE.tmp"
            {
                echo "host=127.0.0.1"
                echo "port=$port"
                echo "user=postgres"
                echo "password=$password"
                echo "database=zu_test"
                echo "quoted_user=zu_quoted"
                echo "quoted_password=$quoted_password"
                echo "dir=$dir"
                echo "bin=$bin"
            } >"$tmp"
            mv "$tmp" "$STATE"
            echo "PostgreSQL on 127.0.0.1:$port ($dir)"
            return 0
        fi
    done
    cat "$dir/server.log" >&2
    rm -rf "$dir"
    return 1
}

case "$ACTION" in
start) start_server ;;
stop) stop_server ;;
*) echo "usage: $0 start|stop STATE_FILE" >&2; exit 2 ;;
esac
