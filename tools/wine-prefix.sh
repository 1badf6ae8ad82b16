#!/usr/bin/env bash
# Makes a fresh Wine prefix for the Windows tests, with its server left running, or ends
# everything running in one and removes it. The Windows build's ctest run does both around its
# tests, which share the prefix and its server.
#
# Usage: tools/wine-prefix.sh create|remove <folder>
set -euo pipefail
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all
# No offers to install Mono or Gecko while the prefix is made.
export WINEDLLOVERRIDES='mscoree,mshtml='

# Wine programs run without address randomisation, as in tools/wine-run.sh (which says why).
fixed() {
    if setarch "$(uname -m)" -R true 2>/dev/null; then
        setarch "$(uname -m)" -R "$@"
    else
        "$@"
    fi
}

remove() {
    [[ -d $WINEPREFIX ]] && { wineserver -k 2>/dev/null || true; }
    rm -rf "$WINEPREFIX"
}

case $action in
create)
    remove
    mkdir -p "$WINEPREFIX"
    fixed wineboot --init </dev/null >/dev/null 2>&1
    # No debugger attaches to a program that crashes: it ends at once, with its exception's code,
    # as on a Windows machine without a crash reporter, instead of waiting on a dump of itself.
    fixed wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f \
        </dev/null >/dev/null 2>&1
    wineserver --wait   # until the prefix is written in full
    # One server stays up for all the tests, until the prefix is removed: no test starts it, nor
    # runs while it goes down after the test before. A first program starts Wine's own services
    # beside it, so that no test's time goes into that.
    wineserver --persistent </dev/null >/dev/null 2>&1
    fixed wine cmd /c exit </dev/null >/dev/null 2>&1
    echo "Wine prefix made in $WINEPREFIX"
    ;;
remove) remove ;;
*)
    echo "usage: $0 create|remove <folder>" >&2
    exit 2
    ;;
esac
