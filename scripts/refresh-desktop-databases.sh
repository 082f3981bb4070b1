#!/usr/bin/env bash
# Tells the desktop what `make install` put under PREFIX: the type of .velm
# files (share/mime) and the desktop entry that opens them
# (share/applications), so that a double click on a flow file opens VELK
# Reader. Each tool is optional: without it, or when it fails, a note goes to
# the error stream and the install still succeeds.
#
#   bash scripts/refresh-desktop-databases.sh PREFIX
set -u

prefix=${1:?usage: refresh-desktop-databases.sh PREFIX}

# refresh TOOL FOLDER [OPTION...]: runs TOOL on FOLDER when both are there.
refresh() {
    local tool=$1 folder=$2
    shift 2
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "note: $tool not found; run it on $folder to have .velm files open with VELK Reader" >&2
    elif [[ -d $folder ]]; then
        "$tool" "$@" "$folder" || echo "note: $tool $folder failed; .velm files may not open with VELK Reader yet" >&2
    fi
}

refresh update-mime-database "$prefix/share/mime"
refresh update-desktop-database "$prefix/share/applications" -q
exit 0
