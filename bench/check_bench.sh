#!/usr/bin/env bash
# docs check benchmark: `velto docs check` against md5sum over the same
# files, on a generated project of 20,000 pages (and 100,000 with BIG=1),
# pinned to 2 and to 4 cores with taskset, and the peak memory of checking
# one very large page against its size.
#
# Both commands read every page; md5sum is the floor of reading them, so
# the ratio says what scanning, resolving and reporting cost on top. Each
# figure is the median of RUNS timed runs on a warm page cache. Prints a
# table; exits non-zero only when the set-up fails, never on a ratio.
#
# Environment knobs: RUNS (default 3), PAGES (default 20000), BIG=1 (also
# 100,000 pages), CORES (default "2 4"), BIG_PAGE_MB (the large page's size,
# default 300; 0 leaves it out), KEEP=1 (keep the temporary folder),
# VELTO_BIN (another velto binary; default build/release/src/velto, which
# must be built).

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
HERE="$ROOT/bench"
RUNS=${RUNS:-3}
PAGES=${PAGES:-20000}
CORES=${CORES:-"2 4"}
BIG_PAGE_MB=${BIG_PAGE_MB:-300}
VELTO=${VELTO_BIN:-$ROOT/build/release/src/velto}
LOG=${BENCH_LOG:-$ROOT/build/check_bench.log}
mkdir -p "$(dirname "$LOG")"
: >"$LOG"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/velto-check-bench.XXXXXX")

cleanup() {
    if [[ ${KEEP:-0} == 1 ]]; then echo "kept $WORK" >&2; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

die() {
    echo "check_bench: $*" >&2
    exit 1
}

for tool in python3 md5sum taskset xargs find; do
    command -v "$tool" >/dev/null || die "$tool is needed"
done
[[ -x $VELTO ]] || die "no velto at $VELTO (cmake --build --preset release --target velto)"
available=$(nproc)

# measure DIR CPUS -- COMMAND...: print the wall seconds of one run.
measure() {
    local dir=$1 cpus=$2
    shift 3
    (cd "$dir" && python3 "$HERE/run_measured.py" "$LOG" -- taskset -c "$cpus" "$@") | cut -d' ' -f1
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

sizes=("$PAGES")
[[ ${BIG:-0} == 1 ]] && sizes+=(100000)

printf '%-8s %-6s %-12s %-12s %-8s\n' pages cores "check s" "md5sum s" ratio
for pages in "${sizes[@]}"; do
    dir="$WORK/p$pages"
    python3 "$HERE/gen_project.py" "$dir" "bench-$pages" --pages "$pages" --images 20 \
        --image-kib 4 >>"$LOG" 2>&1 || die "cannot generate $pages pages"
    (cd "$dir" && find docs README.md -type f -print0) >"$WORK/files$pages"
    for n in $CORES; do
        if ((n > available)); then
            printf '%-8s %-6s %s\n' "$pages" "$n" "skipped: $available cores here"
            continue
        fi
        cpus="0-$((n - 1))"
        # Warm the page cache for both.
        (cd "$dir" && "$VELTO" docs check >/dev/null 2>&1) || true
        check=() md5=()
        for ((r = 0; r < RUNS; r++)); do
            check+=("$(measure "$dir" "$cpus" -- "$VELTO" docs check)")
            md5+=("$(measure "$dir" "$cpus" -- xargs -0 -a "$WORK/files$pages" md5sum)")
        done
        c=$(median "${check[@]}") m=$(median "${md5[@]}")
        printf '%-8s %-6s %-12s %-12s %-8s\n' "$pages" "$n" "$c" "$m" \
            "$(awk -v c="$c" -v m="$m" 'BEGIN { printf "%.2f", (m > 0 ? c / m : 0) }')"
    done
done

if ((BIG_PAGE_MB > 0)); then
    dir="$WORK/bigpage"
    mkdir -p "$dir/docs"
    printf 'service: Big\nslug: big\nconfig:\n  docsFolder: docs\n' >"$dir/velto.yaml"
    # Its links work, so the figure is the page's and not its findings'.
    printf '# Other\n' >"$dir/docs/other.md"
    printf 'png' >"$dir/docs/img.png"
    python3 - "$dir/docs/big.md" "$BIG_PAGE_MB" <<'PY'
import sys
path, mb = sys.argv[1], int(sys.argv[2])
line = "Some prose with [a link](other.md) and `code` and ![an image](img.png).\n"
block = ("# Heading\n\n" + line * 200 + "\n").encode()
with open(path, "wb") as f:
    for _ in range(mb * 1024 * 1024 // len(block)):
        f.write(block)
PY
    bytes=$(stat -c %s "$dir/docs/big.md")
    read -r wall rss _ < <(cd "$dir" && python3 "$HERE/run_measured.py" "$LOG" -- "$VELTO" docs check --format json)
    printf '\none page of %s MB: %s s, peak %s MB (%.2fx its size)\n' "$((bytes / 1048576))" "$wall" \
        "$((rss / 1024))" "$(awk -v r="$rss" -v b="$bytes" 'BEGIN { print r * 1024 / b }')"
fi
