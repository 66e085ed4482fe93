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
# An installed Kestrane needs no copy: `kestrane-setup` points the setting at
# the tool installed with it.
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
echo "$PROG: installed $installdir/bin/Dalvane"

# The setting, written by the build's kestrane-setup (packaging/kestrane-setup.in),
# the command an installed Kestrane ships for the same job. This copy replaces
# whatever InstallPath was set.
"$builddir/packaging/kestrane-setup" --install-path "$installdir" --force ||
    die "cannot set InstallPath (see $builddir/packaging/kestrane-setup --help)"
