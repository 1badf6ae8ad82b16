#!/usr/bin/env bash
# The chaos run (not part of ctest; a short run of it is the test e2e_chaos): the real program
# takes print jobs dropped in bursts while it is killed with SIGKILL at random moments and started
# again each time; prints jobs, kills, lost, repeated, the largest wait and what was left over
# (bench/chaos.py). Usage: bench/chaos.sh [chaos.py options, e.g. --jobs 500 --kills 50]
# Runs as root (a private spool folder). The figures also go to bench/results/chaos-<date-time>.txt.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZENTROVA_BUILD_DIR:-$root/build}

"$root/tools/setup.sh" >/dev/null
export ZENTROVA_BINARY=$build_dir/src/zentrova PYTHONDONTWRITEBYTECODE=1
export ZENTROVA_DEMO_DASHBOARD=$root/tools/demo-dashboard/dashboard.py
mkdir -p "$root/bench/results"
output=$root/bench/results/chaos-$(date +%Y%m%d-%H%M%S).txt
{
    echo "Zentrova chaos run, $(date '+%Y-%m-%d %H:%M'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
    nice python3 "$root/bench/chaos.py" "$@" | sed 's/^figure|//; s/^verdict|/verdict: /' | column -t -s '|'
} | tee "$output"
echo "Written to $output"
