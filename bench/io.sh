#!/usr/bin/env bash
# Image input and output: the tool loads a 4000x3000 photo-like JPEG and PNG and saves them
# again in the same format (JPEG at quality 85, PNG at the default compression level), against
# `vips copy` and ImageMagick's convert doing the same, in one hyperfine run per format; then
# the JPEG saved as PNG on one core. The file sizes are listed at the end.
# Usage: bench/io.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
"$ROOT/scripts/make-bench-images" >/dev/null
JPG="$ROOT/bench/data/photo-4000x3000.jpg"
PNG="$ROOT/bench/data/photo-4000x3000.png"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# The tool's files must be what their names say, readable by another decoder, before their
# times mean anything.
"$TOOL" -o "$OUT/check.jpg" "$JPG" >/dev/null
"$TOOL" -o "$OUT/check.png" "$PNG" >/dev/null
[ "$("$IM" "$OUT/check.jpg" -format '%m %wx%h' info:)" = "JPEG 4000x3000" ] || { echo "bad JPEG output" >&2; exit 1; }
[ "$(/usr/bin/compare -metric AE "$PNG" "$OUT/check.png" null: 2>&1)" = "0" ] || { echo "PNG output differs" >&2; exit 1; }

run() {  # name, then hyperfine arguments
  local name=$1
  shift
  hyperfine --warmup "${WARMUP:-2}" --runs "${RUNS:-10}" --export-markdown "$OUT/$name.md" --export-json "$OUT/$name.json" "$@" >/dev/null
  echo "### $name"
  cat "$OUT/$name.md"
  # The ratio of each peer's mean to the tool's (above 1: the tool is faster).
  python3 - "$OUT/$name.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
base = r[0]["mean"]
for x in r[1:]:
    print(f"{x['command']}: {x['mean'] / base:.2f}x the time of {r[0]['command']}")
PY
  echo
}

run jpeg-load-save \
  -n "tamrix (jpeg q85)" "'$TOOL' -o '$OUT/t.jpg' '$JPG'" \
  -n "vips copy (jpeg q85)" "vips copy '$JPG' '$OUT/v.jpg[Q=85]'" \
  -n "convert (jpeg q85)" "'$IM' '$JPG' -quality 85 '$OUT/m.jpg'"
run png-load-save \
  -n "tamrix (png)" "'$TOOL' -o '$OUT/t.png' '$PNG'" \
  -n "vips copy (png)" "vips copy '$PNG' '$OUT/v.png'" \
  -n "convert (png)" "'$IM' '$PNG' '$OUT/m.png'"
# Saving PNG alone, on one core: the same JPEG decoded by the same library, then written as
# PNG at the default compression level by each tool with one thread.
export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1
WARMUP=1 RUNS=5 run png-save-one-core \
  -n "taskset -c 0 tamrix (jpeg to png)" "taskset -c 0 '$TOOL' -o '$OUT/t1.png' '$JPG'" \
  -n "taskset -c 0 vips copy (jpeg to png)" "taskset -c 0 vips copy '$JPG' '$OUT/v1.png'" \
  -n "taskset -c 0 convert (jpeg to png)" "taskset -c 0 '$IM' '$JPG' '$OUT/m1.png'"
if command -v pngcheck >/dev/null; then pngcheck -q "$OUT/t1.png" || { echo "pngcheck rejects the PNG" >&2; exit 1; }; fi
[ "$(/usr/bin/compare -metric AE "$JPG" "$OUT/t1.png" null: 2>&1)" = "0" ] || { echo "PNG output differs" >&2; exit 1; }
ls -l "$OUT"/*.jpg "$OUT"/*.png | awk '{print "  " $5, $NF}' | sed "s|$OUT/||"
