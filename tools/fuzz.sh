#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/) with clang and runs one of them for a while, starting
# from its small corpus in tests/fuzz/corpus/<target>. New inputs go to a scratch folder, not into
# the repository; an input that breaks a rule or crashes is kept in the build's artifacts folder
# and fails the run.
# Usage: tools/fuzz.sh <target> [seconds, default 30]   e.g. tools/fuzz.sh fuzz_spoolinput 600
# Exits with 77 (skipped) where clang or its libFuzzer runtime is missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
target=${1:?usage: $0 <target> [seconds]}
seconds=${2:-30}
build_dir=${ZENTROVA_FUZZ_BUILD_DIR:-${ZENTROVA_BUILD_DIR:-$root/build}/fuzz}

if ! command -v clang++ >/dev/null || ! clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a | grep -q /; then
    echo "skipped: clang++ with libFuzzer (packages clang, libclang-rt-14-dev) is not installed" >&2
    exit 77
fi
if [ ! -f "$build_dir/build.ninja" ]; then
    CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build_dir" -G Ninja >/dev/null
fi
cmake --build "$build_dir" --target "$target" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build_dir/artifacts"
mkdir "$scratch/corpus"
echo "Fuzzing $target for $seconds s"
status=0
"$build_dir/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build_dir/artifacts/$target-" "$scratch/corpus" "$root/tests/fuzz/corpus/$target" \
    >"$scratch/log" 2>&1 || status=$?
# The progress lines say little; the summary, and a failure's report, are kept.
grep -v '^#[0-9]' "$scratch/log" || true
exit "$status"
