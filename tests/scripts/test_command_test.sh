#!/usr/bin/env bash
# The test command facing a port held by a PostgreSQL server it did not start
# (a throwaway cluster in a data directory of its own, standing in for the
# live policy service): it must stop at once with one line on stderr, before
# it builds or changes anything, and leave that server's "vxpolicy" as it was.
#
#   test_command_test.sh REPO WORKDIR
set -euo pipefail

readonly REPO=$1
readonly WORK=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

port_in_use() {
    timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null
}

port=
for candidate in $(seq 6600 6699); do
    if ! port_in_use "$candidate"; then
        port=$candidate
        break
    fi
done
[[ -n $port ]] || fail "no free port in 6600-6699 for the throwaway server"

rm -rf "$WORK"
mkdir -p "$WORK"
datadir=$WORK/foreign/$port
cleanup() {
    "$REPO/scripts/pgcluster.sh" stop --port "$port" --datadir "$datadir" >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT

"$REPO/scripts/pgcluster.sh" start --port "$port" --datadir "$datadir" >/dev/null
psql=(psql -X -h 127.0.0.1 -p "$port" -U postgres -v ON_ERROR_STOP=1 -Atq)
"${psql[@]}" -d postgres -c "create database vxpolicy"
"${psql[@]}" -d vxpolicy -c "create table live_policy (id integer); insert into live_policy values (1), (2)"
databases() {
    "${psql[@]}" -d postgres -c "select string_agg(datname, ',' order by datname) from pg_database"
}
before=$(databases)

rc=0
env -u KESTRANE_TEST_DISPOSABLE_SERVER KESTRANE_TEST_PGPORT="$port" KESTRANE_BUILD_DIR="$WORK/build" \
    timeout 120 "$REPO/scripts/test.sh" >"$WORK/out" 2>"$WORK/err" || rc=$?

err=$(cat "$WORK/err")
[[ $rc == 1 ]] || fail "exit status $rc, expected 1; stderr: $err"
[[ ! -s $WORK/out ]] || fail "printed on stdout: $(cat "$WORK/out")"
[[ $(wc -l <"$WORK/err") == 1 ]] || fail "stderr is not one line: $err"
[[ $err == "test: 127.0.0.1:$port is held by a server this command did not start"* ]] ||
    fail "unexpected message: $err"
[[ $err == *"KESTRANE_TEST_PGPORT"* ]] || fail "the message does not say how to choose a port: $err"
[[ ! -e $WORK/build/CMakeCache.txt ]] || fail "it configured a build before refusing"
[[ $(databases) == "$before" ]] || fail "databases changed: $before -> $(databases)"
[[ $("${psql[@]}" -d vxpolicy -c "select count(*) from live_policy") == 2 ]] || fail "vxpolicy changed"
echo "the test command refused 127.0.0.1:$port and left its server alone"
