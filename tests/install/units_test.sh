#!/usr/bin/env bash
# The health check's systemd units as this build configured them pass
# `systemd-analyze verify` without a word: an unknown key or a bad value is
# only a warning there, so any output fails the test too. The service's
# program is pointed at this build's kestrane-cli, as verify wants it to exist.
#
#   units_test.sh BUILD_DIR KESTRANE_CLI
set -euo pipefail

build=$1
cli=$2
command -v systemd-analyze >/dev/null || {
    echo "FAIL: systemd-analyze is missing (Debian package systemd; scripts/test.sh installs it)" >&2
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
installed=$(sed -n 's/^ExecStart=\([^ ]*\) .*/\1/p' "$build/packaging/kestrane-check.service")
[[ -n $installed ]] || {
    echo "FAIL: kestrane-check.service has no ExecStart" >&2
    exit 1
}
sed "s#^ExecStart=$installed #ExecStart=$cli #" "$build/packaging/kestrane-check.service" >"$work/kestrane-check.service"
cp "$(dirname "${BASH_SOURCE[0]}")/../../packaging/systemd/kestrane-check.timer" "$work/"
if ! output=$(systemd-analyze verify --man=no "$work/kestrane-check.service" "$work/kestrane-check.timer" 2>&1); then
    echo "FAIL: systemd-analyze verify: $output" >&2
    exit 1
fi
if [[ -n $output ]]; then
    echo "FAIL: systemd-analyze verify warned: $output" >&2
    exit 1
fi
grep -q '^ExecStart=.* check ' "$work/kestrane-check.service" || {
    echo "FAIL: the service does not run check" >&2
    exit 1
}
# The password comes from the password file, never from the unit.
if grep -v '^#' "$work/kestrane-check.service" | grep -qi 'PGPASSWORD'; then
    echo "FAIL: the service names a password" >&2
    exit 1
fi
echo "all checks passed"
