#!/usr/bin/env bash
# Builds the program and the benchmarks in Release (into build-bench/, apart from the test build),
# runs every benchmark and prints one table: stage, size, the program's figure, its floor measured
# in the same run, and the ratio; each figure a median of several runs. The table also goes to
# bench/results/<date-time>.txt, the benchmarks' other output to bench/results/<date-time>-logs/.
#
# Usage: bench/run.sh [stage...]   stages: scan convert handover endtoend release idle printqueue output
#                                  latency pdfroad failing rest growth
#                                  (default: all but growth, which takes an hour or two)
# ZENTROVA_HANDOVER_SIZES="1:5 8:3:fetch" picks the hand-over sizes (MiB:runs, and a route to
# force: script or fetch) instead of the usual ones.
# Takes about ten minutes. The end-to-end and idle stages run the program with a spool folder of
# its own (a private mount namespace, as root; see tests/e2e/privatespool.py). The print queue
# stage runs a private CUPS scheduler in a private mount namespace (tools/private-spool.sh), as root.
# The output stage: the program's memory while converters write without end. The release stage:
# how soon the next job reaches the sending page after the page sent its PDF, for each way of sending.
# The rest stage: the memory of a program started hidden, idle, after jobs and shown, for one user
# and for ten at once, beside a bare view and the program that keeps its page's renderer, and a
# job's road from the hidden idle program (bench/bench_rest.py, as root; about twenty minutes).
# The growth stage: the soak (bench/soak.py) with ZENTROVA_SOAK_JOBS (10000) one-line jobs dropped
# all at once, the demo dashboard pressing Send: the program's own memory and CPU per job
# after 100, 1000, 2000, 5000 and 10000 jobs, beside the first 100's.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZENTROVA_BENCH_BUILD_DIR:-$root/build-bench}
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(scan convert handover endtoend release idle printqueue output latency pdfroad failing rest)

"$root/tools/setup.sh" >/dev/null
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTROVA_BUILD_BENCH=ON \
    -DBUILD_TESTING=OFF >/dev/null
# Only a failing build's output is shown.
cmake --build "$build_dir" -j2 >"$build_dir/build.log" 2>&1 || { cat "$build_dir/build.log" >&2; exit 1; }

# shellcheck source=tools/xvfb.sh
source "$root/tools/xvfb.sh"
start_xvfb_if_needed
# QtWebEngine's sandbox refuses to run as root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
export ZENTROVA_BINARY=$build_dir/src/zentrova
export ZENTROVA_BAREVIEW=$build_dir/bench/bench_bareview
export PYTHONDONTWRITEBYTECODE=1

stamp=$(date +%Y%m%d-%H%M%S)
results=$root/bench/results
logs=$results/$stamp-logs
mkdir -p "$logs"
rows=$logs/rows.txt
: >"$rows"

# A stage that failed is told on the screen and keeps a row in the table, so that a missing
# figure never passes for a measured one.
failed() {
    echo "note: $1 failed (see $logs/$1.log)" >&2
    echo "$1|-|FAILED (see $1.log)|-|-" >>"$rows"
}

# Runs one benchmark: its result lines go to the table, notes to the screen, the rest to its log.
run() {
    local name=$1
    shift
    echo "running $name ..." >&2
    local started=$SECONDS
    "$@" 2>>"$logs/$name.log" | tee -a "$logs/$name.log" | while IFS= read -r line; do
        case $line in
        row\|*) echo "${line#row|}" >>"$rows" ;;
        note:*) echo "$line" >&2 ;;
        esac
    done || failed "$name"
    echo "  $name took $((SECONDS - started)) s" >&2
}

# Runs one benchmark under callgrind into the given file; a failing run is told and fails the
# call, so that the stage's other runs and the other stages go on.
counted() {
    local name=$1 output=$2
    shift 2
    valgrind --tool=callgrind --callgrind-out-file="$output" "$@" >>"$logs/$name.log" 2>&1 && return
    failed "$name"
    return 1
}

bench=$build_dir/bench
for stage in "${stages[@]}"; do
    case $stage in
    scan)
        run scan "$bench/bench_scan"
        if command -v valgrind >/dev/null; then
            # Instructions are repeatable where times are not; the floor's are few because its
            # work is in the kernel, which callgrind does not count.
            for entries in 10 1000 10000; do
                counted scan-callgrind-$entries "$logs/callgrind.scan.$entries" \
                    --toggle-collect='*scanMicroseconds*' --toggle-collect='*floorMicroseconds*' \
                    "$bench/bench_scan" 5 "$entries" || continue
                callgrind_annotate --inclusive=yes "$logs/callgrind.scan.$entries" 2>/dev/null |
                    awk -v entries="$entries" '
                        /scanMicroseconds/ { gsub(",", "", $1); scan = $1 / 5 }
                        /floorMicroseconds/ { gsub(",", "", $1); floor = $1 / 5 }
                        END { printf "scan (instructions, user space)|%d entries|%.0f Ir (%.0f/entry)|%.0f Ir|%.2fx\n",
                                     entries, scan, scan / entries, floor, scan / floor }' >>"$rows"
            done
        fi
        ;;
    convert)
        run convert "$bench/bench_convert" 15
        if command -v valgrind >/dev/null; then
            # The converter is the same program both ways; what the program adds is the work in
            # its own process around it (start, wait, log), counted here: 3 jobs x 3 runs each.
            counted convert-callgrind "$logs/callgrind.convert" \
                --toggle-collect='*timedProgram*' --toggle-collect='*timedBare*' \
                "$bench/bench_convert" 2 ||
                continue
            callgrind_annotate --inclusive=yes "$logs/callgrind.convert" 2>/dev/null |
                awk '
                    /timedProgram/ { gsub(",", "", $1); program = $1 / 9 }
                    /timedBare/ { gsub(",", "", $1); bare = $1 / 9 }
                    END { printf "convert (instructions, own process)|per conversion|%.0f Ir|%.0f Ir (posix_spawn+waitpid)|%.1fx\n",
                                 program, bare, program / bare }' >>"$rows"
        fi
        ;;
    handover)
        # Fewer runs as the sizes grow. Up to a limit the PDF travels inside the script, above it
        # the page fetches it (dashboard/handover.h); both routes forced at the sizes around the
        # limit show where it belongs.
        for size_runs_route in ${ZENTROVA_HANDOVER_SIZES:-0.1:7 0.1:7:fetch 1:7 1:7:fetch 1.001:7 2:5:script \
            4:5:script 8:3:script 10:5 50:3 200:2 1024:1}; do
            IFS=: read -r megabytes runs route <<<"$size_runs_route"
            run "handover-${megabytes}MB${route:+-$route}" "$bench/bench_handover" "$megabytes" "$runs" ${route:+"$route"}
        done
        grep -ho "javascript OOM: ([^)]*)" "$logs"/handover-*.log 2>/dev/null | sort -u | sed 's/^/note: renderer: V8 /' >&2 || true
        ;;
    endtoend) run endtoend python3 "$root/bench/bench_program.py" endtoend ;;
    release) run release python3 "$root/bench/bench_program.py" release ;;
    idle) run idle python3 "$root/bench/bench_program.py" idle ;;
    printqueue)
        ZENTROVA_BACKEND=$build_dir/backend/zentrova run printqueue \
            "$root/tools/private-spool.sh" python3 "$root/bench/bench_printqueue.py"
        ;;
    output) run output python3 "$root/bench/bench_output.py" ;;
    # What a job that always fails costs per hour, before and now, and a 2-minute run to check.
    failing) run failing python3 "$root/bench/bench_failing.py" ;;
    rest)
        ZENTROVA_KEEPRENDERER_BINARY=$build_dir/bench/zentrova_keeprenderer run rest \
            python3 "$root/bench/bench_rest.py"
        ;;
    growth)
        run growth python3 "$root/bench/soak.py" --tiny --flood --rows --idle 5 --jobs "${ZENTROVA_SOAK_JOBS:-10000}"
        ;;
    latency)
        # From lp to the PDF in the sending page, through the private scheduler of printqueue.
        ZENTROVA_BACKEND=$build_dir/backend/zentrova run latency \
            "$root/tools/private-spool.sh" python3 "$root/bench/bench_latency.py"
        ;;
    pdfroad)
        # A printed PDF from lp to the sending page, on the earlier road through PostScript and on
        # today's, beside the scheduler's own PDF road to a backend that only copies. Debian's
        # python3, which draws the PDFs with cairo.
        ZENTROVA_BACKEND=$build_dir/backend/zentrova run pdfroad \
            "$root/tools/private-spool.sh" /usr/bin/python3 "$root/bench/bench_pdfroad.py"
        ;;
    *)
        echo "unknown stage $stage (scan convert handover endtoend release idle printqueue output latency pdfroad failing rest growth)" >&2
        exit 2
        ;;
    esac
done

table=$results/$stamp.txt
{
    echo "Zentrova benchmarks, $(date '+%Y-%m-%d %H:%M'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "MB = 2^20 bytes; figures are medians; ratio = program / floor (lower is better)"
    echo
    { echo "stage|size|program|floor|ratio"; cat "$rows"; } | column -t -s '|'
} | tee "$table"
echo
echo "Written to $table"
