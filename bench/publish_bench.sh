#!/usr/bin/env bash
# Publish benchmark on a given number of cores: `velto docs publish` against a
# local velto-platform, each case beside the tool that does the same work
# best, both pinned with taskset to the same cores (2, then 4), run in turn
# (velto, baseline, velto, ...) so that other load hits both alike, and
# reported as the ratio of the medians:
#   - unchanged, warm hash cache, against `git status` on the same tree
#     committed (its index is a stat cache);
#   - unchanged, every file read (--no-cache), against `xargs -P N md5sum`
#     over the same files, N the number of cores;
#   - a small change (10 pages edited, 1 image added, 1 page deleted) with a
#     warm hash cache, against `rsync -rt --delete` of the same change to a
#     local rsync daemon;
#   - all-new publishes against `rsync -r` of the same files to the daemon.
# Without rsync the rows that need it show velto's time alone. The server
# (and the rsync daemon) run on other cores than the ones measured. The
# goals table of earlier work is bench/publish_goals.sh.
#
# Environment knobs: RUNS (timed pairs, median reported; default 5), SIZES
# (pages of the projects; default "1000 20000"), HUGE=1 (adds 100000 pages),
# IMAGES (images of the 1000-page project; default 200), CORE_COUNTS (default
# "2 4"), JOBS (build jobs; default 2), KEEP=1 (keep the temporary folder),
# VELTO_BIN and PLATFORM_BIN (other binaries; the build is then skipped),
# BENCH_LOG (where the commands' output goes). Exits non-zero only when the
# set-up fails, never on a ratio. About six minutes by default.

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
HERE="$ROOT/bench"
RUNS=${RUNS:-5}
SIZES=${SIZES:-1000 20000}
[[ ${HUGE:-0} == 1 ]] && SIZES="$SIZES 100000"
IMAGES=${IMAGES:-200}
CORE_COUNTS=${CORE_COUNTS:-2 4}
JOBS=${JOBS:-2}
TOKEN=velto_bench_token_0123456789abcdef
ORG=bench
VELTO=${VELTO_BIN:-$ROOT/build/release/src/velto}
PLATFORM=${PLATFORM_BIN:-$ROOT/build/release/platform/velto-platform}
LOG=${BENCH_LOG:-$ROOT/build/publish_bench.log}
mkdir -p "$(dirname "$LOG")"
: >"$LOG"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/velto-bench.XXXXXX")
SERVER_PID=
RSYNC_PID=
cleanup() {
    [[ -n $SERVER_PID ]] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
    [[ -n $RSYNC_PID ]] && kill "$RSYNC_PID" 2>/dev/null
    if [[ ${KEEP:-0} == 1 ]]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

die() {
    echo "publish_bench: $*" >&2
    echo "publish_bench: see $LOG" >&2
    exit 1
}
note() { printf '\n=== %s\n' "$*" >>"$LOG"; }

for tool in python3 md5sum xargs git taskset cmake; do
    command -v "$tool" >/dev/null || die "$tool is needed"
done
HAVE_RSYNC=no
command -v rsync >/dev/null && HAVE_RSYNC=yes

# --- cores -----------------------------------------------------------------
# The processors this script may use, in order; the measured commands take the
# first ones, the server the rest.
mapfile -t CPUS < <(python3 -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))')
max_cores=0
for n in $CORE_COUNTS; do ((n > max_cores)) && max_cores=$n; done
((${#CPUS[@]} >= max_cores + 2)) ||
    die "needs $((max_cores + 2)) processors ($max_cores measured, 2 for the server); has ${#CPUS[@]}"
cpus_of() { # count: the first COUNT processors, as a taskset list
    local IFS=,
    echo "${CPUS[*]:0:$1}"
}
SERVER_CPUS=$(
    IFS=,
    echo "${CPUS[*]:$max_cores}"
)

# --- build ------------------------------------------------------------------
if [[ -z ${VELTO_BIN:-} || -z ${PLATFORM_BIN:-} ]]; then
    echo "building the release preset (output in $LOG)..."
    note "build"
    (cd "$ROOT" && cmake --preset release && cmake --build --preset release -j "$JOBS") \
        >>"$LOG" 2>&1 || die "release build failed"
fi
[[ -x $VELTO && -x $PLATFORM ]] || die "built binaries not found"

# --- platform, credentials, rsync daemon ------------------------------------
note "server"
taskset -c "$SERVER_CPUS" "$PLATFORM" --listen 127.0.0.1:0 --data "$WORK/platform-data" \
    --token "$TOKEN=$ORG:Bench" >"$WORK/server.out" 2>>"$LOG" &
SERVER_PID=$!
API_URL=
for _ in $(seq 100); do
    API_URL=$(sed -n 's/^velto-platform listening on //p' "$WORK/server.out")
    [[ -n $API_URL ]] && break
    kill -0 "$SERVER_PID" 2>/dev/null || die "velto-platform did not start"
    sleep 0.1
done
[[ -n $API_URL ]] || die "velto-platform did not report its address"
mkdir -p "$WORK/home"
export HOME="$WORK/home" VELTO_API_URL="$API_URL" NO_COLOR=1 XDG_CACHE_HOME="$WORK/cache"
note "auth login"
"$VELTO" auth login "$TOKEN" bench </dev/null >>"$LOG" 2>&1 || die "velto auth login failed"

RSYNC_URL=
if [[ $HAVE_RSYNC == yes ]]; then
    mkdir -p "$WORK/rsync-data"
    RSYNC_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$WORK/rsyncd.conf" <<CONF
use chroot = no
# A daemon started by root would write as nobody, which may not write here.
uid = $(id -u)
gid = $(id -g)
pid file = $WORK/rsyncd.pid
[bench]
path = $WORK/rsync-data
read only = no
CONF
    taskset -c "$SERVER_CPUS" rsync --daemon --no-detach --address=127.0.0.1 \
        --port="$RSYNC_PORT" --config="$WORK/rsyncd.conf" 2>>"$LOG" &
    RSYNC_PID=$!
    RSYNC_URL="rsync://127.0.0.1:$RSYNC_PORT/bench"
    sleep 0.5
fi

# --- measuring ---------------------------------------------------------------
# timed DIR CMD...: run CMD in DIR; prints its wall seconds. A failure ends
# the benchmark.
timed() {
    local dir=$1 out wall rss code
    shift
    note "$*"
    out=$(cd "$dir" && python3 "$HERE/run_measured.py" "$LOG" -- "$@") || die "cannot run $*"
    read -r wall rss code <<<"$out"
    [[ $code == 0 ]] || die "$* failed (exit $code)"
    echo "$wall"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

ROWS=()
# row LABEL CORES VELTO_TIMES... -- BASELINE_TIMES...: one line of the table.
row() {
    local label=$1 cores=$2 a=() b=() seen=no
    shift 2
    for t in "$@"; do
        if [[ $t == -- ]]; then seen=yes; elif [[ $seen == yes ]]; then b+=("$t"); else a+=("$t"); fi
    done
    local ma mb
    ma=$(median "${a[@]}")
    if ((${#b[@]})); then
        mb=$(median "${b[@]}")
        ROWS+=("$(printf '%-56s %5s %9.3f %9.3f %7s' "$label" "$cores" "$ma" "$mb" "$(ratio "$ma" "$mb")")")
    else
        ROWS+=("$(printf '%-56s %5s %9.3f %9s %7s' "$label" "$cores" "$ma" "-" "no rsync")")
    fi
}

use_slug() { # dir slug
    sed -i -e "s/^slug: .*/slug: $2/" -e "s/^service: .*/service: Bench $2/" "$1/velto.yaml"
}

# The files a publish reads, NUL-separated, for md5sum and rsync.
list_files() { # dir
    (cd "$1" && { echo README.md; find docs -type f; } | LC_ALL=C sort | tr '\n' '\0') >"$1.nul"
}

# The small change and its undoing: 10 pages edited, one image added, one
# page (the last) deleted; then the other way round.
edited_pages() { (cd "$1" && find docs -name '*.md' | LC_ALL=C sort | head -n 10); }
small_change() { # dir
    local f
    for f in $(edited_pages "$1"); do printf '\nEdited for the benchmark.\n' >>"$1/$f"; done
    head -c 30000 /dev/urandom >"$1/docs/img/bench-added.png"
    (cd "$1" && find docs -name '*.md' | LC_ALL=C sort | tail -n 1) >"$WORK/held.name"
    mv "$1/$(cat "$WORK/held.name")" "$WORK/held.md"
}
undo_small_change() { # dir
    local f
    for f in $(edited_pages "$1"); do
        python3 - "$1/$f" <<'PY'
import sys
p = sys.argv[1]
t = open(p, encoding="utf-8").read()
open(p, "w", encoding="utf-8").write(t.removesuffix("\nEdited for the benchmark.\n"))
PY
    done
    rm -f "$1/docs/img/bench-added.png"
    mv "$WORK/held.md" "$1/$(cat "$WORK/held.name")"
}

measure_project() { # pages
    local pages=$1 images dir cores cpus r a b slug
    images=$((pages == 1000 ? IMAGES : 20))
    dir="$WORK/p$pages"
    echo "generating $pages pages, $images images..."
    python3 "$HERE/gen_project.py" "$dir" "bench$pages" --pages "$pages" --images "$images" \
        >>"$LOG" 2>&1 || die "cannot generate the project"
    list_files "$dir"
    (cd "$dir" && git init -q && git add -A && git -c user.name=b -c user.email=b@b commit -qm bench) ||
        die "cannot commit the project"
    for cores in $CORE_COUNTS; do
        cpus=$(cpus_of "$cores")
        echo "measuring $pages pages on $cores cores ($cpus)..."
        # All-new publishes, each to a new service, and rsync -r into a new
        # folder (not at 100k pages: minutes a run).
        a=() b=()
        ((pages > 20000)) || for r in $(seq "$RUNS"); do
            slug="new$pages-c$cores-$r"
            use_slug "$dir" "$slug"
            a+=("$(timed "$dir" taskset -c "$cpus" "$VELTO" docs publish --yes)")
            if [[ -n $RSYNC_URL ]]; then
                b+=("$(timed "$dir" taskset -c "$cpus" rsync -r --files-from="$dir.nul" --from0 . "$RSYNC_URL/$slug/")")
            fi
        done
        ((pages > 20000)) ||
            row "all-new publish, $pages pages + $images images" "$cores" "${a[@]}" -- "${b[@]}"
        ((pages == 1000)) && continue

        # The same service from here on: fill the hash cache (the second
        # publish sends what the images' hashes change).
        use_slug "$dir" "same$pages"
        timed "$dir" "$VELTO" docs publish --yes >/dev/null
        timed "$dir" "$VELTO" docs publish --yes >/dev/null
        a=() b=()
        for r in $(seq "$RUNS"); do
            a+=("$(timed "$dir" taskset -c "$cpus" "$VELTO" docs publish --yes)")
            b+=("$(timed "$dir" taskset -c "$cpus" git status --porcelain)")
        done
        row "unchanged, warm hash cache / git status, $pages" "$cores" "${a[@]}" -- "${b[@]}"

        a=() b=()
        for r in $(seq "$RUNS"); do
            a+=("$(timed "$dir" taskset -c "$cpus" "$VELTO" docs publish --yes --no-cache)")
            b+=("$(timed "$dir" taskset -c "$cpus" xargs -0 -P "$cores" -n 64 -a "$dir.nul" md5sum)")
        done
        row "unchanged, every file read / md5sum -P$cores, $pages" "$cores" "${a[@]}" -- "${b[@]}"

        ((pages == 20000)) || continue
        a=() b=()
        [[ -n $RSYNC_URL ]] && timed "$dir" rsync -rt --files-from="$dir.nul" --from0 . "$RSYNC_URL/same$cores/" >/dev/null
        for r in $(seq "$RUNS"); do
            small_change "$dir"
            a+=("$(timed "$dir" taskset -c "$cpus" "$VELTO" docs publish --yes)")
            if [[ -n $RSYNC_URL ]]; then
                b+=("$(timed "$dir" taskset -c "$cpus" rsync -rt --delete docs/ "$RSYNC_URL/same$cores/docs/")")
            fi
            undo_small_change "$dir"
            timed "$dir" "$VELTO" docs publish --yes >/dev/null
            [[ -n $RSYNC_URL ]] && timed "$dir" rsync -rt --delete docs/ "$RSYNC_URL/same$cores/docs/" >/dev/null
        done
        row "small change, warm cache / rsync -rt --delete, $pages" "$cores" "${a[@]}" -- "${b[@]}"
    done
}

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
for pages in $SIZES; do measure_project "$pages"; done
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

cat <<TABLE

velto publish on given cores: medians of $RUNS runs, velto and its baseline in turn on the same
cores; load average $LOAD_BEFORE before, $LOAD_AFTER after; rsync: $HAVE_RSYNC.

$(printf '%-56s %5s %9s %9s %7s' "case" "cores" "velto (s)" "base (s)" "ratio")
$(printf '%s\n' "${ROWS[@]}")
TABLE
echo "output of the commands: $LOG"
