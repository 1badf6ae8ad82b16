#!/usr/bin/env bash
# Installs what is missing, builds, starts the demo dashboard and runs Zentrova against it.
# Usage: tools/run.sh [--hidden]   (arguments go to the program; it runs until its tray Exit)
#
# The program itself reads no settings: the dashboard's host is fixed at build time. Only this
# script points that host at the local demo dashboard, through QtWebEngine's own variables.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZENTROVA_BUILD_DIR:-$root/build}

"$root/tools/setup.sh"

host=$(sed -n 's|^ZENTROVA_DASHBOARD_HOST:[A-Z]*=https://\([^/:]*\).*|\1|p' "$build_dir/CMakeCache.txt")
host=${host:-dashboard.zentrova.example}

# shellcheck source=tools/xvfb.sh
source "$root/tools/xvfb.sh"
start_xvfb_if_needed
if [ -n "${ZENTROVA_XVFB_PID:-}" ]; then
    echo "No display found: running on the virtual display $DISPLAY"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zentrova-run.XXXXXX")
dashboard_pid=
cleanup() {
    [ -z "$dashboard_pid" ] || kill "$dashboard_pid" 2>/dev/null || true
    [ -z "${ZENTROVA_XVFB_PID:-}" ] || kill "$ZENTROVA_XVFB_PID" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

python3 "$root/tools/demo-dashboard/dashboard.py" --port 0 --host "$host" >"$work/dashboard.jsonl" &
dashboard_pid=$!
port=
for _ in $(seq 100); do
    port=$(sed -n '1s/.*"port": \([0-9]*\).*/\1/p' "$work/dashboard.jsonl")
    [ -n "$port" ] && break
    kill -0 "$dashboard_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "The demo dashboard did not start" >&2
    exit 1
fi
echo "Demo dashboard: https://$host/login/app.php (served on 127.0.0.1:$port, self-signed certificate)"

# The user's own spool folder below a root-owned top that no user can list (the print queue's
# backend makes the same folders at a user's first job).
top=/var/spool/zentrova2
spool=$top/$(id -u)
if [ ! -d "$spool" ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    if { [ -d "$top" ] || "${sudo[@]}" install -d -o root -g root -m 0711 "$top"; } &&
        "${sudo[@]}" install -d -o "$(id -u)" -g "$(id -g)" -m 0700 "$spool"; then
        echo "Created the spool folder $spool"
    else
        echo "Could not create the spool folder $spool; create it (yours, mode 0700) to try print jobs" >&2
    fi
fi
echo "Print jobs: copy a .ps file into $spool"

# The sandbox of QtWebEngine refuses to run as root.
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QTWEBENGINE_CHROMIUM_FLAGS="--host-resolver-rules=\"MAP $host 127.0.0.1:$port\" --ignore-certificate-errors"
"$build_dir/src/zentrova" "$@"
