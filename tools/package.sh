#!/usr/bin/env bash
# Builds the Debian package: a Release build of what it installs (no tests, no benchmarks) in its
# own build folder, packed by CPack. Installs what the build needs first (the [build] part of
# tools/packages.txt, none of what the tests need), like tools/setup.sh.
# Usage: tools/package.sh [CMake options...]
#   e.g. tools/package.sh -DZENTROVA_DASHBOARD_HOST=https://dashboard.example.com
# The package goes to the build folder (build-package/, or $ZENTROVA_PACKAGE_DIR); its path is
# the last line printed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZENTROVA_PACKAGE_DIR:-$root/build-package}

cd "$root"
# Debian's hardening flags (without its -g: the package's files are stripped).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxx_flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS | sed 's/\(^\| \)-g\( \|$\)/ /')"
linker_flags=$(dpkg-buildflags --get LDFLAGS)

ZENTROVA_BUILD_DIR=$build_dir ZENTROVA_PACKAGE_PARTS=build "$root/tools/setup.sh" Release \
    -DBUILD_TESTING=OFF -DZENTROVA_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" "$@"
rm -f "$build_dir"/zentrova_*.deb
cpack --config "$build_dir/CPackConfig.cmake" -B "$build_dir" >&2
ls "$build_dir"/zentrova_*.deb
