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
# The package's version counts the commits in the git history (packaging/CMakeLists.txt): a
# shallow clone, as CI services often make, fetches the rest of it first.
case $(git rev-parse --is-shallow-repository 2>/dev/null || echo none) in
false) ;;
true)
    echo "Fetching the whole git history: the package's version counts its commits" >&2
    git fetch --quiet --unshallow || {
        echo "tools/package.sh: the clone is shallow and its history cannot be fetched (git fetch --unshallow)," \
            "so the package's version would be too low to upgrade the ones before it" >&2
        exit 1
    }
    ;;
*)
    echo "tools/package.sh: $root is no git checkout: the package's version counts the commits in its history" >&2
    exit 1
    ;;
esac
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
