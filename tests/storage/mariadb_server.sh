#!/usr/bin/env bash
# A throw-away MariaDB server on a free loopback port, for the storage tests.
#   mariadb_server.sh start STATE_FILE   new data directory in a temp directory, start, write STATE_FILE
#   mariadb_server.sh stop STATE_FILE    stop the server named in STATE_FILE and remove it
# STATE_FILE holds key=value lines: host, port, user, password, database, dir.
# As root the server runs as the user "mysql".
set -euo pipefail
. "$(dirname "$0")/db_common.sh"

ACTION=${1:?start or stop}
STATE=${2:?state file}
USER_NAME=$(server_user mysql)

stop_server() {
    [ -f "$STATE" ] || return 0
    local dir pid
    dir=$(state_value "$STATE" dir)
    if [ -n "$dir" ] && [ -d "$dir" ]; then
        mariadb-admin --no-defaults --socket="$dir/s.sock" -uroot shutdown >/dev/null 2>&1 || true
        pid=$(cat "$dir/p.pid" 2>/dev/null || true)
        for _ in $(seq 100); do
            [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
        rm -rf "$dir"
    fi
    rm -f "$STATE"
}

start_server() {
    stop_server # a server left over from an interrupted run
    need_program /usr/sbin/mariadbd mariadb-server
    local dir password port
    dir=$(mktemp -d /tmp/zu_my.XXXXXX)
    chmod 755 "$dir"
    chown "$USER_NAME" "$dir"
    mariadb-install-db --no-defaults --user="$USER_NAME" --datadir="$dir/data" \
        --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 ||
        { cat "$dir/install.log" >&2; rm -rf "$dir"; return 1; }
    # MySQL connection strings cannot carry ";", and the password must survive the
    # SQL literal below: keep it to letters and digits.
    password="zu$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
    for _ in 1 2 3 4 5; do
        port=$(free_port)
        setsid /usr/sbin/mariadbd --no-defaults --user="$USER_NAME" --datadir="$dir/data" \
            --socket="$dir/s.sock" --pid-file="$dir/p.pid" --port="$port" \
            --bind-address=127.0.0.1 --skip-name-resolve >"$dir/server.log" 2>&1 </dev/null &
        local pid=$!
        for _ in $(seq 300); do
            if mariadb-admin --no-defaults --socket="$dir/s.sock" -uroot ping >/dev/null 2>&1; then
                mariadb --no-defaults --socket="$dir/s.sock" -uroot -e "
                    CREATE DATABASE zu_test;
                    CREATE USER 'zu'@'127.0.0.1' IDENTIFIED BY '$password';
                    GRANT ALL ON zu_test.* TO 'zu'@'127.0.0.1';"
                local tmp="$STATE.tmp"
                {
                    echo "host=127.0.0.1"
                    echo "port=$port"
                    echo "user=zu"
                    echo "password=$password"
                    echo "database=zu_test"
                    echo "dir=$dir"
                } >"$tmp"
                mv "$tmp" "$STATE"
                echo "MariaDB on 127.0.0.1:$port ($dir)"
                return 0
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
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
