#!/usr/bin/env bash
# Runs a program of the Windows build under Wine, in the given prefix (tools/wine-prefix.sh),
# with Qt's and the MinGW run-time libraries on its search path. The Windows build's tests run
# through this (its CMAKE_CROSSCOMPILING_EMULATOR). The exit status is the program's.
#
# Usage: tools/wine-run.sh <Wine prefix> <Qt's bin folder> <program.exe> [arguments...]
set -euo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
qt_bin=$2
shift 2
[[ -d $WINEPREFIX ]] || { echo "no Wine prefix in $WINEPREFIX (tools/wine-prefix.sh)" >&2; exit 1; }

windows_path() { # drive Z: is the Unix root
    local path
    path=$(realpath "$1")
    printf 'Z:%s' "${path//\//\\}"
}
mingw_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
threads_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
WINEPATH="$(windows_path "$qt_bin");$(windows_path "$mingw_runtime");$(windows_path "$threads_runtime")"
export WINEPATH

# Without address randomisation. Wine 8 as Debian builds it has no preloader to keep free the
# fixed places a Windows process needs, and the heap the kernel puts at a random place above the
# loader now and then covers the shared user data page: that start fails ("failed to map the
# shared user data", or CreateProcess's "Internal error" in the program that started it). The
# processes a program starts inherit the setting. Where the system refuses it (a container's
# default seccomp profile does), programs run as they are.
fixed=(setarch "$(uname -m)" -R)
"${fixed[@]}" true 2>/dev/null || fixed=()
exec "${fixed[@]}" wine "$@"
