#!/usr/bin/env bash
# The soak (not part of ctest; a short run of it is the test e2e_soak): the real program, with a
# notification area, the real Ghostscript and the demo dashboard pressing Send by itself, takes
# 1,000 print jobs of mixed sizes dropped in bursts, then idles; prints what became of the jobs,
# memory, descriptors, children, log bytes and CPU per job beside the bare gs (bench/soak.py).
# Usage: bench/soak.sh [soak.py options, e.g. --jobs 200]   Runs as root (a private spool folder).
# bench/soak.sh --tiny --flood --jobs 10000: one-line jobs, all dropped at once, and the program's
# memory and CPU per job after 100, 1000, 2000, 5000 and 10000 of them (an hour or two).
# Takes about ten minutes on two cores; the figures also go to bench/results/soak-<date-time>.txt.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZENTROVA_BUILD_DIR:-$root/build}

"$root/tools/setup.sh" >/dev/null
export ZENTROVA_BINARY=$build_dir/src/zentrova PYTHONDONTWRITEBYTECODE=1
mkdir -p "$root/bench/results"
output=$root/bench/results/soak-$(date +%Y%m%d-%H%M%S).txt
{
    echo "Zentrova soak, $(date '+%Y-%m-%d %H:%M'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
    nice python3 "$root/bench/soak.py" "$@" | sed 's/^figure|//; s/^verdict|/verdict: /' | column -t -s '|'
    echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$output"
echo "Written to $output"
