#!/usr/bin/env bash
# Builds the tests of the threads, the db layer and kestrane-cli with a
# sanitizer in a build directory of its own and runs them; any report of the
# sanitizer fails the test it happens in.
#
#   scripts/check-sanitizers.sh asan|tsan
#
#   asan  AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer, in
#         BUILD/asan: the runs (cancel, lost connection), the fact sources, the
#         statement streams, kestrane-cli, and the remote connections (with
#         their own TLS cluster on the test port + 1).
#   tsan  ThreadSanitizer, in BUILD/tsan: the runs beside the window and
#         kestrane-cli, whose analyses run on a worker thread.
#
# The tests of tests/cli and tests/runs start the kestrane-cli of the same
# build tree, so the sanitized program is the one tested. They need the test
# cluster that scripts/test.sh starts (it runs this script after its own
# tests): KESTRANE_TEST_PGPORT names its port (default 6432), and kx_template
# must exist there. BUILD is KESTRANE_BUILD_DIR (default build/).
set -euo pipefail

readonly PROG=check-sanitizers
readonly REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
readonly BUILD_DIR=${KESTRANE_BUILD_DIR:-$REPO/build}
readonly PORT=${KESTRANE_TEST_PGPORT:-6432}

die() {
    echo "$PROG: $*" >&2
    exit 1
}

kind=${1-}
case $kind in
    asan)
        option=-DKESTRANE_SANITIZE=ON
        dirs=(runs sources statements cli connection)
        ;;
    tsan)
        option=-DKESTRANE_TSAN=ON
        dirs=(runs cli)
        ;;
    *) echo "usage: $PROG asan|tsan" >&2; exit 2 ;;
esac
readonly build=$BUILD_DIR/$kind

# A report ends the process with a status of its own, so a test that expects
# kestrane-cli to exit with 1 or 2 cannot take a report for that. Leaks count.
export ASAN_OPTIONS=halt_on_error=1:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:exitcode=86:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1

template=$(psql -X -h 127.0.0.1 -p "$PORT" -U postgres -d postgres -Atqc \
    "select 1 from pg_database where datname = 'kx_template'" 2>/dev/null) || true
[[ $template == 1 ]] ||
    die "no kx_template on 127.0.0.1:$PORT: run scripts/test.sh, or start its cluster (see README, Development)"

echo "$PROG: building the tests of ${dirs[*]} with $kind in $build"
# No optimisation, as in build/: with the sanitizers, GCC 12 at -O1 reports
# false uninitialised values inside std::regex, which -Werror turns into errors.
cmake -S "$REPO" -B "$build" -G Ninja -DKESTRANE_WERROR=ON -DKESTRANE_GUI=OFF "$option" \
    -DCMAKE_CXX_FLAGS=-g >/dev/null || die "cmake could not configure $build"
targets=()
for dir in "${dirs[@]}"; do
    targets+=("tests/$dir/all")
done
cmake --build "$build" --target "${targets[@]}" -- -j"$(nproc)" || die "the $kind build failed"

rc=0
for dir in "${dirs[@]}"; do
    echo "$PROG: running tests/$dir with $kind"
    KESTRANE_TEST_PGPORT=$PORT ctest --test-dir "$build/tests/$dir" --output-on-failure -j"$(nproc)" \
        --timeout 900 || rc=1
done
((rc == 0)) || die "tests failed under $kind (above)"
echo "$PROG: the tests of ${dirs[*]} passed under $kind"
