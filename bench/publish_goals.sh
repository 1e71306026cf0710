#!/usr/bin/env bash
# Publish benchmark: `velto docs publish` against a local velto-platform.
#
# Builds the release preset, generates a project (1,000 pages and 200 images,
# about 45 MB) and a large one (20,000 pages and 20 images), and measures, in
# one run and as ratios so machines compare:
#   1. an unchanged publish against md5sum over the same files (warm page
#      cache), reading every file (--no-cache) and with a warm hash cache;
#   2. an all-new publish against curl uploading the same files 10 at a time;
#   3. the all-new publish's peak memory with images four times larger;
#   4. `velto docs check` (local files alone) against md5sum over the same files;
#   5. the peak memory of the all-new and the unchanged publish of the large
#      project against the size of its Markdown, and the cost per page at
#      both sizes.
# Prints a table; exits non-zero only when the set-up fails, never on a ratio.
#
# Environment knobs: RUNS (timed repetitions, median reported; default 3),
# PAGES, IMAGES, IMAGE_KIB (average image size), LARGE_FACTOR (default 4),
# BIG_PAGES (default 20000; 0 leaves the large project out), BIG_IMAGES
# (default 20), BIG_RUNS (repetitions of its all-new publish and curl upload,
# the slow part; default 1), JOBS (build jobs; default 2), KEEP=1 (keep the
# temporary folder), BENCH_LOG (where velto's and the server's output go),
# VELTO_BIN and PLATFORM_BIN (other velto and velto-platform binaries, to
# compare with an earlier build; the build is then skipped).

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
HERE="$ROOT/bench"
RUNS=${RUNS:-3}
PAGES=${PAGES:-1000}
IMAGES=${IMAGES:-200}
IMAGE_KIB=${IMAGE_KIB:-200}
LARGE_FACTOR=${LARGE_FACTOR:-4}
BIG_PAGES=${BIG_PAGES:-20000}
BIG_IMAGES=${BIG_IMAGES:-20}
BIG_RUNS=${BIG_RUNS:-1}
JOBS=${JOBS:-2}
TOKEN=velto_bench_token_0123456789abcdef
ORG=bench
VELTO=${VELTO_BIN:-$ROOT/build/release/src/velto}
PLATFORM=${PLATFORM_BIN:-$ROOT/build/release/platform/velto-platform}

mkdir -p "$ROOT/build"
LOG=${BENCH_LOG:-$ROOT/build/publish_goals.log}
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
    echo "publish_goals: $*" >&2
    echo "publish_goals: see $LOG" >&2
    exit 1
}

note() { printf '\n=== %s\n' "$*" >>"$LOG"; }

for tool in python3 md5sum curl xargs cmake; do
    command -v "$tool" >/dev/null || die "$tool is needed"
done

# --- build ------------------------------------------------------------------
if [[ -z ${VELTO_BIN:-} || -z ${PLATFORM_BIN:-} ]]; then
    echo "building the release preset (output in $LOG)..."
    note "build"
    (cd "$ROOT" && cmake --preset release && cmake --build --preset release -j "$JOBS") \
        >>"$LOG" 2>&1 || die "release build failed"
fi
[[ -x $VELTO && -x $PLATFORM ]] || die "built binaries not found"
# Builds from before the hash cache read every file anyway.
NO_CACHE=()
"$VELTO" docs publish --help 2>/dev/null | grep -q -- --no-cache && NO_CACHE=(--no-cache)

# --- projects ---------------------------------------------------------------
echo "generating projects..."
python3 "$HERE/gen_project.py" "$WORK/small" small --pages "$PAGES" --images "$IMAGES" \
    --image-kib "$IMAGE_KIB" || die "cannot generate the project"
python3 "$HERE/gen_project.py" "$WORK/large" large --pages "$PAGES" --images "$IMAGES" \
    --image-kib $((IMAGE_KIB * LARGE_FACTOR)) || die "cannot generate the large project"
if ((BIG_PAGES > 0)); then
    python3 "$HERE/gen_project.py" "$WORK/big" big --pages "$BIG_PAGES" --images "$BIG_IMAGES" \
        --image-kib "$IMAGE_KIB" || die "cannot generate the project of $BIG_PAGES pages"
fi
bytes_of() { du -sb --exclude=velto.yaml "$1" | cut -f1; }
markdown_bytes() { find "$1" -name '*.md' -printf '%s\n' | awk '{ b += $1 } END { print b + 0 }'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
SMALL_MB=$(mb "$(bytes_of "$WORK/small")")
LARGE_MB=$(mb "$(bytes_of "$WORK/large")")

# Every file a publish reads, as paths relative to the project, in
# <project>.nul (NUL-separated) and <project>.txt.
list_files() { # project
    (cd "$WORK/$1" && { echo README.md; find docs -type f; } | LC_ALL=C sort) >"$WORK/$1.txt"
    tr '\n' '\0' <"$WORK/$1.txt" >"$WORK/$1.nul"
}
list_files small
FILE_COUNT=$(wc -l <"$WORK/small.txt")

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
export HOME="$WORK/home" VELTO_API_URL="$API_URL" NO_COLOR=1 XDG_CACHE_HOME="$WORK/cache"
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
curl_args() { # project service-id prefix
    local sum path
    (cd "$WORK/$1" && xargs -0 -a "$WORK/$1.nul" md5sum) | while read -r sum path; do
        curl_one "$2" "$3" "$path" "$sum"
    done >"$WORK/curl.args"
}

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
echo "measuring ($RUNS runs each; load average $LOAD_BEFORE)..."

# all_new_against_curl PROJECT SLUG-PREFIX RUNS: all-new publishes, each to a
# fresh service, and curl uploads of the same files, interleaved so that
# other load on the machine hits both alike. Sets NEW_T, NEW_RSS and CURL_T.
all_new_against_curl() {
    local project=$1 prefix=$2 runs=$3 r id
    NEW_T=() NEW_RSS=() CURL_T=()
    for r in $(seq "$runs"); do
        use_slug "$WORK/$project" "$prefix-$r"
        measure "$WORK/$project" "all-new publish $prefix $r" "$VELTO" docs publish --yes
        NEW_T+=("$WALL") NEW_RSS+=("$RSS")

        id=$(service_id "$prefix-$r") || die "cannot list services"
        [[ -n $id ]] || die "service $prefix-$r was not created"
        curl_args "$project" "$id" "curl-$r"
        measure "$WORK/$project" "curl upload $prefix $r" \
            xargs -0 -P10 -n "$CURL_ARGC" -a "$WORK/curl.args" curl
        CURL_T+=("$WALL")
    done
}

# unchanged_against_md5 PROJECT RUNS [check]: md5sum over the project's
# files, an unchanged publish that reads every file, one with a warm hash
# cache and, when asked, `docs check`, interleaved, each on a warm page
# cache. Sets MD5_T, COLD_T, COLD_RSS, WARM_T, WARM_RSS, CHECK_T and
# UNCHANGED_OK.
unchanged_against_md5() {
    local project=$1 runs=$2 check=${3:-} r
    (cd "$WORK/$project" && xargs -0 -a "$WORK/$project.nul" md5sum >/dev/null) ||
        die "md5sum failed"
    # Fills the hash cache, whatever an earlier run left in it.
    measure "$WORK/$project" "unchanged publish $project, filling the cache" \
        "$VELTO" docs publish --yes
    MD5_T=() COLD_T=() COLD_RSS=() WARM_T=() WARM_RSS=() CHECK_T=()
    UNCHANGED_OK=yes
    for r in $(seq "$runs"); do
        measure "$WORK/$project" "md5sum $project $r" xargs -0 -a "$WORK/$project.nul" md5sum
        MD5_T+=("$WALL")
        measure "$WORK/$project" "unchanged publish $project, every file read $r" \
            "$VELTO" docs publish --yes "${NO_CACHE[@]}"
        COLD_T+=("$WALL") COLD_RSS+=("$RSS")
        tail -n 3 "$LOG" | grep -q "No changes detected" || UNCHANGED_OK=no
        if ((${#NO_CACHE[@]})); then
            measure "$WORK/$project" "unchanged publish $project, warm hash cache $r" \
                "$VELTO" docs publish --yes
            WARM_T+=("$WALL") WARM_RSS+=("$RSS")
            tail -n 3 "$LOG" | grep -q "No changes detected" || UNCHANGED_OK=no
        fi
        if [[ -n $check ]]; then
            measure "$WORK/$project" "docs check $r" "$VELTO" docs check
            CHECK_T+=("$WALL")
        fi
    done
}

median_or_none() { if (($#)); then median "$@"; else echo 0; fi; }

# --- the project of $PAGES pages -------------------------------------------------
all_new_against_curl small bench-new "$RUNS"
new_t=$(median "${NEW_T[@]}") new_rss=$(median "${NEW_RSS[@]}") curl_t=$(median "${CURL_T[@]}")

# The second publish: images now have hashes, so links gain cache-busting
# values and the pages that show images are uploaded again.
measure "$WORK/small" "second publish" "$VELTO" docs publish --yes
SECOND_T=$WALL

# The check reads every page and looks at every file a publish would, so
# md5sum over those files is its yardstick too.
unchanged_against_md5 small "$RUNS" check
md5_t=$(median "${MD5_T[@]}") cold_t=$(median "${COLD_T[@]}") cold_rss=$(median "${COLD_RSS[@]}")
warm_t=$(median_or_none "${WARM_T[@]}") check_t=$(median "${CHECK_T[@]}")
SMALL_OK=$UNCHANGED_OK

# All-new publishes with larger images, for peak memory.
LARGE_T=() LARGE_RSS=()
for r in $(seq "$RUNS"); do
    use_slug "$WORK/large" "bench-large-$r"
    measure "$WORK/large" "all-new publish, large images $r" "$VELTO" docs publish --yes
    LARGE_T+=("$WALL") LARGE_RSS+=("$RSS")
done
large_t=$(median "${LARGE_T[@]}") large_rss=$(median "${LARGE_RSS[@]}")

# --- the project of $BIG_PAGES pages ---------------------------------------------
if ((BIG_PAGES > 0)); then
    list_files big
    BIG_FILES=$(wc -l <"$WORK/big.txt")
    BIG_MD=$(markdown_bytes "$WORK/big")
    all_new_against_curl big bench-big "$BIG_RUNS"
    big_new_t=$(median "${NEW_T[@]}") big_new_rss=$(median "${NEW_RSS[@]}")
    big_curl_t=$(median "${CURL_T[@]}")
    measure "$WORK/big" "second publish, $BIG_PAGES pages" "$VELTO" docs publish --yes
    BIG_SECOND_T=$WALL
    unchanged_against_md5 big "$RUNS"
    big_md5_t=$(median "${MD5_T[@]}") big_cold_t=$(median "${COLD_T[@]}")
    big_cold_rss=$(median "${COLD_RSS[@]}") big_warm_t=$(median_or_none "${WARM_T[@]}")
    big_warm_rss=$(median_or_none "${WARM_RSS[@]}")
    BIG_OK=$UNCHANGED_OK
fi
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

# --- results -------------------------------------------------------------------
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v r="$1" -v op="$2" -v lim="$3" \
    'BEGIN { ok = (op == "<=") ? r <= lim : r < lim; print ok ? "met" : "MISSED" }'; }
row() { printf '%-52s%8.2f   %8s\n' "$1" "$2" "${3:+$(mib "$3")}"; }
goal() { # label ratio op limit
    if [[ $2 == n/a ]]; then
        printf '%-52s%5s   %-7s  %s\n' "$1" "n/a" "$3 $4" "-"
    else
        printf '%-52s%5s   %-7s  %s\n' "$1" "$2" "$3 $4" "$(verdict "$2" "$3" "$4")"
    fi
}
per_page() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.3f", (n > 0 ? t * 1000 / n : 0) }'; }
warm_ratio() { if ((${#NO_CACHE[@]})); then ratio "$1" "$2"; else echo n/a; fi; }

cat <<EOF

velto publish benchmark: $PAGES pages + README, $IMAGES images; $FILE_COUNT files, $SMALL_MB MB
(images x$LARGE_FACTOR: $LARGE_MB MB). Medians of $RUNS runs; $(nproc) cores;
load average $LOAD_BEFORE before, $LOAD_AFTER after.

measurement                                         time (s)   peak RSS (MiB)
$(row "all-new publish" "$new_t" "$new_rss")
$(row "curl, 10 at a time (hashes computed beforehand)" "$curl_t")
$(row "second publish (cache-busting re-uploads)" "$SECOND_T")
$(row "unchanged publish, every file read" "$cold_t" "$cold_rss")
$(row "unchanged publish, warm hash cache" "$warm_t")
$(row "md5sum over the same files (warm page cache)" "$md5_t")
$(row "docs check" "$check_t")
$(row "all-new publish, images x$LARGE_FACTOR" "$large_t" "$large_rss")

target                                              ratio   goal     result
$(goal "1 unchanged publish / md5sum" "$(ratio "$cold_t" "$md5_t")" "<=" 1)
$(goal "1 unchanged publish, warm hash cache / md5sum" "$(warm_ratio "$warm_t" "$md5_t")" "<=" 0.5)
$(goal "2 all-new publish / curl" "$(ratio "$new_t" "$curl_t")" "<=" 0.4)
$(goal "3 peak RSS, images x$LARGE_FACTOR / small images" "$(ratio "$large_rss" "$new_rss")" "<=" 1.25)
$(goal "4 docs check / md5sum" "$(ratio "$check_t" "$md5_t")" "<" 1)
EOF
[[ $SMALL_OK == yes ]] || echo "note: an unchanged publish did not report 'No changes detected'; see $LOG"

if ((BIG_PAGES > 0)); then
    cat <<EOF

$BIG_PAGES pages + README, $BIG_IMAGES images: $BIG_FILES files, $(mb "$BIG_MD") MB of Markdown.
Medians of $RUNS runs (all-new publish and curl: $BIG_RUNS).

measurement                                         time (s)   peak RSS (MiB)
$(row "all-new publish" "$big_new_t" "$big_new_rss")
$(row "curl, 10 at a time (hashes computed beforehand)" "$big_curl_t")
$(row "second publish (cache-busting re-uploads)" "$BIG_SECOND_T")
$(row "unchanged publish, every file read" "$big_cold_t" "$big_cold_rss")
$(row "unchanged publish, warm hash cache" "$big_warm_t" "$big_warm_rss")
$(row "md5sum over the same files (warm page cache)" "$big_md5_t")

target                                              ratio   goal     result
$(goal "1 unchanged publish / md5sum" "$(ratio "$big_cold_t" "$big_md5_t")" "<=" 1)
$(goal "1 unchanged publish, warm hash cache / md5sum" "$(warm_ratio "$big_warm_t" "$big_md5_t")" "<=" 0.5)
$(goal "2 all-new publish / curl" "$(ratio "$big_new_t" "$big_curl_t")" "<=" 0.4)
$(goal "5 all-new peak RSS / Markdown size" "$(ratio "$((big_new_rss * 1024))" "$BIG_MD")" "<" 2)
$(goal "5 unchanged peak RSS / Markdown size" "$(ratio "$((big_cold_rss * 1024))" "$BIG_MD")" "<" 1.2)

cost per page (ms)                    $(printf '%11s   %12s' "$PAGES pages" "$BIG_PAGES pages")
all-new publish                       $(printf '%11s   %12s' "$(per_page "$new_t" "$PAGES")" "$(per_page "$big_new_t" "$BIG_PAGES")")
unchanged publish, every file read    $(printf '%11s   %12s' "$(per_page "$cold_t" "$PAGES")" "$(per_page "$big_cold_t" "$BIG_PAGES")")
unchanged publish, warm hash cache    $(printf '%11s   %12s' "$(per_page "$warm_t" "$PAGES")" "$(per_page "$big_warm_t" "$BIG_PAGES")")
EOF
    [[ $BIG_OK == yes ]] ||
        echo "note: an unchanged publish did not report 'No changes detected'; see $LOG"
fi
echo "velto and server output: $LOG"
