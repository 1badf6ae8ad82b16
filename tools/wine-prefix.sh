#!/usr/bin/env bash
# Makes a fresh Wine prefix for the Windows tests, or ends everything running in one and removes
# it. The Windows build's ctest run does both around its tests, which share the prefix.
#
# Usage: tools/wine-prefix.sh create|remove <folder>
set -euo pipefail
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all
# No offers to install Mono or Gecko while the prefix is made.
export WINEDLLOVERRIDES='mscoree,mshtml='

remove() {
    [[ -d $WINEPREFIX ]] && { wineserver -k 2>/dev/null || true; }
    rm -rf "$WINEPREFIX"
}

case $action in
create)
    remove
    mkdir -p "$WINEPREFIX"
    wineboot --init </dev/null >/dev/null 2>&1
    wineserver --wait   # until the prefix is written in full
    echo "Wine prefix made in $WINEPREFIX"
    ;;
remove) remove ;;
*)
    echo "usage: $0 create|remove <folder>" >&2
    exit 2
    ;;
esac
