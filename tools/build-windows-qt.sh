#!/usr/bin/env bash
# Cross-builds Qt's Core and Test libraries for 64-bit Windows with the MinGW-w64 compiler, from
# Debian's own source of the Qt installed here, so the Windows code can be built and run under
# Wine. The result goes to a cache folder outside the work tree, keyed by the Qt version, and is
# reused when present. Prints the folder's name.
#
# Usage: tools/build-windows-qt.sh
#   ZENTROVA_WINDOWS_QT_CACHE  where the builds are kept (default ~/.cache/zentrova-windows-qt)
#   ZENTROVA_JOBS              parallel compile jobs (default 2)
# Takes about a quarter of an hour on two cores the first time. The machine's apt configuration
# is left alone: the source lists and their indices are kept in the cache folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${ZENTROVA_WINDOWS_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zentrova-windows-qt}
jobs=${ZENTROVA_JOBS:-2}
# Everything but the folder's name goes to standard error.
exec {result}>&1 1>&2

# The host's moc and rcc serve the Windows build, so the versions must be the same.
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
# Bump the last part when the way of building changes, so an older build is not reused.
prefix=$cache/qt-${qt_version}_1
stamp=$prefix/.complete

mkdir -p "$cache"
exec {lock}>"$cache/.lock"
flock "$lock"   # another test run may be building the same thing
if [[ -e $stamp ]]; then
    echo "$prefix" >&"$result"
    exit 0
fi

work=$cache/work
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
# The machine's own package sources, as source lists.
for sources in /etc/apt/sources.list.d/*.sources; do
    [[ -e $sources ]] && sed 's/^Types:.*/Types: deb-src/' "$sources" >"$work/apt/sources.list.d/$(basename "$sources")"
done
if [[ -s /etc/apt/sources.list ]]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/apt/sources.list"
else
    : >"$work/apt/sources.list"
fi
apt=(apt-get -q
    -o "Dir::Etc::sourcelist=$work/apt/sources.list"
    -o "Dir::Etc::sourceparts=$work/apt/sources.list.d"
    -o "Dir::State::Lists=$work/apt/lists"
    -o "Dir::Cache=$work/apt/cache"
    -o "APT::Sandbox::User=$(id -un)")
"${apt[@]}" update
(cd "$work" && "${apt[@]}" source --only-source "qt6-base=$qt_version")

mkdir -p "$prefix"
# Qt records the toolchain it was built with; a copy inside the prefix keeps the cache whole.
cp "$root/tools/windows-toolchain.cmake" "$prefix/"
qt_source=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
cmake -S "$qt_source" -B "$work/qt-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/windows-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_gui=OFF -DFEATURE_widgets=OFF -DFEATURE_network=OFF -DFEATURE_sql=OFF \
    -DFEATURE_xml=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF -DFEATURE_icu=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_testlib=ON
cmake --build "$work/qt-build" --parallel "$jobs" --target Core Test EntryPointImplementation
cmake --install "$work/qt-build"

rm -rf "$work"
touch "$stamp"
echo "$prefix" >&"$result"
