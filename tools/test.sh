#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (with a private X server when there is
# no display). Extra arguments go to ctest, e.g. tools/test.sh -R test_converter
# The tests that run the program do so in spool folders of their own; a print job left in the
# real one meanwhile must come out untouched (tools/spool-sentinel.sh), or the run fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZENTROVA_BUILD_DIR:-$root/build}

"$root/tools/setup.sh"
# shellcheck source=tools/xvfb.sh
source "$root/tools/xvfb.sh"
start_xvfb_if_needed
# shellcheck source=tools/spool-sentinel.sh
source "$root/tools/spool-sentinel.sh"
trap 'remove_spool_sentinel; [ -z "${ZENTROVA_XVFB_PID:-}" ] || kill "$ZENTROVA_XVFB_PID" 2>/dev/null || true' EXIT
place_spool_sentinel

status=0
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -j2 "$@" || status=1
check_spool_sentinel || status=1
exit $status
