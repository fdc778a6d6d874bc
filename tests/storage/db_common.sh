# Shared by pg_server.sh and mariadb_server.sh: free ports, package checks, state files.

# A loopback TCP port that nothing answers on right now.
free_port() {
    local p
    for _ in $(seq 200); do
        # Below the ephemeral range and apart from the ports the test programs pick.
        p=$((32001 + RANDOM % 700))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            echo "$p"
            return 0
        fi
    done
    echo "no free port found" >&2
    return 1
}

# Installs a Debian package when the program it provides is missing (root only).
need_program() {
    local program=$1 package=$2
    [ -x "$program" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "$program is missing: install the Debian package $package" >&2
        return 1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$package" >&2
}

# The account a server runs as: the given system user as root, ourselves otherwise.
server_user() {
    if [ "$(id -u)" -eq 0 ]; then echo "$1"; else id -un; fi
}

# Runs a command as USER when we are root, as ourselves otherwise.
as_user() {
    local user=$1
    shift
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$user" -- "$@"
    else
        "$@"
    fi
}

# A random password with a blank, a quote and a backslash in it, so that the
# connection strings' quoting is exercised by every run.
random_password() {
    echo "zu pw'$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')\\x"
}

# Value of KEY in a key=value state file.
state_value() {
    sed -n "s/^$2=//p" "$1" | head -n 1
}
