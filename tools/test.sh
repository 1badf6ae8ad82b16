#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (with a private X server when there is
# no display). Extra arguments go to ctest, e.g. tools/test.sh -R test_converter
# With ZENTROVA_SANITIZERS=1 (CI) the tests without QtWebEngine then run once more in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (tools/sanitize.sh); any report fails the run.
# The tests that run the program do so in spool folders of their own; a print job left in the
# real one meanwhile must come out untouched (tools/spool-sentinel.sh), or the run fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZENTROVA_BUILD_DIR:-$root/build}

# The benchmarks are built too, so that a change that breaks them shows here.
"$root/tools/setup.sh" RelWithDebInfo -DZENTROVA_BUILD_BENCH=ON
# The Windows code, for its tests under Wine. A Windows build that cannot be made (its Qt is
# fetched and cross-built on first use) is reported and its tests are skipped; it does not stop
# the rest of the run.
if ! "$root/tools/build-windows.sh"; then
    echo "tools/test.sh: the Windows build failed; its tests under Wine are skipped" >&2
fi
# shellcheck source=tools/xvfb.sh
source "$root/tools/xvfb.sh"
start_xvfb_if_needed
# shellcheck source=tools/spool-sentinel.sh
source "$root/tools/spool-sentinel.sh"
trap 'remove_spool_sentinel; [ -z "${ZENTROVA_XVFB_PID:-}" ] || kill "$ZENTROVA_XVFB_PID" 2>/dev/null || true' EXIT
place_spool_sentinel

status=0
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -j2 "$@" || status=1
if [ "${ZENTROVA_SANITIZERS:-0}" = 1 ]; then
    "$root/tools/sanitize.sh" "$@" || status=1
fi
check_spool_sentinel || status=1
exit $status
