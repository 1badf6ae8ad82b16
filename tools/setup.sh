#!/usr/bin/env bash
# Installs the Debian packages the project needs (when missing), then configures and builds.
# Usage: tools/setup.sh [build type [CMake options...]]
#   (the build goes to build/, or to $ZENTROVA_BUILD_DIR; ZENTROVA_PACKAGE_PARTS=build installs
#   only what building needs)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_type=${1:-RelWithDebInfo}
build_dir=${ZENTROVA_BUILD_DIR:-$root/build}

# The parts of tools/packages.txt to install: "build test" unless ZENTROVA_PACKAGE_PARTS says.
parts=" ${ZENTROVA_PACKAGE_PARTS:-build test} "
mapfile -t packages < <(awk -v parts="$parts" '
    /^\[.*\]$/ { part = substr($0, 2, length($0) - 2); next }
    /^#/ || /^[[:space:]]*$/ { next }
    index(parts, " " part " ") { print $1 }' "$root/tools/packages.txt")
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if ((${#missing[@]})); then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" ${ZENTROVA_CMAKE_ARGS:-} "${@:2}"
cmake --build "$build_dir"
