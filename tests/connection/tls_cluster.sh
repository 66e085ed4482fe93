#!/usr/bin/env bash
# The TLS test cluster of tests/connection, started and stopped around its
# tests (ctest fixture tls_cluster).
#
#   tls_cluster.sh start|stop DIR
#
# start makes, in DIR (emptied first), a certificate authority "ca.crt", a
# server certificate it signs for the address 127.0.0.1 only, and a second
# authority "other-ca.crt" that signed nothing; then starts a cluster with
# that certificate through scripts/pgcluster.sh on port
# $KESTRANE_TEST_PGPORT + 1 (default 6433) with its data in DIR/data, and
# creates an empty database "vxpolicy" there. stop stops the cluster and
# removes DIR.
set -euo pipefail

readonly REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
readonly PORT=$((${KESTRANE_TEST_PGPORT:-6432} + 1))

[[ $# -eq 2 ]] || { echo "usage: tls_cluster.sh start|stop DIR" >&2; exit 2; }
cmd=$1
dir=$2

# make_key NAME: a new P-256 key in NAME.key.
make_key() {
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null
}

make_certificates() {
    local certs=$dir/certs
    mkdir -p "$certs"
    (
        cd "$certs"
        make_key ca
        openssl req -x509 -new -key ca.key -days 2 -subj "/CN=Kestrane Test CA" -out ca.crt
        make_key other-ca
        openssl req -x509 -new -key other-ca.key -days 2 -subj "/CN=Kestrane Other CA" -out other-ca.crt
        make_key server
        openssl req -new -key server.key -subj "/O=Kestrane Tests/CN=127.0.0.1" -out server.csr
        printf 'subjectAltName = IP:127.0.0.1\nbasicConstraints = CA:FALSE\n' >server.ext
        openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
            -extfile server.ext -out server.crt 2>/dev/null
    )
}

case $cmd in
    start)
        "$REPO/scripts/pgcluster.sh" stop --port "$PORT" --datadir "$dir/data" >/dev/null 2>&1 || true
        rm -rf "$dir"
        mkdir -p "$dir"
        make_certificates
        "$REPO/scripts/pgcluster.sh" start --port "$PORT" --datadir "$dir/data" --ssl "$dir/certs"
        psql -X -q -h 127.0.0.1 -p "$PORT" -U postgres -d postgres -c 'create database vxpolicy'
        ;;
    stop)
        "$REPO/scripts/pgcluster.sh" stop --port "$PORT" --datadir "$dir/data"
        rm -rf "$dir"
        ;;
    *)
        echo "usage: tls_cluster.sh start|stop DIR" >&2
        exit 2
        ;;
esac
