# Helpers shared by the project's scripts; source it, do not run it.

# install_packages PKG...: installs the Debian packages that are not
# installed yet (apt-get update only when something is missing). Needs root
# when it has something to install.
install_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    ((${#missing[@]} == 0)) && return 0
    if [[ $(id -u) -ne 0 ]]; then
        echo "missing packages (${missing[*]}): run as root to install them" >&2
        return 1
    fi
    echo "installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null || {
        echo "apt-get update failed" >&2
        return 1
    }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || {
        echo "could not install ${missing[*]}" >&2
        return 1
    }
}
