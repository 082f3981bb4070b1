#!/usr/bin/env bash
# A long run in the real window under Xvfb: flows of 10,000 and 20,000 steps
# that each add a key to the context, step delay 0, run with a click on the run
# button. For each: the time from the click to the result dialog, the longest
# stall of the window's main loop meanwhile, and the peak memory of the
# program with its web processes; beside it the same run through the command
# with no one listening to its events. Not a test; run by hand or by
# `make bench-window`.
#
# Usage: bench/long_run.sh [build-dir] [steps...]     (defaults: build, 10000 20000)
# Goals: no stall over 1 s; peak under 1 GB; the result dialog within twice the
# time of the run with no listener.
# VELK_BENCH_LIMIT_MB (default 8000) and VELK_BENCH_LIMIT_S (default 300) end
# a run that goes past them.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
shift || true
STEPS=("$@")
[[ ${#STEPS[@]} -gt 0 ]] || STEPS=(10000 20000)

cmake --build "$BUILD" --target velk-vuridiruv-long-run >/dev/null
PROBE="$BUILD/apps/velk-vuridiruv/velk-vuridiruv-long-run"

exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1200x24 -nolisten tcp -noreset 2>/dev/null & echo "pid $!")
read -r _ XVFB_PID <&3
read -r DISPLAY_NUMBER <&3
WORK="$(mktemp -d)"
trap 'kill "$XVFB_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT
export DISPLAY=":$DISPLAY_NUMBER" NO_AT_BRIDGE=1

# A flow of `$1` lines `set aN = "S N"`.
write_flow() {
    {
        printf 'flow bench.keys-%s 1\n  schemaVersion 1\n\n' "$1"
        seq 1 "$1" | awk '{ printf "set a%d = \"S %d\"\n", $1, $1 }'
    } >"$2"
}

for steps in "${STEPS[@]}"; do
    home="$WORK/home-$steps"
    mkdir -p "$home/.velk"
    printf '{"lang":"en","run":{"stepDelayMs":0}}\n' >"$home/.velk/config.json"
    flow="$WORK/keys-$steps.velm"
    write_flow "$steps" "$flow"
    alone="$(HOME="$home" timeout 600 "$PROBE" --alone "$flow" || true)"
    window="$(HOME="$home" timeout 600 "$PROBE" "$flow" 2>/dev/null || true)"
    echo "$steps steps, no listener: $alone"
    echo "$steps steps, window:      $window"
done
