#!/usr/bin/env bash
# Runs Kestrane on a local demo policy database.
#
#   scripts/demo.sh
#
# On a fresh Debian 12 machine (as root) it installs what is missing, builds
# Kestrane, starts the private PostgreSQL cluster on localhost:6432, creates
# the demo policy database "vxpolicy" with every kind of damage the analyses
# find (only when it does not exist yet: a second run reuses cluster and
# database) and opens the Kestrane window, ready to Connect on "Local Host".
# The window's activity log, Kestrane.log, goes to <repo>/.demo/.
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

die() {
    echo "$PROG: $*" >&2
    exit 1
}

say() {
    echo "$PROG: $*"
}

# shellcheck source=lib.sh
source "$REPO/scripts/lib.sh"

# Debian packages the demo needs: the build tools, the libraries, the Qt
# window system plugins, the SVG icon plugin (libqt6svg6) and a font, and the
# PostgreSQL 15 server.
readonly DEMO_PACKAGES=(
    g++ cmake ninja-build pkg-config
    libpq-dev libgtest-dev nlohmann-json3-dev libcsv-dev
    qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins fonts-dejavu-core
    postgresql-15 postgresql-client-15
)

build() {
    say "building in $BUILD_DIR"
    if [[ ! -f $BUILD_DIR/CMakeCache.txt ]]; then
        cmake -S "$REPO" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_GUI=ON >/dev/null ||
            die "cmake could not configure the build"
    fi
    cmake --build "$BUILD_DIR" --target kestrane kestrane-cli Dalvane -- -j"$(nproc)" >/dev/null ||
        die "the build failed (run: cmake --build $BUILD_DIR --target kestrane)"
}

database_exists() {
    local found
    found=$(psql -X -A -t -h localhost -p "$PORT" -U postgres -d postgres \
        -c "select 1 from pg_database where datname = '$DATABASE'" 2>/dev/null) || return 2
    [[ $found == 1 ]]
}

server_answers() {
    psql -X -h localhost -p "$PORT" -U postgres -d postgres -Atqc 'select 1' >/dev/null 2>&1
}

prepare_database() {
    # A server that already answers on the port (the demo's cluster from an
    # earlier run, or the test command's) is used as it is.
    if ! server_answers; then
        "$REPO/scripts/pgcluster.sh" start --port "$PORT" >/dev/null || die "the PostgreSQL cluster did not start"
    fi
    local rc=0
    database_exists || rc=$?
    case $rc in
        0) say "reusing the demo database $DATABASE on localhost:$PORT" ;;
        1)
            say "creating the demo database $DATABASE on localhost:$PORT"
            "$REPO/scripts/policydb.sh" create "$DATABASE" --size demo --damage all >/dev/null ||
                die "could not create the demo database $DATABASE"
            ;;
        *) die "cannot reach the server on localhost:$PORT as user postgres" ;;
    esac
}

main() {
    [[ $# -eq 0 ]] || { echo "usage: scripts/demo.sh" >&2; exit 2; }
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
    say "opening Kestrane: choose Database > Connect..., then Connect on \"Local Host\""
    cd "$DEMO_DIR"
    exec "$BUILD_DIR/app/qt/kestrane"
}

main "$@"
