#!/usr/bin/env bash
# The Debian package of this build: cpack -G DEB packages what the build
# produced into a temporary folder; then its control fields (dpkg-deb -I), its
# files (dpkg-deb -c) and, simulated, its installation with apt are checked.
#
#   tests/install/package_test.sh BUILDDIR
#
# Every failed check prints one FAIL line; the exit status is 1 when one did.
set -uo pipefail

# shellcheck source=SCRIPTDIR/layout.sh
source "$(dirname "${BASH_SOURCE[0]}")/layout.sh"

[[ $# -eq 1 ]] || { echo "usage: package_test.sh BUILDDIR" >&2; exit 2; }
readonly BUILD=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-package-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB failed"
    finish
fi
arch=$(dpkg --print-architecture)
deb=$work/kestrane_${KESTRANE_VERSION}_$arch.deb
if [[ ! -f $deb ]]; then
    fail "cpack made no $(basename "$deb"): $(cd "$work" && echo *.deb)"
    finish
fi

# ---- Control fields ----

info=$(dpkg-deb -I "$deb") || fail "dpkg-deb -I cannot read the package"
field() { dpkg-deb -f "$deb" "$1"; }
for expected in "Package=kestrane" "Version=$KESTRANE_VERSION" "Architecture=$arch" "Section=database"; do
    name=${expected%%=*}
    [[ $(field "$name") == "${expected#*=}" ]] || fail "$name is '$(field "$name")', expected '${expected#*=}'"
done
for name in Maintainer Description Installed-Size; do
    grep -q "^ $name: ." <<<"$info" || fail "dpkg-deb -I shows no $name"
done

# Depends: the libraries the programs link (from dpkg-shlibdeps), the SVG
# plugins of the window's icons, SQLite for the run history, and the
# PostgreSQL client programs that Dalvane runs. Each is one entry of the list; versions are not compared,
# except in the PostgreSQL alternative, which is compared whole.
required=(libc6 libstdc++6 libpq5 libsqlite3-0 "postgresql-client-15 | postgresql-client (>= 15)")
((KESTRANE_GUI)) && required+=(libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6)
entries=()
IFS=',' read -ra raw <<<"$(field Depends)"
for entry in "${raw[@]}"; do
    entry=${entry# }
    [[ $entry == *"|"* ]] || entry=${entry%% (*}
    entries+=("$entry")
done
for dependency in "${required[@]}"; do
    printf '%s\n' "${entries[@]}" | grep -qxF -- "$dependency" ||
        fail "Depends lacks '$dependency': $(field Depends)"
done

# ---- Files: the installed layout below /usr, owned by root, stripped ----

listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c cannot list the package"
files=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' <<<"$listing" | LC_ALL=C sort)
expected=$(installed_files | sed 's|^|usr/|')
[[ $files == "$expected" ]] ||
    fail "the package's files differ from the layout (< expected, > packaged):
$(diff <(echo "$expected") <(echo "$files") | grep '^[<>]')"
while read -r mode owner _ _ _ path; do
    path=${path#./}
    [[ $owner == root/root ]] || fail "$path is owned by $owner"
    if [[ $mode == d* ]]; then
        expected_mode=drwxr-xr-x
    elif installed_programs | sed 's|^|usr/|' | grep -qxF "$path"; then
        expected_mode=-rwxr-xr-x
    else
        expected_mode=-rw-r--r--
    fi
    [[ $mode == "$expected_mode" ]] || fail "$path has mode $mode, expected $expected_mode"
done <<<"$listing"

dpkg-deb -x "$deb" "$work/unpacked" || fail "dpkg-deb -x cannot unpack the package"
for program in $(installed_programs); do
    file=$work/unpacked/usr/$program
    [[ $(head -c 4 "$file" 2>/dev/null) == $'\x7fELF' ]] || continue
    if readelf -S "$file" | grep -q '\.symtab'; then
        fail "usr/$program is not stripped"
    fi
done

# ---- apt would install it: the dependencies resolve (simulated, nothing changes) ----

out=$(apt-get -s -o Debug::NoLocking=1 install "$deb" 2>&1)
rc=$?
[[ $rc == 0 ]] && grep -q '^Inst kestrane ' <<<"$out" ||
    fail "apt-get -s install $(basename "$deb") does not resolve: $out"

finish
