#!/usr/bin/env bash
# The tests that do not start QtWebEngine once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (only what those tests need). Any report fails the
# run, also one from a helper process a test starts (every report goes to a file). Extra
# arguments go to ctest. tools/test.sh runs it after the main tests when ZENTROVA_SANITIZERS=1 (CI).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZENTROVA_SANITIZER_BUILD_DIR:-$root/build-asan}
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 $flags" -DZENTROVA_SANITIZER_BUILD=ON \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build_dir" --target plain_tests
# shellcheck source=tools/xvfb.sh
source "$root/tools/xvfb.sh"
start_xvfb_if_needed

reports=$build_dir/sanitizer-reports
rm -rf "$reports"
# Open to all, as /tmp is: the print queue's tests run the backend as other users too.
mkdir -p -m 1777 "$reports"
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:check_initialization_order=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tools/lsan-suppressions.txt:print_suppressions=0"

status=0
ctest --test-dir "$build_dir" --label-exclude 'webengine|windows|package' --output-on-failure --timeout 600 -j2 "$@" ||
    status=1
for report in "$reports"/*; do
    [ -e "$report" ] || continue
    echo "=== sanitizer report $report" >&2
    cat "$report" >&2
    status=1
done
[ "$status" -ne 0 ] || echo "Sanitizer build: no report."
exit $status
