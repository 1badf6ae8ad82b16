#!/usr/bin/env bash
# Builds the Windows code below the browser, window and tray (core, pipeline and their tests)
# with the MinGW cross compiler and a Qt cross-built for it (tools/build-windows-qt.sh), into
# windows/ in the build folder. The host build's ctest run takes its tests up and runs them under
# Wine (tools/wine-run.sh).
#
# Usage: tools/build-windows.sh   (the build goes to build/windows, or to $ZENTROVA_BUILD_DIR/windows)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZENTROVA_BUILD_DIR:-$root/build}/windows

qt=$("$root/tools/build-windows-qt.sh")
# QCoro's headers from the host's package: the code built here uses none of its compiled parts.
qcoro_headers=/usr/include/qcoro6
[[ -d $qcoro_headers ]] || { echo "$qcoro_headers is missing (qcoro-qt6-dev)" >&2; exit 1; }

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DZENTROVA_CORE_ONLY=ON \
    -DZENTROVA_QCORO_HEADERS="$qcoro_headers"
cmake --build "$build_dir" --parallel "${ZENTROVA_JOBS:-2}"
