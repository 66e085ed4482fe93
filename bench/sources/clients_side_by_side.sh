#!/usr/bin/env bash
# The Clients analysis through kestrane-cli (both output formats that matter:
# tab-separated and JSON, expert mode, the snapshot source) side by side with
# the set-based statement of clients_set_based.sql alone, in one run: wall
# time and peak memory of each (GNU time), and the figures per client row.
#
#   bench/sources/clients_side_by_side.sh [--cli [LABEL=]PATH]... [--repeat N] DBNAME...
#
# --cli names a kestrane-cli to time (default build/cli/kestrane-cli); given
# more than once, each is timed in turn in the same run (an older build
# beside the current one). --repeat N keeps the best of N runs of each.
#
# PGPORT is the server's port (6432). The databases are made with
# scripts/policydb.sh create kx_bench_<size> --size <size> --seed 1 --damage all
# (bench/sources/run.sh makes them too). Prints figures; asserts nothing.
set -euo pipefail

readonly REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
clis=()
repeat=1
while [[ $# -gt 0 ]]; do
    case $1 in
        --cli) clis+=("$2"); shift 2 ;;
        --repeat) repeat=$2; shift 2 ;;
        *) break ;;
    esac
done
[[ $# -gt 0 ]] || { sed -n '7p' "${BASH_SOURCE[0]}" >&2; exit 2; }
[[ ${#clis[@]} -gt 0 ]] || clis=("$REPO/build/cli/kestrane-cli")
[[ -x /usr/bin/time ]] || { echo "clients_side_by_side.sh: needs GNU time (apt-get install time)" >&2; exit 1; }
port=${PGPORT:-6432}
psql=${PSQL:-$(command -v psql || echo /usr/lib/postgresql/15/bin/psql)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a program `repeat` times with its output in $work/out; prints the best
# wall time in seconds and the peak resident memory of that run in KiB.
timed() {
    local best_s= best_kib= i s kib
    for ((i = 0; i < repeat; i++)); do
        (cd "$work" && /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>/dev/null) || true
        read -r s kib < <(tail -1 "$work/time")
        if [[ -z $best_s ]] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then
            best_s=$s
            best_kib=$kib
        fi
    done
    echo "$best_s $best_kib"
}

printf '%-18s %-28s %9s %10s %10s %12s\n' database run seconds 'peak MiB' rows 'bytes/row'
for db in "$@"; do
    read -r s kib < <(timed "$psql" -X -q -At -h 127.0.0.1 -p "$port" -U postgres -d "$db" \
        -f "$REPO/bench/sources/clients_set_based.sql")
    rows=$(wc -l <"$work/out")
    printf '%-18s %-28s %9.2f %10.1f %10d %12s\n' "$db" "set-based statement (psql)" "$s" \
        "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')" "$rows" -
    for entry in "${clis[@]}"; do
        label=
        cli=$entry
        if [[ $entry == *=* ]]; then
            label="${entry%%=*} "
            cli=${entry#*=}
        fi
        for format in tsv json; do
            read -r s kib < <(timed "$cli" -h 127.0.0.1 -p "$port" -d "$db" --expert --format "$format" clients)
            # The rows of the list: the lines after the titles line.
            [[ $format == tsv ]] && rows=$(($(wc -l <"$work/out") - 1))
            printf '%-18s %-28s %9.2f %10.1f %10d %12.0f\n' "$db" "${label}cli clients ($format)" "$s" \
                "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')" "$rows" \
                "$(awk -v k="$kib" -v r="$rows" 'BEGIN { print (r > 0 ? k * 1024 / r : 0) }')"
        done
    done
done
