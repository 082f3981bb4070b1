#!/usr/bin/env bash
# Runs the fuzz programs of build-fuzz/ (make fuzz) from their seed corpora.
#
# Usage: fuzz/run.sh [-t SECONDS] [-w WORKDIR] [-j JOBS] [TARGET...]
#   -t  how long each target runs (default 20)
#   -w  scratch directory for the growing corpora, artifacts and logs
#       (default /tmp/velk-fuzz); the seeds in fuzz/corpus/ are only read
#   -j  how many targets run at once (default 1)
#   TARGET  names such as flow_dsl or flow_dsl_fuzz; default all
#
# Every input must finish within 1 s and 512 MB. A crash, sanitizer report,
# leak, timeout or out-of-memory input is kept under WORKDIR/artifacts/TARGET/
# and makes the script fail; replay one with: build-fuzz/fuzz/TARGET_fuzz FILE
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VELK_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_EACH=20
WORK=/tmp/velk-fuzz
JOBS=1

while getopts "t:w:j:" opt; do
    case "$opt" in
        t) SECONDS_EACH="$OPTARG" ;;
        w) WORK="$OPTARG" ;;
        j) JOBS="$OPTARG" ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))

# The longest input each target tries, by what its reader reads.
max_len_of() {
    case "$1" in
        condition | value_literal) echo 1024 ;;
        json_record | envelope) echo 4096 ;;
        *) echo 8192 ;;
    esac
}

[[ -f "$BUILD/fuzz/programs.txt" ]] || { echo "fuzz: no build in $BUILD (run make fuzz)" >&2; exit 1; }
targets=("$@")
if ((${#targets[@]} == 0)); then
    while IFS= read -r program; do
        [[ -n "$program" ]] && targets+=("$(basename "$program")")
    done <"$BUILD/fuzz/programs.txt"
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
for symbolizer in /usr/lib/llvm-19/bin/llvm-symbolizer /usr/bin/llvm-symbolizer; do
    if [[ -z "${ASAN_SYMBOLIZER_PATH:-}" && -x "$symbolizer" ]]; then
        export ASAN_SYMBOLIZER_PATH="$symbolizer"
    fi
done

run_one() {
    local name="${1%_fuzz}" program corpus
    program="$BUILD/fuzz/${name}_fuzz"
    [[ -x "$program" ]] || { echo "fuzz: no program $program" >&2; return 1; }
    corpus="$WORK/corpus/$name"
    mkdir -p "$corpus" "$WORK/artifacts/$name" "$WORK/logs"
    if "$program" -max_total_time="$SECONDS_EACH" -rss_limit_mb=512 -timeout=1 \
        -max_len="$(max_len_of "$name")" -print_final_stats=1 \
        -artifact_prefix="$WORK/artifacts/$name/" \
        "$corpus" "$ROOT/fuzz/corpus/$name" >"$WORK/logs/$name.log" 2>&1; then
        echo "fuzz: $name ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
            "$WORK/logs/$name.log" | grep -o '[0-9]*$') runs in ${SECONDS_EACH} s)"
    else
        echo "fuzz: $name FAILED; see $WORK/logs/$name.log and $WORK/artifacts/$name/" >&2
        return 1
    fi
}

failed=0
running=0
for target in "${targets[@]}"; do
    run_one "$target" &
    running=$((running + 1))
    if ((running >= JOBS)); then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while ((running > 0)); do
    wait -n || failed=1
    running=$((running - 1))
done
exit "$failed"
