#!/usr/bin/env bash
# spec diff benchmark: `velto spec diff OLD NEW` over a generated pair of
# OpenAPI documents of about SIZE bytes each (one-line JSON and block YAML),
# pinned to two cores. For each it prints the wall time, the peak memory,
# memory per byte of the pair, and time against baselines run in the same
# invocation on the same files: `cmp` (reading both) and `jq .` (parsing
# the JSON ones), so that machines compare. The pair differs all through
# (a parameter made required, properties removed, enum values added, paths
# removed: one path in a hundred), so the diff has findings to place.
# Prints a table; exits non-zero only when the set-up fails, never on a ratio.
#
# Environment knobs: SIZES (default "50000000"), CORES (taskset list,
# default "0,1"), JOBS (build jobs; default 2), KEEP=1 (keep the temporary
# folder), VELTO_BIN (another velto binary; the build is then skipped).

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
HERE="$ROOT/bench"
SIZES=${SIZES:-"50000000"}
CORES=${CORES:-"0,1"}
JOBS=${JOBS:-2}

if [[ -z "${VELTO_BIN:-}" ]]; then
    cmake --preset release -S "$ROOT" >/dev/null
    cmake --build --preset release -j "$JOBS" --target velto >/dev/null
    VELTO_BIN="$ROOT/build/release/src/velto"
fi
VELTO_BIN=$(realpath "$VELTO_BIN")

WORK=$(mktemp -d)
LOG=$WORK/bench.log
[[ "${KEEP:-}" == 1 ]] || trap 'rm -rf "$WORK"' EXIT

pinned() { taskset -c "$CORES" "$@"; }
measure() {  # prints "<wall> <rss KiB> <exit>"
    (cd "$WORK" && python3 "$HERE/run_measured.py" "$LOG" -- taskset -c "$CORES" "$@")
}

printf '%-5s %11s %8s %9s %9s %8s %8s %8s %s\n' kind "pair bytes" seconds "peak MiB" \
    "RSS/pair" "x cmp" "x jq" changes exit
for size in $SIZES; do
    for kind in json yaml; do
        python3 "$HERE/spec_diff_gen.py" "$kind" "$size" "$WORK/old.$kind" "$WORK/new.$kind"
        bytes=$(($(stat -c %s "$WORK/old.$kind") + $(stat -c %s "$WORK/new.$kind")))
        cat "$WORK/old.$kind" "$WORK/new.$kind" >/dev/null  # warm the page cache
        read -r cmpWall _ _ < <(measure cmp -s "old.$kind" "new.$kind")
        jqWall=0
        if [[ $kind == json ]] && command -v jq >/dev/null; then
            read -r jqWall _ _ < <(measure jq -c . "old.$kind")
        fi
        read -r wall rss code < <(measure "$VELTO_BIN" spec diff "old.$kind" "new.$kind")
        changes=$(cd "$WORK" && pinned "$VELTO_BIN" spec diff "old.$kind" "new.$kind" | tail -1 |
            cut -d' ' -f1)
        awk -v k="$kind" -v b="$bytes" -v w="$wall" -v r="$rss" -v c="$cmpWall" -v j="$jqWall" \
            -v n="$changes" -v x="$code" 'BEGIN {
            printf "%-5s %11d %8.2f %9.1f %9.2f %8.1f %8s %8s %d\n", k, b, w, r / 1024,
                   r * 1024 / b, (c > 0 ? w / c : 0), (j > 0 ? sprintf("%.2f", w / j) : "-"),
                   n, x }'
    done
done
