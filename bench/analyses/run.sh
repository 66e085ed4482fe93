#!/usr/bin/env bash
# Runs the analyses benchmark on the generated "bench" and "large" policy
# databases, creating them first when they do not exist yet.
#
#   bench/analyses/run.sh [BUILD_DIR] [SIZE...]       default sizes: bench large
#
# Needs the test cluster (scripts/pgcluster.sh start). Each database is named
# kx_bench_<size>, seed 1 with every kind of damage, so the repair walks run
# too; a fresh one takes a few minutes to generate.
set -euo pipefail

readonly REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$REPO/build}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(bench large)
bench=$build/bench/analyses/analyses_bench
[[ -x $bench ]] || { echo "run.sh: $bench not built (ninja analyses_bench)" >&2; exit 1; }
export PGHOST=${PGHOST:-localhost} PGPORT=${PGPORT:-6432} PGUSER=${PGUSER:-postgres}

for size in "${sizes[@]}"; do
    name=kx_bench_$size
    if ! psql -d postgres -Atc "select 1 from pg_database where datname = '$name'" | grep -q 1; then
        "$REPO/scripts/policydb.sh" create "$name" --size "$size" --seed 1 --damage all
    fi
    for analysis in clients categories-protocols; do
        # On the large database the Category/Protocol stream takes more than
        # ten minutes: it runs once, and a tenth of it is replayed.
        sample=()
        [[ $size == large && $analysis == categories-protocols ]] && sample=(--sample 10)
        "$bench" -d "$name" "${sample[@]}" "$analysis"
        echo
    done
done
