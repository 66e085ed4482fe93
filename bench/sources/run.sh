#!/usr/bin/env bash
# Both fact sources side by side on the generated bench and large policy
# databases, then the snapshot source alone on localhost and through the
# latency proxy at a 1 ms round trip.
#
#   bench/sources/run.sh [--no-exact] [BUILD_DIR] [SIZE...]    default sizes: bench large
#
# PGPORT is the server's port (6432), PROXY_PORT the proxy's (PGPORT + 7).
# Needs the test cluster (scripts/pgcluster.sh start) and a build with
# sources_bench and latency_proxy (ninja sources_bench latency_proxy; a
# Release build gives the figures worth reading). Each database is
# kx_bench_<size>, seed 1 with every kind of damage, created when missing;
# drop them with scripts/policydb.sh drop when done, they are big.
# --no-exact skips the exact runs (on the large database they take many
# minutes). Prints figures; asserts nothing.
set -euo pipefail

readonly REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
exact=()
if [[ ${1:-} == --no-exact ]]; then
    exact=(--no-exact)
    shift
fi
build=${1:-$REPO/build}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(bench large)
bench=$build/bench/sources/sources_bench
proxy=$build/bench/sources/latency_proxy
for program in "$bench" "$proxy"; do
    [[ -x $program ]] || { echo "run.sh: $program not built (ninja sources_bench latency_proxy)" >&2; exit 1; }
done
port=${PGPORT:-6432}
proxy_port=${PROXY_PORT:-$((port + 7))}

proxy_pid=
stop_proxy() {
    [[ -z $proxy_pid ]] || kill "$proxy_pid" 2>/dev/null || true
}
trap stop_proxy EXIT

for size in "${sizes[@]}"; do
    name=kx_bench_$size
    if ! psql -h 127.0.0.1 -p "$port" -U postgres -d postgres -Atc \
        "select 1 from pg_database where datname = '$name'" | grep -q 1; then
        "$REPO/scripts/policydb.sh" create "$name" --size "$size" --seed 1 --damage all --port "$port"
    fi
    echo "== $size: both sources on localhost"
    "$bench" -h localhost -p "$port" -d "$name" "${exact[@]}"
    echo
    echo "== $size: the snapshot source, localhost and through a 1 ms round trip (best of 3)"
    "$bench" -h localhost -p "$port" -d "$name" --no-exact --repeat 3
    "$proxy" --listen "$proxy_port" --to "127.0.0.1:$port" --delay-ms 0.5 &
    proxy_pid=$!
    sleep 0.5
    # A proxy that could not listen has ended; figures through another
    # program on that port would be worthless.
    kill -0 "$proxy_pid" 2>/dev/null || { echo "run.sh: latency_proxy did not start (PROXY_PORT=$proxy_port)" >&2; exit 1; }
    "$bench" -h localhost -p "$proxy_port" -d "$name" --no-exact --repeat 3
    stop_proxy
    proxy_pid=
    echo
done
