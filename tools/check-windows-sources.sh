#!/bin/bash
# Compiles every source of the Windows build with the MinGW cross compiler, syntax only, against
# this machine's Qt and QCoro headers. The Windows files are built nowhere else here, so this is
# what keeps them compiling.
#
# Usage: tools/check-windows-sources.sh <Qt headers folder> [compiler arguments...]
# The build passes its own definitions, warning options and QCoro's header folders.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
qt=$1
shift
compiler=x86_64-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || { echo "$compiler is missing (tools/packages.txt)" >&2; exit 1; }

arguments=(-std=c++20 -fsyntax-only "$@"
    # The headers are the Linux build's: their exported names lack the Windows import markings.
    -Wno-attributes
    -DUNICODE -D_UNICODE "-I$root/src" "-I$qt")
for folder in "$qt"/Qt*/; do
    arguments+=("-I$folder")
done

cd "$root"
mapfile -t sources < <(find src -name '*.cpp' ! -name '*_posix.cpp' | sort)
printf '%s\n' "${sources[@]}" | grep -q '_win\.cpp$' || { echo "no Windows sources found" >&2; exit 1; }

failures=$(mktemp)
trap 'rm -f "$failures"' EXIT
running=0
for source in "${sources[@]}"; do
    "$compiler" "${arguments[@]}" "$source" || echo "$source" >>"$failures" &
    running=$((running + 1))
    if ((running >= $(nproc))); then
        wait -n || true
        running=$((running - 1))
    fi
done
wait
if [[ -s "$failures" ]]; then
    echo "these do not compile for Windows:" >&2
    sort "$failures" >&2
    exit 1
fi
echo "${#sources[@]} sources compile for Windows"
