#!/usr/bin/env bash
# The test command: builds Kestrane and runs every test against a real
# PostgreSQL server.
#
#   scripts/test.sh [ctest arguments...]
#
# On a fresh Debian 12 machine, as root, it installs the missing packages,
# configures and builds in build/ (warnings are errors), starts the test
# cluster on 127.0.0.1:6432 with its data in build/pgdata, creates the demo
# database "vxpolicy" (demo size, every kind of damage) and the template
# "kx_template" of the test databases, runs ctest, and stops the cluster
# whatever happens. Arguments go to ctest (e.g. -R generator).
#
# KESTRANE_TEST_PGPORT picks another port; KESTRANE_BUILD_DIR another build
# directory.
#
# The tests drop and recreate databases ("vxpolicy" and "kx_template" among
# them), and port 6432 with "vxpolicy" is where the real policy service keeps
# its database. So they run only on a cluster this command starts itself in
# its own data directory (build/pgdata/<port>), or finds running there from an
# earlier run. When another server holds the port, the command stops at once,
# before building anything, with a one-line message: stop that server or
# choose a free port with KESTRANE_TEST_PGPORT. KESTRANE_TEST_DISPOSABLE_SERVER=1
# declares the server on the port a throwaway one that the tests may use and
# change as they like.
set -euo pipefail

readonly PROG=test
readonly REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
readonly BUILD_DIR=${KESTRANE_BUILD_DIR:-$REPO/build}
readonly PORT=${KESTRANE_TEST_PGPORT:-6432}
readonly DATADIR=$BUILD_DIR/pgdata/$PORT
readonly DISPOSABLE=${KESTRANE_TEST_DISPOSABLE_SERVER:-0}
readonly PACKAGES=(
    g++ cmake ninja-build pkg-config
    libpq-dev postgresql-15 postgresql-client-15
    googletest libgtest-dev libgmock-dev nlohmann-json3-dev libcsv-dev
    qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins fonts-dejavu-core
    xvfb xauth
    librsvg2-bin desktop-file-utils appstream man-db dpkg-dev
)

# shellcheck source=lib.sh
source "$REPO/scripts/lib.sh"

say() {
    echo "$PROG: $*"
}

die() {
    echo "$PROG: $*" >&2
    exit 1
}

started_cluster=0
stop_cluster() {
    if ((started_cluster)); then
        "$REPO/scripts/pgcluster.sh" stop --port "$PORT" --datadir "$DATADIR" || true
    fi
}

server_answers() {
    psql -X -h 127.0.0.1 -p "$PORT" -U postgres -d postgres -Atqc 'select 1' >/dev/null 2>&1
}

# This command's own cluster (the one in $DATADIR) runs.
own_cluster_runs() {
    "$REPO/scripts/pgcluster.sh" status --port "$PORT" --datadir "$DATADIR" >/dev/null 2>&1
}

# Some process accepts connections on 127.0.0.1:$PORT.
port_in_use() {
    timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$PORT" 2>/dev/null
}

# Stops unless the port is free, held by this command's own cluster, or
# declared disposable.
check_port() {
    own_cluster_runs && return 0
    port_in_use || return 0
    if [[ $DISPOSABLE == 1 ]]; then
        say "KESTRANE_TEST_DISPOSABLE_SERVER=1: the tests use the server on 127.0.0.1:$PORT and change its databases"
        return 0
    fi
    die "127.0.0.1:$PORT is held by a server this command did not start (its data is not in $DATADIR) and the tests would drop and recreate \"vxpolicy\" there; stop that server, or choose a free port with KESTRANE_TEST_PGPORT=N (KESTRANE_TEST_DISPOSABLE_SERVER=1 if that server is a throwaway one)"
}

# Test databases (kxt_<pid>_<n>) of test processes that no longer run.
drop_stale_test_databases() {
    local name pid
    for name in $(psql -X -h 127.0.0.1 -p "$PORT" -U postgres -d postgres -Atqc \
        "select datname from pg_database where datname ~ '^kxt_[0-9]+_[0-9]+$'"); do
        pid=${name#kxt_}
        pid=${pid%%_*}
        kill -0 "$pid" 2>/dev/null || "$REPO/scripts/policydb.sh" drop "$name" --port "$PORT"
    done
}

main() {
    check_port
    install_packages "${PACKAGES[@]}" || die "installing packages failed"

    say "building in $BUILD_DIR"
    cmake -S "$REPO" -B "$BUILD_DIR" -G Ninja -DKESTRANE_WERROR=ON >/dev/null || die "cmake could not configure"
    cmake --build "$BUILD_DIR" -- -j"$(nproc)" || die "the build failed"

    trap stop_cluster EXIT
    local reuse=0
    if own_cluster_runs; then
        started_cluster=1
        say "the test cluster of $DATADIR already runs"
    elif [[ $DISPOSABLE == 1 ]] && server_answers; then
        reuse=1
        say "using the disposable PostgreSQL server on 127.0.0.1:$PORT"
    else
        # The port was free a moment ago; a server that took it since makes
        # the start fail rather than be used.
        started_cluster=1
        "$REPO/scripts/pgcluster.sh" start --port "$PORT" --datadir "$DATADIR" || die "the test cluster did not start"
    fi

    "$REPO/scripts/policydb.sh" template kx_template --port "$PORT" || die "could not build kx_template"
    local keep=()
    ((reuse)) && keep=(--if-changed)
    "$REPO/scripts/policydb.sh" create vxpolicy --port "$PORT" --size demo --damage all "${keep[@]}" ||
        die "could not create the demo database vxpolicy"
    drop_stale_test_databases

    say "running the tests"
    local rc=0
    QT_QPA_PLATFORM=offscreen KESTRANE_TEST_PGPORT=$PORT \
        ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 900 "$@" || rc=$?
    return "$rc"
}

main "$@"
