#!/usr/bin/env bash
# Policy databases on the test cluster (scripts/pgcluster.sh).
#
#   scripts/policydb.sh create DBNAME [--port N] [--seed S]
#                       [--size empty|tiny|demo|bench|large|huge]
#                       [--damage all|none|kind,kind,...] [--if-changed]
#       (Re)creates DBNAME with the schema and the kx functions, generates a
#       consistent policy database of the size asked for (default demo, seed
#       1) and damages it (default none); the damage is listed in kx.damage.
#       --if-changed keeps an existing DBNAME made from the same SQL files
#       with the same options. huge (a million directory objects) is for
#       benchmarks only; generating it takes many minutes.
#   scripts/policydb.sh template [DBNAME] [--port N]
#       Makes DBNAME (default kx_template) hold the schema and the kx
#       functions and nothing else, unless it already does for the current SQL
#       files. Test databases are copied from it.
#   scripts/policydb.sh drop DBNAME [--port N]
#
# The server is reached on 127.0.0.1 as role postgres; the port defaults to
# $KESTRANE_TEST_PGPORT, else 6432.
set -euo pipefail

readonly PROG=policydb
readonly REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
readonly SQL_FILES=("$REPO/db/schema/vxpolicy.sql" "$REPO/tests/sql/kx_functions.sql"
    "$REPO/tests/sql/kx_generate.sql")
PSQL=${PSQL:-$(command -v psql || echo /usr/lib/postgresql/15/bin/psql)}

die() {
    echo "$PROG: $*" >&2
    exit 1
}

usage() {
    sed -n '3,20s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
    exit 2
}

[[ $# -ge 1 ]] || usage
cmd=$1
shift
dbname=
port=${KESTRANE_TEST_PGPORT:-6432}
seed=1
size=demo
damage=none
if_changed=0
while [[ $# -gt 0 ]]; do
    case $1 in
        --port) [[ $# -ge 2 ]] || usage; port=$2; shift 2 ;;
        --seed) [[ $# -ge 2 ]] || usage; seed=$2; shift 2 ;;
        --size) [[ $# -ge 2 ]] || usage; size=$2; shift 2 ;;
        --damage) [[ $# -ge 2 ]] || usage; damage=$2; shift 2 ;;
        --if-changed) if_changed=1; shift ;;
        -*) usage ;;
        *) [[ -z $dbname ]] || usage; dbname=$1; shift ;;
    esac
done
[[ $cmd == template ]] && dbname=${dbname:-kx_template}
[[ -n $dbname ]] || usage
[[ $dbname =~ ^[a-z_][a-z0-9_]*$ ]] || die "database name '$dbname': use lower-case letters, digits and _"
[[ $port =~ ^[0-9]+$ ]] || die "invalid port '$port'"
[[ $seed =~ ^-?[0-9]+$ ]] || die "invalid seed '$seed'"
[[ $size =~ ^(empty|tiny|demo|bench|large|huge)$ ]] || die "unknown size '$size'"
[[ $damage =~ ^[a-z_,]+$ ]] || die "invalid damage list '$damage'"
[[ -x $PSQL ]] || die "psql not found (install postgresql-client-15)"
for file in "${SQL_FILES[@]}"; do
    [[ -r $file ]] || die "missing $file"
done

psql_on() {
    local db=$1
    shift
    PGCONNECT_TIMEOUT=10 PGOPTIONS='-c client_min_messages=warning' "$PSQL" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres -d "$db" "$@"
}

"$PSQL" -X -h 127.0.0.1 -p "$port" -U postgres -d postgres -Atqc 'select 1' >/dev/null 2>&1 ||
    die "no server accepts role postgres on 127.0.0.1:$port (scripts/pgcluster.sh start --port $port)"

# The SQL files a database was made from: the md5 of their text, one after
# the other (tests/support/TestDb.cpp computes the same).
fingerprint() {
    cat "${SQL_FILES[@]}" | md5sum | cut -d ' ' -f 1
}

database_comment() {
    psql_on postgres -Atc "select shobj_description(oid, 'pg_database') from pg_database where datname = '$1'"
}

recreate() {
    psql_on postgres -c "drop database if exists $1 with (force)" -c "create database $1"
    for file in "${SQL_FILES[@]}"; do
        psql_on "$1" -f "$file" || die "loading $(basename "$file") into $1 failed"
    done
}

case $cmd in
    drop)
        psql_on postgres -c "drop database if exists $dbname with (force)"
        ;;
    template)
        stamp="kx $(fingerprint)"
        # One rebuild at a time; test runs copy the template under a shared
        # lock on the same key (tests/support/TestDb.cpp).
        if [[ $(database_comment "$dbname") != "$stamp" ]]; then
            psql_on postgres <<EOF
select pg_advisory_lock(hashtext('kx_template')) as locked \gset
select count(*) > 0 as up_to_date from pg_database
    where datname = '$dbname' and shobj_description(oid, 'pg_database') = '$stamp' \gset
\if :up_to_date
\else
drop database if exists $dbname with (force);
create database $dbname;
\c $dbname
\i ${SQL_FILES[0]}
\i ${SQL_FILES[1]}
\i ${SQL_FILES[2]}
\c postgres
comment on database $dbname is '$stamp';
\endif
EOF
            echo "$PROG: $dbname holds the schema and the kx functions"
        else
            echo "$PROG: $dbname is up to date"
        fi
        ;;
    create)
        stamp="kx $(fingerprint) size=$size seed=$seed damage=$damage"
        if ((if_changed)) && [[ $(database_comment "$dbname") == "$stamp" ]]; then
            echo "$PROG: $dbname is up to date ($size, seed $seed, damage $damage)"
            exit 0
        fi
        started=$(date +%s%N)
        recreate "$dbname"
        if [[ $size != empty ]]; then
            case $damage in
                none) inflict= ;;
                all) inflict="select kx.inflict_all();" ;;
                *) inflict=$(tr ',' '\n' <<<"$damage" | sed "/^$/d; s/.*/select kx.inflict('&');/") ;;
            esac
            psql_on "$dbname" -1 -c "select kx.generate($seed, '$size');" ${inflict:+-c "$inflict"} >/dev/null ||
                die "generating $dbname failed"
            psql_on "$dbname" -c 'vacuum analyze'
        fi
        psql_on postgres -c "comment on database $dbname is '$stamp'"
        summary=$(psql_on "$dbname" -Atc "select (select count(*) from \"VersionedObjects\") || ' objects, '
            || (select count(*) from \"References\") || ' references, '
            || (select count(*) from kx.damage) || ' damaged places'")
        elapsed_ms=$((($(date +%s%N) - started) / 1000000))
        printf '%s: %s (%s, seed %s, damage %s): %s, %d.%01d s\n' "$PROG" "$dbname" "$size" "$seed" "$damage" \
            "$summary" $((elapsed_ms / 1000)) $((elapsed_ms % 1000 / 100))
        ;;
    *) usage ;;
esac
