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
# Besides the tests it runs the checks that keep the code clean:
#   format  every tracked *.cpp and *.h as .clang-format says (scripts/check-format.sh)
#   asan    the tests of the runs, the fact sources, the statement streams and
#           kestrane-cli built with AddressSanitizer and UBSan in build/asan
#           (scripts/check-sanitizers.sh asan), against the same cluster
#   tsan    the tests of the runs and kestrane-cli built with ThreadSanitizer
#           in build/tsan (scripts/check-sanitizers.sh tsan)
#   tidy    clang-tidy with .clang-tidy over the sources below the Qt view
#           (scripts/check-tidy.sh)
#   fuzz    the fuzz targets of fuzz/ built with clang and libFuzzer in
#           build/fuzz, each run over its corpus (scripts/fuzz.sh --corpus)
# Every check and the tests are attempted even when one fails; the command
# names what failed at the end and exits 1 then.
#
# KESTRANE_TEST_PGPORT picks another port; KESTRANE_BUILD_DIR another build
# directory; KESTRANE_TEST_CHECKS the checks to run (default "format asan tsan
# tidy fuzz"; "none" runs the tests alone).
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
readonly CHECKS=${KESTRANE_TEST_CHECKS-format asan tsan tidy fuzz}
# The run history of every window and kestrane-cli the tests start goes into
# the build directory, not into the user's own.
export XDG_DATA_HOME=$BUILD_DIR/test-data
readonly PACKAGES=(
    g++ cmake ninja-build pkg-config
    libpq-dev postgresql-15 postgresql-client-15 openssl
    googletest libgtest-dev libgmock-dev nlohmann-json3-dev libcsv-dev libsqlite3-dev
    qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins fonts-dejavu-core
    xvfb xauth
    python3 python3-html5lib python3-jsonschema python3-prometheus-client systemd
    librsvg2-bin desktop-file-utils appstream man-db dpkg-dev
    clang-format-14 clang-tidy-14 clang-14 libclang-rt-14-dev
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
        started_cluster=0
    fi
}

# True when KESTRANE_TEST_CHECKS names the check.
wanted() {
    [[ " ${CHECKS//,/ } " == *" $1 "* ]]
}

# Refuses a check name that does not exist, before anything runs.
check_checks() {
    local name
    for name in ${CHECKS//,/ }; do
        case $name in format | asan | tsan | tidy | fuzz | none) ;; *) die "KESTRANE_TEST_CHECKS: unknown check '$name' (format, asan, tsan, tidy, fuzz, none)" ;; esac
    done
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

# Starts or finds the test cluster and builds its databases; says why on
# stderr and returns 1 when that fails.
prepare_cluster() {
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
        "$REPO/scripts/pgcluster.sh" start --port "$PORT" --datadir "$DATADIR" || {
            echo "$PROG: the test cluster did not start" >&2
            return 1
        }
    fi

    "$REPO/scripts/policydb.sh" template kx_template --port "$PORT" || {
        echo "$PROG: could not build kx_template" >&2
        return 1
    }
    local keep=()
    ((reuse)) && keep=(--if-changed)
    "$REPO/scripts/policydb.sh" create vxpolicy --port "$PORT" --size demo --damage all "${keep[@]}" || {
        echo "$PROG: could not create the demo database vxpolicy" >&2
        return 1
    }
    drop_stale_test_databases
}

# What failed, and how long each step took, named at the end.
failed=()
took=()

# step NAME COMMAND...: runs the command, notes its time, and notes NAME as
# failed when it fails.
step() {
    local name=$1 start=$SECONDS rc=0
    shift
    "$@" || rc=$?
    took+=("$name $((SECONDS - start))s")
    ((rc == 0)) || failed+=("$name")
    return "$rc"
}

# joined WORD...: the words separated by ", ".
joined() {
    local out=${1-} word
    shift
    for word in "$@"; do
        out+=", $word"
    done
    echo "$out"
}

build() {
    cmake --build "$BUILD_DIR" -- -j"$(nproc)"
}

run_tests() {
    QT_QPA_PLATFORM=offscreen KESTRANE_TEST_PGPORT=$PORT \
        ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 900 "$@"
}

main() {
    check_checks
    check_port
    install_packages "${PACKAGES[@]}" || die "installing packages failed"

    if wanted format; then
        say "checking the format"
        step format "$REPO/scripts/check-format.sh" || true
    fi

    say "building in $BUILD_DIR"
    cmake -S "$REPO" -B "$BUILD_DIR" -G Ninja -DKESTRANE_WERROR=ON >/dev/null || die "cmake could not configure"
    local built=1
    step build build || built=0

    trap stop_cluster EXIT
    if step cluster prepare_cluster; then
        if ((built)); then
            say "running the tests"
            step tests run_tests "$@" || true
        fi
        local kind
        for kind in asan tsan; do
            wanted "$kind" || continue
            say "running the tests built with $kind"
            step "$kind" env KESTRANE_TEST_PGPORT="$PORT" KESTRANE_BUILD_DIR="$BUILD_DIR" \
                "$REPO/scripts/check-sanitizers.sh" "$kind" || true
        done
    fi
    # clang-tidy needs no database.
    stop_cluster

    if wanted tidy; then
        say "running clang-tidy"
        step tidy "$REPO/scripts/check-tidy.sh" "$BUILD_DIR" || true
    fi

    # The fuzz targets need no database either.
    if wanted fuzz; then
        say "running the fuzz targets over their corpora"
        step fuzz env KESTRANE_BUILD_DIR="$BUILD_DIR" "$REPO/scripts/fuzz.sh" --corpus || true
    fi

    say "times: $(joined "${took[@]}")"
    if ((${#failed[@]} > 0)); then
        echo "$PROG: failed: $(joined "${failed[@]}")" >&2
        return 1
    fi
    say "the tests and the checks passed"
}

main "$@"
