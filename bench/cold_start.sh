#!/usr/bin/env bash
# Cold start of the window under Xvfb: the time from starting the program to
# the page's first answered call, and the memory of the program with its web
# processes at that moment. Not a test; run by hand or by `make bench-window`.
#
# Usage: bench/cold_start.sh [build-dir] [runs] [cold]     (defaults: build, 5)
#   cold  drop the page cache before each run (needs root; slows the whole machine
#         for a moment), so the program and WebKit are read from disk again
# Goal: at most 1 s and 200 MB.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
RUNS="${2:-5}"
COLD="${3:-}"

cmake --build "$BUILD" --target velk-vuridiruv-cold-start >/dev/null
PROBE="$BUILD/apps/velk-vuridiruv/velk-vuridiruv-cold-start"

# An Xvfb of our own on a display number it picks.
exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1200x24 -nolisten tcp -noreset 2>/dev/null & echo "pid $!")
read -r _ XVFB_PID <&3
read -r DISPLAY_NUMBER <&3
trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
export DISPLAY=":$DISPLAY_NUMBER" NO_AT_BRIDGE=1

results=()
for ((i = 1; i <= RUNS; i++)); do
    home="$(mktemp -d)"
    if [[ "$COLD" == cold ]]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || echo "cannot drop the page cache" >&2
    fi
    line="$(HOME="$home" VELK_BENCH_START_NS="$(date +%s%N)" timeout 60 "$PROBE")"
    rm -rf "$home"
    echo "run $i: $line"
    results+=("$line")
done

# The median of one field over the runs.
median() {
    printf '%s\n' "${results[@]}" | tr ' ' '\n' | sed -n "s/^$1=//p" | sort -g |
        awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
# The smallest and largest of one field: a wide spread says the machine was busy.
spread() {
    printf '%s\n' "${results[@]}" | tr ' ' '\n' | sed -n "s/^$1=//p" | sort -g | sed -n '1p;$p' | paste -sd '-'
}
printf 'median of %d runs: first answered call %s ms; resident memory %s MB in all (proportional %s MB), program alone %s MB\n' \
    "$RUNS" "$(median first_answer_ms)" "$(median rss_total_mb)" "$(median pss_total_mb)" "$(median rss_self_mb)"
printf 'distinct resident pages of the family (independent of other programs; 0 without root): %s MB\n' \
    "$(median distinct_mb)"
printf 'proportional memory by process: program %s MB, web process %s MB, network process %s MB\n' \
    "$(median pss_self_mb)" "$(median pss_web_mb)" "$(median pss_network_mb)"
printf 'range: first answered call %s ms; proportional memory %s MB\n' \
    "$(spread first_answer_ms)" "$(spread pss_total_mb)"
