#!/usr/bin/env bash
# A private PostgreSQL 15 cluster for the tests, the demo and the benchmarks.
#
#   scripts/pgcluster.sh start|stop|status [--port N] [--datadir DIR] [--ssl CERTDIR]
#
# The cluster lives in DIR (default <repo>/.pgdata/<port>), belongs to the
# system user "postgres", listens on loopback only and keeps its socket in DIR.
# Role "postgres" logs in without a password on loopback and on the socket;
# every other role needs its scram-sha-256 password. The cluster is tuned for
# throwaway data: no fsync, no full-page writes, asynchronous commit.
#
# start --ssl CERTDIR starts the server with TLS: CERTDIR holds its
# certificate server.crt and key server.key, which are copied into the data
# directory for the server's user. Clients may then ask for encryption; they
# are not made to.
#
# start and stop are idempotent. status exits 0 when the server runs, 3 when
# it does not. Other failures print one line on stderr and exit 1.
# PG_BINDIR overrides the directory of the server binaries.
set -euo pipefail

readonly PROG=pgcluster
readonly REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
readonly PG_BINDIR=${PG_BINDIR:-/usr/lib/postgresql/15/bin}
readonly START_TIMEOUT=60
readonly STOP_TIMEOUT=30

die() {
    echo "$PROG: $*" >&2
    exit 1
}

usage() {
    echo "usage: $PROG start|stop|status [--port N] [--datadir DIR] [--ssl CERTDIR]" >&2
    exit 2
}

[[ $# -ge 1 ]] || usage
cmd=$1
shift
port=6432
datadir=
ssldir=
while [[ $# -gt 0 ]]; do
    case $1 in
        --port) [[ $# -ge 2 ]] || usage; port=$2; shift 2 ;;
        --port=*) port=${1#*=}; shift ;;
        --datadir) [[ $# -ge 2 ]] || usage; datadir=$2; shift 2 ;;
        --datadir=*) datadir=${1#*=}; shift ;;
        --ssl) [[ $# -ge 2 ]] || usage; ssldir=$2; shift 2 ;;
        --ssl=*) ssldir=${1#*=}; shift ;;
        *) usage ;;
    esac
done
case $cmd in start|stop|status) ;; *) usage ;; esac
[[ -z $ssldir || $cmd == start ]] || usage
if [[ -n $ssldir ]]; then
    [[ -r $ssldir/server.crt && -r $ssldir/server.key ]] || die "no server.crt and server.key in $ssldir"
fi
[[ $port =~ ^[0-9]+$ ]] && ((port > 0 && port < 65536)) || die "invalid port '$port'"
datadir=${datadir:-$REPO/.pgdata/$port}
[[ $datadir == /* ]] || datadir=$PWD/$datadir

[[ $(id -u) -eq 0 ]] || die "must run as root (the server runs as user postgres through runuser)"
id postgres >/dev/null 2>&1 || die "system user 'postgres' is missing (install postgresql-15)"
for bin in initdb pg_ctl postgres pg_isready; do
    [[ -x $PG_BINDIR/$bin ]] || die "$PG_BINDIR/$bin not found (install postgresql-15)"
done

as_postgres() {
    runuser -u postgres -- "$@"
}

# The socket path must fit the 107 bytes of a unix socket address.
socket=$datadir/.s.PGSQL.$port
((${#socket} <= 100)) || die "data directory path too long for the server socket: $datadir"

# True when some process accepts TCP connections on 127.0.0.1:port.
port_in_use() {
    timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null
}

# Exit status of pg_ctl status: 0 running, 3 not running, 4 no data directory.
server_state() {
    local rc=0
    [[ -f $datadir/PG_VERSION ]] || { echo 4; return; }
    as_postgres "$PG_BINDIR/pg_ctl" status -D "$datadir" >/dev/null 2>&1 || rc=$?
    # pg_ctl only asks whether the pid is alive; a reused pid is not our server.
    if [[ $rc == 0 && $(cat "/proc/$(server_pid)/comm" 2>/dev/null) != postgres ]]; then
        rc=3
    fi
    echo "$rc"
}

server_pid() {
    head -n 1 "$datadir/postmaster.pid" 2>/dev/null || true
}

# A pid file whose process is gone, or is not a postgres server, is left over
# from a server that died; the server refuses to start beside it.
clean_stale_pid_file() {
    [[ -f $datadir/postmaster.pid ]] || return 0
    local pid
    pid=$(server_pid)
    if [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null &&
        [[ $(cat "/proc/$pid/comm" 2>/dev/null) == postgres ]]; then
        return 0
    fi
    rm -f "$datadir/postmaster.pid" "$datadir/.s.PGSQL.$port.lock" "$socket"
    echo "$PROG: removed the stale pid file of a server that no longer runs (pid ${pid:-?})" >&2
}

# The postgres user must be able to walk down to the data directory.
open_path_for_postgres() {
    local dir=$1
    while [[ $dir != / ]]; do
        if ! as_postgres test -x "$dir"; then
            chmod o+x "$dir" || die "user postgres cannot enter $dir"
            echo "$PROG: gave other users search permission on $dir" >&2
        fi
        dir=$(dirname "$dir")
    done
}

write_config() {
    local listen=127.0.0.1 hba=$datadir/pg_hba.conf
    if [[ -r /proc/net/if_inet6 ]] && grep -q '^0\{31\}1 ' /proc/net/if_inet6; then
        listen="127.0.0.1,::1"
    fi
    cat >>"$datadir/postgresql.conf" <<EOF

# Test cluster settings (scripts/pgcluster.sh)
port = $port
listen_addresses = '$listen'
unix_socket_directories = '$datadir'
password_encryption = scram-sha-256
max_connections = 200
shared_buffers = 512MB
work_mem = 64MB
maintenance_work_mem = 256MB
max_wal_size = 4GB
checkpoint_timeout = 30min
fsync = off
synchronous_commit = off
full_page_writes = off
max_parallel_workers_per_gather = 0
jit = off
log_min_messages = warning
log_line_prefix = '%m [%p] %q%u@%d '
EOF
    cat >"$hba" <<'EOF'
# TYPE  DATABASE  USER      ADDRESS        METHOD
local   all       postgres                 trust
host    all       postgres  127.0.0.1/32   trust
host    all       postgres  ::1/128        trust
local   all       all                      scram-sha-256
host    all       all       127.0.0.1/32   scram-sha-256
host    all       all       ::1/128        scram-sha-256
EOF
    chown postgres:postgres "$hba"
}

init_cluster() {
    mkdir -p "$datadir"
    open_path_for_postgres "$(dirname "$datadir")"
    chown postgres:postgres "$datadir"
    chmod 700 "$datadir"
    if [[ -n $(ls -A "$datadir") ]]; then
        die "$datadir is not empty and holds no cluster"
    fi
    local log
    if ! log=$(cd / && as_postgres "$PG_BINDIR/initdb" -D "$datadir" -U postgres -E UTF8 --locale=C.UTF-8 \
        --auth=trust --no-sync 2>&1); then
        die "initdb failed: $(tail -n 1 <<<"$log")"
    fi
    write_config
}

do_start() {
    local state
    state=$(server_state)
    if [[ $state == 0 ]]; then
        echo "$PROG: already running on port $port (pid $(server_pid), data $datadir)"
        return 0
    fi
    if [[ $state == 4 ]]; then
        init_cluster
    else
        open_path_for_postgres "$datadir"
        clean_stale_pid_file
    fi
    if port_in_use "$port"; then
        die "port $port is busy: another process listens on 127.0.0.1:$port"
    fi
    local logfile=$datadir/server.log
    # TLS for this run of the server only: its settings go on the command line.
    local serveropts=
    if [[ -n $ssldir ]]; then
        install -o postgres -g postgres -m 0644 "$ssldir/server.crt" "$datadir/server.crt"
        install -o postgres -g postgres -m 0600 "$ssldir/server.key" "$datadir/server.key"
        serveropts="-c ssl=on -c ssl_cert_file=$datadir/server.crt -c ssl_key_file=$datadir/server.key"
    fi
    if ! (cd / && as_postgres "$PG_BINDIR/pg_ctl" start -w -t "$START_TIMEOUT" -D "$datadir" -l "$logfile" \
        -o "$serveropts") >/dev/null 2>&1 9>&-; then
        local why
        why=$(grep -E 'FATAL|PANIC|ERROR' "$logfile" 2>/dev/null | tail -n 1 || true)
        die "server did not start within ${START_TIMEOUT}s: ${why:-see $logfile}"
    fi
    echo "$PROG: started on port $port (pid $(server_pid), data $datadir)"
}

do_stop() {
    local state
    state=$(server_state)
    if [[ $state != 0 ]]; then
        [[ $state == 4 ]] || clean_stale_pid_file
        echo "$PROG: not running (data $datadir)"
        return 0
    fi
    if ! (cd / && as_postgres "$PG_BINDIR/pg_ctl" stop -w -t "$STOP_TIMEOUT" -m fast -D "$datadir") \
        >/dev/null 2>&1; then
        (cd / && as_postgres "$PG_BINDIR/pg_ctl" stop -w -t "$STOP_TIMEOUT" -m immediate -D "$datadir") \
            >/dev/null 2>&1 || die "server did not stop within $((2 * STOP_TIMEOUT))s (pid $(server_pid))"
    fi
    echo "$PROG: stopped (data $datadir)"
}

do_status() {
    case $(server_state) in
        0) echo "$PROG: running on port $port (pid $(server_pid), data $datadir)" ;;
        4) echo "$PROG: no cluster in $datadir"; exit 3 ;;
        *) echo "$PROG: not running (data $datadir)"; exit 3 ;;
    esac
}

# One start or stop at a time per data directory.
mkdir -p "$(dirname "$datadir")"
exec 9>"$(dirname "$datadir")/.$(basename "$datadir").lock"
# The server must not inherit the lock: start closes descriptor 9 for it.
flock -w $((START_TIMEOUT + 2 * STOP_TIMEOUT)) 9 || die "another $PROG holds the lock of $datadir"

case $cmd in
    start) do_start ;;
    stop) do_stop ;;
    status) do_status ;;
esac
