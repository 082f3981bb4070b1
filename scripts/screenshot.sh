#!/usr/bin/env bash
# Remakes the README's picture of the window: the real program on a virtual
# display (Xvfb) and a home of its own, in German, with the German demo flow
# "hello-velk.velm" picked in the header's selector and run to its end; the
# window is taken once its result dialog is closed again, showing the trail,
# the finished diagram and the context of the run.
#
# Usage: scripts/screenshot.sh [build-dir] [picture]
#        (defaults: build, docs/screenshot.png)
#
# Every wait is for a condition (the window, the demo flow on disk, the
# diagram, the run's manifest entry, the result dialog, a still picture),
# each with a generous deadline that only a real hang reaches.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
PICTURE="${2:-$ROOT/docs/screenshot.png}"
DEADLINE_SECONDS=120

log() { printf 'screenshot: %s\n' "$*" >&2; }
die() { printf 'screenshot: error: %s\n' "$*" >&2; exit 1; }

# The tools this script needs beyond the build's own, by command and the
# Debian package that brings it; missing ones are installed like
# scripts/setup.sh installs its packages.
declare -A TOOLS=([Xvfb]=xvfb [xauth]=xauth [xdotool]=xdotool [import]=imagemagick [optipng]=optipng)
missing=()
for tool in "${!TOOLS[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("${TOOLS[$tool]}")
done
if ((${#missing[@]} > 0)); then
    sudo=()
    if ((EUID != 0)); then
        command -v sudo >/dev/null 2>&1 ||
            die "not root and no sudo; install as root: apt-get install ${missing[*]}"
        sudo=(sudo)
    fi
    log "installing Debian packages: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ ! -f "$BUILD/build.ninja" ]]; then
    bash "$ROOT/scripts/setup.sh"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja
fi
cmake --build "$BUILD" --target velk-vuridiruv >/dev/null
PROGRAM="$BUILD/apps/velk-vuridiruv/velk-vuridiruv"
[[ -x "$PROGRAM" ]] || die "the build produced no $PROGRAM"

WORK="$(mktemp -d)"
HOME_DIR="$WORK/home"
mkdir -p "$HOME_DIR"
FLOWS="$HOME_DIR/Documents/VELK/Flows"
MANIFEST="$FLOWS/runs/hello-velk/manifest.json"
XVFB_PID=""
PROGRAM_PID=""
cleanup() {
    if [[ -n "$PROGRAM_PID" ]]; then kill "$PROGRAM_PID" 2>/dev/null || true; fi
    if [[ -n "$XVFB_PID" ]]; then kill "$XVFB_PID" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# An Xvfb of our own on a display number it picks.
exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1200x24 -nolisten tcp -noreset 2>/dev/null & echo "pid $!")
read -r _ XVFB_PID <&3
read -r DISPLAY_NUMBER <&3
export DISPLAY=":$DISPLAY_NUMBER" NO_AT_BRIDGE=1

# The program in German on the fresh home; nothing of the caller's language
# or VELK_ settings reaches it.
env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u VELK_FLOWS_DIR -u VELK_MODELS_DIR -u VELK_DEV_MODE \
    HOME="$HOME_DIR" LANG=de_DE.UTF-8 "$PROGRAM" 2>"$WORK/stderr.txt" &
PROGRAM_PID=$!

# wait_for WHAT COMMAND...: runs COMMAND every 200 ms until it succeeds; gives
# up with WHAT and the program's error stream at the deadline.
wait_for() {
    local what="$1"
    shift
    local deadline=$((SECONDS + DEADLINE_SECONDS))
    until "$@"; do
        if ((SECONDS >= deadline)); then
            log "program's error stream: $(cat "$WORK/stderr.txt")"
            die "no $what within $DEADLINE_SECONDS s"
        fi
        kill -0 "$PROGRAM_PID" 2>/dev/null || die "the program ended: $(cat "$WORK/stderr.txt")"
        sleep 0.2
    done
}

WINDOW=""
window_shown() {
    WINDOW="$(xdotool search --onlyvisible --pid "$PROGRAM_PID" 2>/dev/null | head -n 1)"
    [[ -n "$WINDOW" ]]
}

# The window's picture as PNG, without the time stamps that would make two
# pictures of the same pixels differ.
grab() { import -window "$WINDOW" -strip "png:$1"; }

# The number of pixels of colour $2 in picture $1.
count_colour() {
    convert "$1" -alpha off -fill white +opaque "$2" -fill black -opaque "$2" \
        -format '%[fx:round((1-mean)*w*h)]' info:
}

# The mean brightness of picture $1, 0 to 1.
brightness() { convert "$1" -colorspace Gray -format '%[fx:mean]' info:; }

# The demo's compose step is the only box in this fill colour.
diagram_shown() {
    grab "$WORK/now.png"
    (($(count_colour "$WORK/now.png" '#e9d5ff') > 1000))
}

# The enabled run button: the rightmost area of the accent colour in the
# header's rows (a disabled button is faded and has no pixel of it). Sets
# RUN_X and RUN_Y to a point inside it.
RUN_X="" RUN_Y=""
run_button_found() {
    grab "$WORK/now.png"
    local pixels
    pixels="$(convert "$WORK/now.png" -alpha off -crop 1920x140+0+0 +repage txt:- |
        awk -F'[,:]' 'toupper($0) ~ /#0071C5/ { print $1, $2 }')"
    [[ -n "$pixels" ]] || return 1
    local right top bottom
    right="$(awk '$1 > m { m = $1 } END { print m }' <<<"$pixels")"
    read -r top bottom < <(awk -v r="$right" '$1 >= r - 60 {
        if (t == "" || $2 < t) t = $2; if ($2 > b) b = $2 } END { print t, b }' <<<"$pixels")
    RUN_X=$((right - 12))
    RUN_Y=$(((top + bottom) / 2))
}

manifest_says_ok() { grep -q '"status": "ok"' "$MANIFEST" 2>/dev/null; }

# The result dialog's backdrop darkens the window around its card.
PLAIN=""
dialog_shown() {
    grab "$WORK/now.png"
    awk -v now="$(brightness "$WORK/now.png")" -v plain="$PLAIN" 'BEGIN { exit !(now < plain * 0.9) }'
}
dialog_closed() { ! dialog_shown; }

# Two pictures 1.5 s apart with the same pixels: the page has settled (an
# overlay scroll bar shown by a scroll fades within that time).
still() {
    grab "$WORK/before.png"
    sleep 1.5
    grab "$WORK/after.png"
    cmp -s "$WORK/before.png" "$WORK/after.png"
}

log "starting the program on $DISPLAY"
wait_for "window" window_shown
# Listing the flows writes the demo flows into the fresh flows folder.
wait_for "demo flow in $FLOWS" test -f "$FLOWS/hello-velk.velm"
xdotool windowmove --sync "$WINDOW" 0 0
xdotool windowfocus --sync "$WINDOW"

log "picking hello-velk"
# Tab reaches the header's flow selector first; typing chooses the entry.
xdotool key Tab
xdotool type --delay 60 hello-velk
wait_for "diagram of the demo flow" diagram_shown
wait_for "enabled run button" run_button_found
wait_for "settled page" still
PLAIN="$(brightness "$WORK/after.png")"

log "running it"
# From outside the button first, so that the web view sees the pointer arrive.
xdotool mousemove "$((RUN_X - 60))" "$((RUN_Y + 200))"
xdotool mousemove "$RUN_X" "$RUN_Y" click 1
# The pointer leaves the window, so that no button shows its hover colour and
# no scroll bar is called up.
xdotool mousemove 1910 1190
wait_for "finished run in $MANIFEST" manifest_says_ok
wait_for "result dialog" dialog_shown
# Escape closes the dialog, which holds the focus.
xdotool key Escape
wait_for "closed result dialog" dialog_closed
wait_for "settled page" still

mkdir -p "$(dirname "$PICTURE")"
cp "$WORK/after.png" "$WORK/shot.png"
optipng -quiet -o5 "$WORK/shot.png"
mv "$WORK/shot.png" "$PICTURE"
log "wrote $PICTURE ($(stat -c %s "$PICTURE") bytes)"
