#!/usr/bin/env bash
# Runs Kestrane on a local demo policy database.
#
#   scripts/demo.sh         build, start the demo's server, open the window
#   scripts/demo.sh stop    stop the demo's server (its data stays for the next run)
#
# On a fresh Debian 12 machine (as root) it installs what is missing, builds
# Kestrane, starts the demo's own PostgreSQL cluster on localhost:6432 (data in
# <repo>/.pgdata/6432), creates the demo policy database "vxpolicy" with every
# kind of damage the analyses find (only when it does not exist yet: a second
# run reuses cluster and database) and opens the Kestrane window, ready to
# Connect on "Local Host". The window's activity log, Kestrane.log, goes to
# <repo>/.demo/.
#
# Port 6432 with "vxpolicy" is where the real policy service keeps its
# database: the demo works only on its own cluster. When another server holds
# the port, it stops at once with a one-line message and changes nothing.
#
# Without a display it prepares everything, says so in one line and names the
# ways to run it. DEMO_BUILD_DIR overrides the build directory.
set -euo pipefail

readonly PROG=demo
readonly REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
readonly DEMO_DIR=$REPO/.demo
readonly BUILD_DIR=${DEMO_BUILD_DIR:-$DEMO_DIR/build}
readonly PORT=6432
readonly DATABASE=vxpolicy
readonly DATADIR=$REPO/.pgdata/$PORT

die() {
    echo "$PROG: $*" >&2
    exit 1
}

say() {
    echo "$PROG: $*"
}

# shellcheck source=lib.sh
source "$REPO/scripts/lib.sh"

# Debian packages the demo needs: the build tools (librsvg2-bin renders the
# installed icon), the libraries, the Qt window system plugins, the SVG icon
# plugin (libqt6svg6) and a font, and the PostgreSQL 15 server.
readonly DEMO_PACKAGES=(
    g++ cmake ninja-build pkg-config librsvg2-bin
    libpq-dev libgtest-dev nlohmann-json3-dev libcsv-dev libsqlite3-dev
    qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins fonts-dejavu-core
    postgresql-15 postgresql-client-15
)

# Shows the build's progress from ninja's "[done/total]" lines: on a terminal
# one line that counts up, otherwise a line at every tenth of the way. The
# whole output goes to the build log.
show_progress() {
    local log=$1 line step total shown=-1 tenth
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$log"
        [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
        step=${BASH_REMATCH[1]}
        total=${BASH_REMATCH[2]}
        if [[ -t 1 ]]; then
            printf '\r%s: building, step %s of %s' "$PROG" "$step" "$total"
            if [[ $step == "$total" ]]; then printf '\n'; fi
        else
            tenth=$((step * 10 / total))
            if ((tenth > shown)); then
                shown=$tenth
                say "building, step $step of $total"
            fi
        fi
    done
    # The build's own status decides (pipefail).
    return 0
}

build() {
    mkdir -p "$DEMO_DIR"
    local log=$DEMO_DIR/build.log
    : >"$log"
    say "building in $BUILD_DIR (a first build takes several minutes; its output goes to $log)"
    if [[ ! -f $BUILD_DIR/CMakeCache.txt ]]; then
        cmake -S "$REPO" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_GUI=ON >>"$log" 2>&1 ||
            die "cmake could not configure the build (see $log)"
    fi
    if ! cmake --build "$BUILD_DIR" --target kestrane kestrane-cli Dalvane -- -j"$(nproc)" 2>&1 |
        show_progress "$log"; then
        [[ -t 1 ]] && printf '\n'
        tail -n 20 "$log" >&2
        die "the build failed (all of its output is in $log)"
    fi
}

database_exists() {
    local found
    found=$(psql -X -A -t -h localhost -p "$PORT" -U postgres -d postgres \
        -c "select 1 from pg_database where datname = '$DATABASE'" 2>/dev/null) || return 2
    [[ $found == 1 ]]
}

# The demo's own cluster (the one in $DATADIR) runs.
own_cluster_runs() {
    "$REPO/scripts/pgcluster.sh" status --port "$PORT" --datadir "$DATADIR" >/dev/null 2>&1
}

# Some process accepts connections on the port.
port_in_use() {
    local host
    for host in 127.0.0.1 localhost; do
        timeout 2 bash -c "exec 3<>/dev/tcp/$host/$PORT" 2>/dev/null && return 0
    done
    return 1
}

# Stops unless the port is free or held by the demo's own cluster.
check_port() {
    own_cluster_runs && return 0
    port_in_use || return 0
    die "localhost:$PORT is held by a server the demo did not start (its data is not in $DATADIR), and the demo creates \"$DATABASE\" only on its own cluster; stop that server (a cluster of scripts/pgcluster.sh stops with: scripts/pgcluster.sh stop --port $PORT --datadir DIR) and run the demo again"
}

prepare_database() {
    # The demo's cluster from an earlier run is used as it is; otherwise it
    # starts now (and fails, rather than use it, when a server took the port).
    if ! own_cluster_runs; then
        "$REPO/scripts/pgcluster.sh" start --port "$PORT" --datadir "$DATADIR" >/dev/null ||
            die "the PostgreSQL cluster did not start"
    fi
    local rc=0
    database_exists || rc=$?
    case $rc in
        0) say "reusing the demo database $DATABASE on localhost:$PORT" ;;
        1)
            say "creating the demo database $DATABASE on localhost:$PORT (a minute or two)"
            "$REPO/scripts/policydb.sh" create "$DATABASE" --port "$PORT" --size demo --damage all >/dev/null ||
                die "could not create the demo database $DATABASE"
            ;;
        *) die "cannot reach the server on localhost:$PORT as user postgres" ;;
    esac
}

# Stops the demo's own cluster, and only it; its data stays in $DATADIR for
# the next run.
stop_demo() {
    if ! own_cluster_runs; then
        say "the demo's server is not running"
        return 0
    fi
    "$REPO/scripts/pgcluster.sh" stop --port "$PORT" --datadir "$DATADIR" >/dev/null ||
        die "the demo's server on localhost:$PORT did not stop"
    say "stopped the demo's server on localhost:$PORT (its data stays in $DATADIR)"
}

main() {
    if [[ $# -eq 1 && $1 == stop ]]; then
        stop_demo
        exit 0
    fi
    [[ $# -eq 0 ]] || { echo "usage: scripts/demo.sh [stop]" >&2; exit 2; }
    check_port
    install_packages "${DEMO_PACKAGES[@]}" || die "installing packages failed"
    build
    prepare_database
    mkdir -p "$DEMO_DIR"
    # Database backup and restore: the save/restore tool under the demo's own
    # installation directory, and the setting that names it, kept out of /etc.
    export XDG_CONFIG_DIRS=$DEMO_DIR/xdg:${XDG_CONFIG_DIRS:-/etc/xdg}
    "$REPO/scripts/install-dalvane.sh" "$BUILD_DIR" "$DEMO_DIR/vantorix" >/dev/null ||
        die "could not install the save/restore tool"
    if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
        echo "$PROG: no display (DISPLAY and WAYLAND_DISPLAY are empty): run 'xvfb-run -a scripts/demo.sh' for a virtual display, or use the command line front end, e.g. '$BUILD_DIR/cli/kestrane-cli clients'" >&2
        exit 1
    fi
    say "opening Kestrane: choose Database > Connect..., then Connect on \"Local Host\"; scripts/demo.sh stop stops the server afterwards"
    cd "$DEMO_DIR"
    exec "$BUILD_DIR/app/qt/kestrane"
}

main "$@"
