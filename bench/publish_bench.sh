#!/usr/bin/env bash
# Publish benchmark: `velto docs publish` against a local velto-platform.
#
# Builds the release preset, generates a project (1,000 pages and 200 images,
# about 45 MB), and measures, in one run and as ratios so machines compare:
#   1. an unchanged publish against md5sum over the same files (warm cache);
#   2. an all-new publish against curl uploading the same files 10 at a time;
#   3. the all-new publish's peak memory with images four times larger;
#   4. `velto docs check` (local files alone) against md5sum over the same files.
# Prints a table; exits non-zero only when the set-up fails, never on a ratio.
#
# Environment knobs: RUNS (timed repetitions, median reported; default 3),
# PAGES, IMAGES, IMAGE_KIB (average image size), LARGE_FACTOR (default 4),
# JOBS (build jobs; default 2), KEEP=1 (keep the temporary folder),
# BENCH_LOG (where velto's and the server's output go), PLATFORM_BIN (another
# velto-platform binary, to compare server changes).

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
HERE="$ROOT/bench"
RUNS=${RUNS:-3}
PAGES=${PAGES:-1000}
IMAGES=${IMAGES:-200}
IMAGE_KIB=${IMAGE_KIB:-200}
LARGE_FACTOR=${LARGE_FACTOR:-4}
JOBS=${JOBS:-2}
TOKEN=velto_bench_token_0123456789abcdef
ORG=bench
VELTO="$ROOT/build/release/src/velto"
PLATFORM=${PLATFORM_BIN:-$ROOT/build/release/platform/velto-platform}

mkdir -p "$ROOT/build"
LOG=${BENCH_LOG:-$ROOT/build/publish_bench.log}
: >"$LOG"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/velto-publish-bench.XXXXXX")
SERVER_PID=

cleanup() {
    if [[ -n $SERVER_PID ]]; then
        kill "$SERVER_PID" 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
    fi
    if [[ ${KEEP:-0} == 1 ]]; then
        echo "kept $WORK" >&2
    else
        rm -rf "$WORK"
    fi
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

for tool in python3 md5sum curl xargs cmake; do
    command -v "$tool" >/dev/null || die "$tool is needed"
done

# --- build ------------------------------------------------------------------
echo "building the release preset (output in $LOG)..."
note "build"
(cd "$ROOT" && cmake --preset release && cmake --build --preset release -j "$JOBS") >>"$LOG" 2>&1 ||
    die "release build failed"
[[ -x $VELTO && -x $PLATFORM ]] || die "built binaries not found"

# --- projects ---------------------------------------------------------------
echo "generating projects..."
python3 "$HERE/gen_project.py" "$WORK/small" small --pages "$PAGES" --images "$IMAGES" \
    --image-kib "$IMAGE_KIB" || die "cannot generate the project"
python3 "$HERE/gen_project.py" "$WORK/large" large --pages "$PAGES" --images "$IMAGES" \
    --image-kib $((IMAGE_KIB * LARGE_FACTOR)) || die "cannot generate the large project"
bytes_of() { du -sb --exclude=velto.yaml "$1" | cut -f1; }
SMALL_MB=$(awk -v b="$(bytes_of "$WORK/small")" 'BEGIN { printf "%.1f", b / 1e6 }')
LARGE_MB=$(awk -v b="$(bytes_of "$WORK/large")" 'BEGIN { printf "%.1f", b / 1e6 }')

# Every file a publish reads, as paths relative to the project.
(cd "$WORK/small" && { echo README.md; find docs -type f; } | LC_ALL=C sort) >"$WORK/files.txt"
tr '\n' '\0' <"$WORK/files.txt" >"$WORK/files.nul"
FILE_COUNT=$(wc -l <"$WORK/files.txt")

# Point a project at its own service, so each all-new publish starts empty.
use_slug() { # dir slug
    sed -i -e "s/^slug: .*/slug: $2/" -e "s/^service: .*/service: Bench $2/" "$1/velto.yaml"
}

# --- platform and credentials -------------------------------------------------
note "server"
"$PLATFORM" --listen 127.0.0.1:0 --data "$WORK/platform-data" \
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
export HOME="$WORK/home" VELTO_API_URL="$API_URL" NO_COLOR=1
printf 'Authorization: Bearer %s\n' "$TOKEN" >"$WORK/auth.header"
note "auth login"
"$VELTO" auth login "$TOKEN" bench </dev/null >>"$LOG" 2>&1 || die "velto auth login failed"

# --- measuring ---------------------------------------------------------------
# measure DIR LABEL CMD...: run CMD in DIR; sets WALL (s) and RSS (KiB).
measure() {
    local dir=$1 label=$2 out code
    shift 2
    note "$label"
    out=$(cd "$dir" && python3 "$HERE/run_measured.py" "$LOG" -- "$@") || die "cannot run $label"
    read -r WALL RSS code <<<"$out"
    [[ $code == 0 ]] || die "$label failed (exit $code)"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

service_id() { # slug
    curl -sS -f -H @"$WORK/auth.header" "$API_URL/organizations/$ORG/services" |
        python3 -c '
import json, sys
slug = sys.argv[1]
for s in json.load(sys.stdin).get("services", []):
    if s.get("slug") == slug:
        print(s["id"])
        break
' "$1"
}

# The curl baseline's argument list: one fixed-length group of arguments per
# file, so xargs can start curl itself with no shell in between. Hashes are
# computed here, before and outside the timed part; the table shows what
# md5sum over the files costs, for those who want to add it.
curl_one() { # service-id prefix path hash
    printf '%s\0' -sS -f -o /dev/null -H @"$WORK/auth.header" -H 'Expect:' \
        -H 'Content-Type: application/octet-stream' --data-binary "@$3" \
        "$API_URL/services/$1/files?path=$2/$3&hash=$4"
}
CURL_ARGC=$(curl_one id prefix path hash | tr -cd '\0' | wc -c)
curl_args() { # service-id prefix
    local sum path
    (cd "$WORK/small" && xargs -0 -a "$WORK/files.nul" md5sum) | while read -r sum path; do
        curl_one "$1" "$2" "$path" "$sum"
    done >"$WORK/curl.args"
}

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
echo "measuring ($RUNS runs each; load average $LOAD_BEFORE)..."

# (a) all-new publishes, each to a fresh service, and (d) curl uploads of the
# same files, interleaved so that other load on the machine hits both alike.
NEW_T=() NEW_RSS=() CURL_T=()
for r in $(seq "$RUNS"); do
    use_slug "$WORK/small" "bench-new-$r"
    measure "$WORK/small" "all-new publish $r" "$VELTO" docs publish --yes
    NEW_T+=("$WALL") NEW_RSS+=("$RSS")

    id=$(service_id "bench-new-$r") || die "cannot list services"
    [[ -n $id ]] || die "service bench-new-$r was not created"
    curl_args "$id" "curl-$r"
    measure "$WORK/small" "curl upload $r" xargs -0 -P10 -n "$CURL_ARGC" -a "$WORK/curl.args" curl
    CURL_T+=("$WALL")
done

# (b) the second publish: images now have hashes, so links gain cache-busting
# values and the pages that show images are uploaded again.
measure "$WORK/small" "second publish" "$VELTO" docs publish --yes
SECOND_T=$WALL

# (c) unchanged publishes against md5sum, both on a warm cache.
(cd "$WORK/small" && xargs -0 -a "$WORK/files.nul" md5sum >/dev/null) || die "md5sum failed"
# The check reads every page and looks at every file a publish would, so
# md5sum over those files is its yardstick too.
SAME_T=() MD5_T=() CHECK_T=()
for r in $(seq "$RUNS"); do
    measure "$WORK/small" "md5sum $r" xargs -0 -a "$WORK/files.nul" md5sum
    MD5_T+=("$WALL")
    measure "$WORK/small" "unchanged publish $r" "$VELTO" docs publish --yes
    SAME_T+=("$WALL")
    measure "$WORK/small" "docs check $r" "$VELTO" docs check
    CHECK_T+=("$WALL")
done
UNCHANGED_OK=yes
tail -n 40 "$LOG" | grep -q "No changes detected" || UNCHANGED_OK=no

# (e) all-new publishes with larger images, for peak memory.
LARGE_T=() LARGE_RSS=()
for r in $(seq "$RUNS"); do
    use_slug "$WORK/large" "bench-large-$r"
    measure "$WORK/large" "all-new publish, large images $r" "$VELTO" docs publish --yes
    LARGE_T+=("$WALL") LARGE_RSS+=("$RSS")
done
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

# --- results -------------------------------------------------------------------
new_t=$(median "${NEW_T[@]}")
new_rss=$(median "${NEW_RSS[@]}")
curl_t=$(median "${CURL_T[@]}")
same_t=$(median "${SAME_T[@]}")
md5_t=$(median "${MD5_T[@]}")
check_t=$(median "${CHECK_T[@]}")
large_t=$(median "${LARGE_T[@]}")
large_rss=$(median "${LARGE_RSS[@]}")
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v r="$1" -v op="$2" -v lim="$3" \
    'BEGIN { ok = (op == "<=") ? r <= lim : r < lim; print ok ? "met" : "MISSED" }'; }

r1=$(ratio "$same_t" "$md5_t")
r2=$(ratio "$new_t" "$curl_t")
r3=$(ratio "$large_rss" "$new_rss")
r4=$(ratio "$check_t" "$md5_t")

cat <<EOF

velto publish benchmark: $PAGES pages + README, $IMAGES images; $FILE_COUNT files, $SMALL_MB MB
(images x$LARGE_FACTOR: $LARGE_MB MB). Medians of $RUNS runs; $(nproc) cores;
load average $LOAD_BEFORE before, $LOAD_AFTER after.

measurement                                      time (s)   peak RSS (MiB)
all-new publish                                  $(printf '%8.2f   %8s' "$new_t" "$(mib "$new_rss")")
curl, 10 at a time (hashes computed beforehand)  $(printf '%8.2f' "$curl_t")
second publish (cache-busting re-uploads)        $(printf '%8.2f' "$SECOND_T")
unchanged publish                                $(printf '%8.2f' "$same_t")
md5sum over the same files (warm cache)          $(printf '%8.2f' "$md5_t")
docs check                                       $(printf '%8.2f' "$check_t")
$(printf '%-49s' "all-new publish, images x$LARGE_FACTOR")$(printf '%8.2f   %8s' "$large_t" "$(mib "$large_rss")")

target                                           ratio   goal     result
1 unchanged publish / md5sum                     $(printf '%5s   %-6s   %s' "$r1" "<= 1" "$(verdict "$r1" "<=" 1)")
2 all-new publish / curl                         $(printf '%5s   %-6s   %s' "$r2" "< 1" "$(verdict "$r2" "<" 1)")
$(printf '%-49s' "3 peak RSS, images x$LARGE_FACTOR / small images")$(printf '%5s   %-6s   %s' "$r3" "<= 1.25" "$(verdict "$r3" "<=" 1.25)")
4 docs check / md5sum                            $(printf '%5s   %-6s   %s' "$r4" "< 1" "$(verdict "$r4" "<" 1)")
EOF
[[ $UNCHANGED_OK == yes ]] || echo "note: the unchanged publish did not report 'No changes detected'; see $LOG"
echo "velto and server output: $LOG"
