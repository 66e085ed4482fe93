#!/usr/bin/env bash
# Installs the save/restore tool and the machine-wide setting that tells
# Kestrane where the product is installed, so Database backup and Database
# restore work on this machine.
#
#   scripts/install-dalvane.sh BUILDDIR [INSTALLDIR]
#
# Copies BUILDDIR/tools/dalvane/Dalvane to INSTALLDIR/bin/Dalvane (INSTALLDIR
# defaults to /opt/vantorix) and sets InstallPath=INSTALLDIR in the system-wide
# settings file of organisation "Vantorix": Vantorix.conf in the first folder
# of $XDG_CONFIG_DIRS, /etc/xdg when that is unset. Other keys of that file are
# kept. Prints the two paths; a failure prints one line on stderr and exits 1.
set -euo pipefail

readonly PROG=install-dalvane

die() {
    echo "$PROG: $*" >&2
    exit 1
}

[[ $# -ge 1 && $# -le 2 ]] || { echo "usage: $PROG BUILDDIR [INSTALLDIR]" >&2; exit 2; }
builddir=$1
installdir=${2:-/opt/vantorix}

tool=$builddir/tools/dalvane/Dalvane
[[ -x $tool ]] || die "$tool not found (build the Dalvane target first)"

[[ $installdir == /* ]] || installdir=$PWD/$installdir
installdir=${installdir%/}
# The settings file holds the path as a plain value; keep it to characters that
# need no quoting there.
[[ $installdir =~ ^/[A-Za-z0-9._+/-]*$ ]] ||
    die "installation directory '$installdir' may contain only letters, digits and . _ + - /"

install -D -m 0755 "$tool" "$installdir/bin/Dalvane" || die "cannot install the tool into $installdir/bin"

# The folder where the window's settings library looks first for system-wide
# settings.
confdir=${XDG_CONFIG_DIRS:-/etc/xdg}
confdir=${confdir%%:*}
[[ -n $confdir ]] || confdir=/etc/xdg
conf=$confdir/Vantorix.conf
mkdir -p "$confdir" || die "cannot create $confdir"

# Replace InstallPath in the [General] section, or add it there.
tmp=$(mktemp "$confdir/.Vantorix.conf.XXXXXX") || die "cannot write in $confdir"
trap 'rm -f "$tmp"' EXIT
existing=/dev/null
[[ -f $conf ]] && existing=$conf
awk -v value="$installdir" '
    function flush() { if (!done) { print "InstallPath=" value; done = 1 } }
    /^\[/ {
        if (section == "General") flush()
        section = substr($0, 2, length($0) - 2)
        print
        next
    }
    section == "General" && /^[ \t]*InstallPath[ \t]*=/ { flush(); next }
    { print }
    END {
        if (!done) {
            if (section != "General" || NR == 0) { if (NR > 0) print ""; print "[General]" }
            print "InstallPath=" value
        }
    }
' section=General "$existing" >"$tmp" || die "cannot write $tmp"
chmod 0644 "$tmp"
mv -f "$tmp" "$conf" || die "cannot write $conf"
trap - EXIT

echo "$PROG: installed $installdir/bin/Dalvane"
echo "$PROG: set InstallPath=$installdir in $conf"
