# shellcheck shell=bash
# The installation as install_test.sh and package_test.sh expect it; source it.
#
# Environment (set by ctest, tests/install/CMakeLists.txt): KESTRANE_VERSION,
# KESTRANE_APP_ID, and KESTRANE_GUI (1 when the window is built).

: "${KESTRANE_VERSION:?}" "${KESTRANE_APP_ID:?}" "${KESTRANE_GUI:?}"

# Every file below the prefix, sorted: the programs in bin/, kestrane-setup in
# sbin/, the save/restore tool in libexec/kestrane/bin/ (kestrane-setup points
# InstallPath at libexec/kestrane), the manual page, the health check's
# systemd units, configuration template and JSON schema, and with the window its
# help file, desktop entry, metainfo and icons.
installed_files() {
    {
        echo bin/kestrane-cli
        echo sbin/kestrane-setup
        echo libexec/kestrane/bin/Dalvane
        echo share/man/man1/kestrane-cli.1.gz
        echo lib/systemd/system/kestrane-check.service
        echo lib/systemd/system/kestrane-check.timer
        echo share/kestrane/check.conf
        echo share/kestrane/check-report.schema.json
        if ((KESTRANE_GUI)); then
            echo bin/kestrane
            echo share/kestrane/help.html
            echo "share/applications/$KESTRANE_APP_ID.desktop"
            echo "share/metainfo/$KESTRANE_APP_ID.metainfo.xml"
            echo "share/icons/hicolor/scalable/apps/$KESTRANE_APP_ID.svg"
            echo "share/icons/hicolor/48x48/apps/$KESTRANE_APP_ID.png"
        fi
    } | LC_ALL=C sort
}

# The installed programs (mode 0755); every other file is data (0644).
installed_programs() {
    installed_files | grep -E '^(bin|sbin|libexec)/'
}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Ends the test: 0 when no check failed.
finish() {
    if ((failures)); then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}
