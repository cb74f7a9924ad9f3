# shellcheck shell=bash
# Sourced by the other scripts. Nothing here reads standard input or writes standard output:
# under scripts/run, both belong to the program.

set -euo pipefail

root=$(dirname "$(dirname "$(realpath "${BASH_SOURCE[0]}")")")

# need [PACKAGE...]: installs whichever of these and of the build tools are missing.
# Where there is no dpkg, the packages are left to the user.
need() {
    command -v dpkg-query >/dev/null || return 0
    local package missing=() apt=(env DEBIAN_FRONTEND=noninteractive apt-get -qq)
    for package in g++ make cmake "$@"; do
        dpkg-query -Wf '${db:Status-Status}\n' "$package" 2>/dev/null | grep -qx installed ||
            missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    ((EUID == 0)) || apt=(sudo "${apt[@]}")
    {
        echo "Installing missing packages: ${missing[*]}"
        "${apt[@]}" update
        "${apt[@]}" install -y --no-install-recommends "${missing[@]}" >/dev/null
    } </dev/null >&2
}

# build PRESET TARGET: silent unless it fails.
build() {
    local log
    log=$({
        cd "$root" && cmake --preset "$1" &&
            cmake --build --preset "$1" --target "$2" --parallel "$(nproc)"
    } </dev/null 2>&1) || {
        echo "$log" >&2
        return 1
    }
}
