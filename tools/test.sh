#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (with a private X server when there is
# no display). Extra arguments go to ctest, e.g. tools/test.sh -R test_converter
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZENTROVA_BUILD_DIR:-$root/build}

"$root/tools/setup.sh"
# shellcheck source=tools/xvfb.sh
source "$root/tools/xvfb.sh"
start_xvfb_if_needed

ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -j2 "$@"
