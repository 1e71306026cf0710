#!/usr/bin/env bash
# OpenAPI benchmark: the document test of `velto docs check` (the same test
# `spec publish` and `docs publish` hold a spec file to) over generated
# documents of growing size. For each it prints the wall time, the peak
# memory, memory per byte of the file and time against md5sum reading the
# same file, so that machines compare: memory should stay a small multiple
# of the file's size and the time ratio steady as files grow tenfold.
# Documents: block YAML and one-line JSON of about SIZES bytes (about 85
# bytes a path, one operationId in ten repeated), a 2 MB JSON array nested
# a million levels deep (refused at once), and 10 MB of YAML flow lists
# nested just under the check's limit (the costliest shape it accepts).
# Prints a table; exits non-zero only when the set-up fails, never on a ratio.
#
# Environment knobs: SIZES (default "10000000 100000000"), DEEP=0 (leave the
# nested and flow documents out: a build without the nesting limit takes
# minutes over them), JOBS (build jobs;
# default 2), KEEP=1 (keep the temporary folder), BENCH_LOG (where velto's
# output goes), VELTO_BIN (another velto binary, to compare with an earlier
# build; the build is then skipped).

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
HERE="$ROOT/bench"
SIZES=${SIZES:-"10000000 100000000"}
JOBS=${JOBS:-2}

if [[ -z "${VELTO_BIN:-}" ]]; then
    cmake --preset release -S "$ROOT" >/dev/null
    cmake --build --preset release -j "$JOBS" --target velto >/dev/null
    VELTO_BIN="$ROOT/build/release/src/velto"
fi
VELTO_BIN=$(realpath "$VELTO_BIN")

WORK=$(mktemp -d)
LOG=${BENCH_LOG:-$WORK/bench.log}
[[ "${KEEP:-}" == 1 ]] || trap 'rm -rf "$WORK"' EXIT

PROJECT="$WORK/project"
mkdir -p "$PROJECT/docs"
printf '# Bench\n' >"$PROJECT/docs/index.md"
printf 'service: Bench\nslug: bench\nconfig:\n    docsFolder: docs\n    apiSpecPath: openapi.yaml\n' \
    >"$PROJECT/velto.yaml"

measure() {  # prints "<wall> <rss KiB> <exit>"
    (cd "$PROJECT" && python3 "$HERE/run_measured.py" "$LOG" -- "$@")
}

printf '%-8s %12s %9s %10s %9s %10s %5s\n' kind bytes seconds "peak MiB" "RSS/size" "x md5sum" exit
run_case() {
    local kind=$1 size=$2
    python3 "$HERE/gen_openapi.py" "$kind" "$size" "$PROJECT/openapi.yaml"
    local bytes
    bytes=$(stat -c %s "$PROJECT/openapi.yaml")
    cat "$PROJECT/openapi.yaml" >/dev/null  # warm the page cache
    read -r base _ _ < <(measure md5sum openapi.yaml)
    read -r wall rss code < <(measure "$VELTO_BIN" docs check)
    awk -v k="$kind" -v b="$bytes" -v w="$wall" -v r="$rss" -v m="$base" -v c="$code" 'BEGIN {
        printf "%-8s %12d %9.2f %10.1f %9.2f %10.1f %5d\n", k, b, w, r / 1024, r * 1024 / b,
               (m > 0 ? w / m : 0), c }'
}

for size in $SIZES; do
    run_case yaml "$size"
    run_case json "$size"
done
if [[ "${DEEP:-1}" != 0 ]]; then
    run_case nested 2000000
    run_case flow 10000000
fi
