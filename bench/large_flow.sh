#!/usr/bin/env bash
# Large flows opened in the window under Xvfb, from the flow selector: the
# time until the page shows the flow (its diagram drawn, the run button on) or
# refuses it (the error dialog), the longest stall of the window's main thread
# meanwhile and the web process's peak resident memory. Not a test; run by
# hand or by `make bench-window`.
#
# Usage: bench/large_flow.sh [build-dir] [runs]     (defaults: build, 3)
# Flows: 2,000 and 20,000 set steps, 20,001 (just above the step limit),
# about 62 MB (2.25 million steps), and two steps whose one value is a text of
# 30 MB (a large answer of few steps).
# Goals: 20,000 steps shown within 3 s; no stall over 1 s; web process under
# 1 GB; a flow above the limit refused within 2 s.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
RUNS="${2:-3}"

cmake --build "$BUILD" --target velk-vuridiruv-large-flow >/dev/null
PROBE="$BUILD/apps/velk-vuridiruv/velk-vuridiruv-large-flow"

WORK="$(mktemp -d)"
# An Xvfb of our own on a display number it picks.
exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1200x24 -nolisten tcp -noreset 2>/dev/null & echo "pid $!")
read -r _ XVFB_PID <&3
read -r DISPLAY_NUMBER <&3
trap 'kill "$XVFB_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT
export DISPLAY=":$DISPLAY_NUMBER" NO_AT_BRIDGE=1

flows="$WORK/flows"
mkdir -p "$flows"
# `count` untitled set steps in the flow language.
set_steps() {
    awk -v n="$1" 'BEGIN { print "flow bench.sets 1"; print "  schemaVersion 1"; print "";
                           for (i = 0; i < n; i++) printf "set value_%07d = %d\n", i, i }'
}
set_steps 2000 >"$flows/steps-2000.velm"
set_steps 20000 >"$flows/steps-20000.velm"
set_steps 20001 >"$flows/steps-20001.velm"
set_steps 2250000 >"$flows/steps-62mb.velm"
awk 'BEGIN { print "flow bench.value 1"; print "  schemaVersion 1"; print "";
             printf "set text = \""; for (i = 0; i < 30 * 1024; i++) printf "%s", sprintf("%1024s", "");
             print "\""; print "set done = true" }' >"$flows/value-30mb.velm"

for name in steps-2000 steps-20000 steps-20001 steps-62mb value-30mb; do
    file="$flows/$name.velm"
    for ((i = 1; i <= RUNS; i++)); do
        home="$WORK/home-$i"
        mkdir -p "$home"
        line="$(HOME="$home" VELK_FLOWS_DIR="$flows" timeout 300 "$PROBE" "$file" || echo "no result")"
        rm -rf "$home"
        printf '%s (%s MB) run %d: %s\n' "$name" "$(du -m "$file" | cut -f1)" "$i" "$line"
    done
done
