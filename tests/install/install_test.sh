#!/usr/bin/env bash
# The installed tree: `cmake --install` of this build into a DESTDIR under the
# prefix /usr, checked as an administrator's host uses it.
#
#   tests/install/install_test.sh BUILDDIR [PROBE]
#
# PROBE prints the InstallPath the window reads (install_path_probe, built with
# the window). The database checks need the test cluster on
# 127.0.0.1:$KESTRANE_TEST_PGPORT (default 6432) with kx_template, as
# scripts/test.sh prepares it. Every failed check prints one FAIL line; the
# exit status is 1 when one did.
set -uo pipefail

# shellcheck source=SCRIPTDIR/layout.sh
source "$(dirname "${BASH_SOURCE[0]}")/layout.sh"

[[ $# -ge 1 && $# -le 2 ]] || { echo "usage: install_test.sh BUILDDIR [PROBE]" >&2; exit 2; }
readonly BUILD=$1
readonly PROBE=${2:-}
readonly PORT=${KESTRANE_TEST_PGPORT:-6432}
# Named like the test databases, so scripts/test.sh drops it when this run died.
readonly DB=kxt_$$_1
readonly CLEAN_PATH=/usr/bin:/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-install-XXXXXX") || exit 1
readonly ROOT=$work/root
readonly USR=$ROOT/usr

psql_on() {
    local db=$1
    shift
    PGCONNECT_TIMEOUT=10 psql -X -q -At -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PORT" -U postgres -d "$db" "$@"
}

cleanup() {
    psql_on postgres -c "drop database if exists $DB with (force)" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

if ! DESTDIR=$ROOT cmake --install "$BUILD" --prefix /usr >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install failed"
    finish
fi

# ---- The files, where GNUInstallDirs and the InstallPath setting put them ----

actual=$(cd "$ROOT" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
expected=$(installed_files | sed 's|^|usr/|')
[[ $actual == "$expected" ]] ||
    fail "the installed files differ from the layout (< expected, > installed):
$(diff <(echo "$expected") <(echo "$actual") | grep '^[<>]')"
while read -r file; do
    [[ -e $USR/$file ]] || continue
    mode=$(stat -c %a "$USR/$file")
    if installed_programs | grep -qxF "$file"; then
        [[ $mode == 755 ]] || fail "$file has mode $mode, not 755"
    else
        [[ $mode == 644 ]] || fail "$file has mode $mode, not 644"
    fi
done < <(installed_files)

# ---- --version, without a display and without the build's environment ----

versioned=(bin/kestrane-cli sbin/kestrane-setup)
((KESTRANE_GUI)) && versioned+=(bin/kestrane)
for program in "${versioned[@]}"; do
    name=${program##*/}
    out=$(env -i PATH=$CLEAN_PATH "$USR/$program" --version 2>&1)
    rc=$?
    [[ $rc == 0 && $out == "$name $KESTRANE_VERSION" ]] ||
        fail "$name --version: status $rc, printed '$out', expected '$name $KESTRANE_VERSION'"
done

# ---- Every library the installed programs link is found ----

for program in bin/kestrane-cli bin/kestrane libexec/kestrane/bin/Dalvane; do
    [[ -f $USR/$program ]] || continue
    missing=$(env -i PATH=$CLEAN_PATH ldd "$USR/$program" 2>&1 | grep 'not found')
    [[ -z $missing ]] || fail "$program: libraries not found: $missing"
done

# ---- Desktop entry, icons, metainfo ----

if ((KESTRANE_GUI)); then
    desktop=$USR/share/applications/$KESTRANE_APP_ID.desktop
    out=$(desktop-file-validate "$desktop" 2>&1) && [[ -z $out ]] ||
        fail "desktop-file-validate rejects the desktop entry: $out"
    entry() { sed -n "s/^$1=//p" "$desktop"; }
    for key in Name GenericName Comment; do
        [[ -n $(entry "$key") ]] || fail "the desktop entry has no $key"
    done
    [[ $(entry Categories) == "Development;Database;Qt;" ]] ||
        fail "desktop entry Categories=$(entry Categories), expected Development;Database;Qt;"
    [[ $(entry Terminal) == false ]] || fail "desktop entry Terminal=$(entry Terminal), expected false"
    exec_program=$(entry Exec)
    exec_program=${exec_program%% *}
    [[ -x $USR/bin/$exec_program ]] || fail "desktop entry Exec=$exec_program is no installed program"
    icon=$(entry Icon)
    for file in "scalable/apps/$icon.svg" "48x48/apps/$icon.png"; do
        [[ -f $USR/share/icons/hicolor/$file ]] || fail "desktop entry Icon=$icon: no hicolor/$file"
    done
    png=$USR/share/icons/hicolor/48x48/apps/$icon.png
    if [[ -f $png ]]; then
        # The PNG signature, then the IHDR chunk with width and height.
        header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
        [[ $header == 89504e470d0a1a0a0000000d49484452000000300000003* ]] ||
            fail "$icon.png is no 48x48 PNG (header $header)"
    fi

    out=$(appstreamcli validate-tree --no-net "$USR" 2>&1) ||
        fail "appstreamcli validate-tree rejects the metainfo or its desktop entry: $out"
    grep -q "<release version=\"$KESTRANE_VERSION\"" "$USR/share/metainfo/$KESTRANE_APP_ID.metainfo.xml" ||
        fail "the metainfo has no release $KESTRANE_VERSION"
fi

# ---- The manual page: renders without a warning, and names what --help names ----

page=$USR/share/man/man1/kestrane-cli.1.gz
manual=$(LC_ALL=C MANWIDTH=250 man --warnings -l "$page" 2>"$work/man.err")
[[ $? == 0 && ! -s $work/man.err ]] ||
    fail "man -l $page: $(cat "$work/man.err")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS "OUTPUT FORMAT" "EXIT STATUS" ENVIRONMENT EXAMPLES; do
    grep -qx "$section" <<<"$manual" || fail "the manual page has no section $section"
done
grep -q "Kestrane $KESTRANE_VERSION" <<<"$manual" || fail "the manual page does not name version $KESTRANE_VERSION"
# What the usage text names is described: each option before its command list
# as an item of OPTIONS, each command as an item of COMMANDS that names the
# command's own options.
usage=$(env -i PATH=$CLEAN_PATH "$USR/bin/kestrane-cli" --help)
section() { sed -n "/^$1\$/,/^[A-Z]/p" <<<"$manual"; }
# The section is read whole first: grep -q leaves at its first match, and sed
# writing the rest of a section longer than its buffer into the closed pipe
# would fail the pipeline.
options_section=$(section OPTIONS)
for option in $(sed '/^Commands:/,$d' <<<"$usage" | grep -oE -- '--[a-z][a-z-]*' | sort -u) --help --version; do
    grep -qE -- "^ {7}(-[a-zA-Z], )?$option( |$)" <<<"$options_section" ||
        fail "the manual page does not describe the option $option"
done
while read -r command options; do
    item=$(section COMMANDS | grep -E -- "^ {7}$command( |$)")
    if [[ -z $item ]]; then
        fail "the manual page does not describe the command $command"
        continue
    fi
    for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$options"); do
        grep -qE -- "(^|[ [])$option( |]|$)" <<<"$item" ||
            fail "the manual page's command $command does not name $option"
    done
done < <(sed -n '/^Commands:/,/^$/s/^  \([a-z]\)/\1/p' <<<"$usage")

# ---- kestrane-setup writes the InstallPath setting that the window reads ----

readonly TOOLDIR=$USR/libexec/kestrane
readonly PRODUCT=$work/product # another installation with its own tool
readonly NOTOOL=$work/notool   # a directory without the tool
mkdir -p "$PRODUCT/bin" "$NOTOOL/bin" "$work/with blank/bin"
cp "$TOOLDIR/bin/Dalvane" "$PRODUCT/bin/Dalvane"
cp "$TOOLDIR/bin/Dalvane" "$work/with blank/bin/Dalvane"

# The InstallPath the window reads from the settings folder $1.
read_setting() {
    if [[ -n $PROBE ]]; then
        XDG_CONFIG_DIRS=$1 "$PROBE"
    else
        XDG_CONFIG_DIRS=$1 "$USR/sbin/kestrane-setup" --show 2>/dev/null | sed 's/^.*: InstallPath=//'
    fi
}

# setup_case NAME BEFORE STATUS SETTING AFTER [ARGS...]: with Vantorix.conf
# holding BEFORE, kestrane-setup ARGS ends with STATUS, the window then reads
# SETTING, and the file holds AFTER. BEFORE and AFTER are printf formats, or -
# for no file; AFTER = is BEFORE unchanged.
n=0
setup_case() {
    local name=$1 before=$2 status=$3 setting=$4 after=$5
    shift 5
    local xdg=$work/xdg$((++n))
    mkdir -p "$xdg"
    # shellcheck disable=SC2059
    [[ $before == - ]] || printf "$before" >"$xdg/Vantorix.conf"
    local out rc seen
    out=$(XDG_CONFIG_DIRS=$xdg env PATH=$CLEAN_PATH "$USR/sbin/kestrane-setup" "$@" 2>&1)
    rc=$?
    [[ $rc == "$status" ]] || fail "kestrane-setup, $name: status $rc, expected $status: $out"
    seen=$(read_setting "$xdg")
    [[ $seen == "$setting" ]] || fail "kestrane-setup, $name: the window reads '$seen', expected '$setting'"
    [[ $after == = ]] && after=$before
    if [[ $after == - ]]; then
        [[ ! -e $xdg/Vantorix.conf ]] || fail "kestrane-setup, $name: wrote $(cat "$xdg/Vantorix.conf")"
    else
        # shellcheck disable=SC2059
        cmp -s <(printf "$after") "$xdg/Vantorix.conf" ||
            fail "kestrane-setup, $name: the file holds
$(cat "$xdg/Vantorix.conf" 2>&1)
expected
$(printf "$after")"
    fi
}

readonly OTHERS='[Paths]\nData=/srv/data\n'
setup_case "a host without the setting" - 0 "$TOOLDIR" "[General]\nInstallPath=$TOOLDIR\n"
setup_case "other keys and sections are kept" "[General]\nLanguage=en\n\n$OTHERS" 0 "$TOOLDIR" \
    "[General]\nInstallPath=$TOOLDIR\nLanguage=en\n\n$OTHERS"
setup_case "keys above the first section" "Language=en\n$OTHERS" 0 "$TOOLDIR" \
    "Language=en\n$OTHERS\n[General]\nInstallPath=$TOOLDIR\n"
setup_case "the product's own setting is kept" "[General]\nInstallPath=$PRODUCT\n" 1 "$PRODUCT" =
setup_case "--force replaces it in place" "${OTHERS}[General]\nLanguage=en\nInstallPath=$PRODUCT\n" 0 "$TOOLDIR" \
    "${OTHERS}[General]\nInstallPath=$TOOLDIR\nLanguage=en\n" --force
setup_case "--force, set above the first section" "InstallPath=$PRODUCT\n$OTHERS" 0 "$TOOLDIR" \
    "$OTHERS\n[General]\nInstallPath=$TOOLDIR\n" --force
setup_case "already set" "[General]\nInstallPath=$TOOLDIR\n" 0 "$TOOLDIR" =
setup_case "another directory" - 0 "$PRODUCT" "[General]\nInstallPath=$PRODUCT\n" --install-path "$PRODUCT"
setup_case "a directory without the tool" - 1 "" - --install-path "$NOTOOL"
setup_case "a path with a blank" - 1 "" - --install-path "$work/with blank"
setup_case "bad usage" - 2 "" - --frobnicate

# ---- The installed kestrane-cli and Dalvane on a database ----

cli() {
    (cd "$work" && env -i PATH=$CLEAN_PATH "$USR/bin/kestrane-cli" -h localhost -p "$PORT" -d "$DB" "$@")
}

if ! psql_on postgres -c "select pg_advisory_lock_shared(hashtext('kx_template'))" \
    -c "create database $DB template kx_template" \
    -c "select pg_advisory_unlock_shared(hashtext('kx_template'))" >/dev/null ||
    ! psql_on "$DB" -c "select kx.generate(1, 'tiny')" >/dev/null; then
    fail "could not create the database $DB from kx_template on 127.0.0.1:$PORT (scripts/test.sh prepares it)"
    finish
fi

# A consistent database: every analysis finds nothing missing.
for command in clients categories-protocols filters internal-errors; do
    out=$(cli --errors-only "$command" 2>&1)
    rc=$?
    [[ $rc == 0 && $(wc -l <<<"$out") == 1 ]] ||
        fail "kestrane-cli --errors-only $command on a consistent database: status $rc: $out"
done

# Without references the clients miss theirs; the repair script puts them back.
psql_on "$DB" -c 'delete from "References"' >/dev/null
out=$(cli --script "$work/fix.sql" clients 2>&1)
rc=$?
[[ $rc == 1 ]] && grep -q $'^Error\t' <<<"$out" ||
    fail "kestrane-cli clients without references: status $rc, expected 1 with Error rows: $out"
grep -q '^insert into "References"' "$work/fix.sql" || fail "kestrane-cli --script wrote no insert statements"
out=$(cli repair "$work/fix.sql" 2>&1) || fail "kestrane-cli repair: $out"
out=$(cli --errors-only clients 2>&1)
rc=$?
[[ $rc == 0 && $(wc -l <<<"$out") == 1 ]] || fail "kestrane-cli clients after the repair: status $rc: $out"

# The installed save/restore tool finds pg_dump and saves the database.
# The tool ignores the client library's settings: the options name the database.
out=$(env -i PATH=$CLEAN_PATH "$TOOLDIR/bin/Dalvane" --host 127.0.0.1 --port "$PORT" --username postgres \
    --dbname "$DB" --save "$work/saved.dump" 2>&1)
rc=$?
[[ $rc == 0 && $(head -c 5 "$work/saved.dump" 2>/dev/null) == PGDMP ]] ||
    fail "the installed Dalvane --save: status $rc: $out"

finish
