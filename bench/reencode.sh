#!/usr/bin/env bash
# JPEG -> JPEG with per-pixel work at 12, 48 and 100 megapixels: the tool's re-encode
# (`-o out.jpg`) and grey re-encode (`-grayscale -o out.jpg`), streamed a band of rows at a time,
# against vips doing the same (`vips copy`, `vips colourspace b-w`, quality 85); mean times from
# one hyperfine run per case and peak resident sizes from /usr/bin/time -v.
# Usage: bench/reencode.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
"$ROOT/scripts/make-large-images" >/dev/null
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

peak() {  # COMMAND...: its peak resident size in megabytes
  /usr/bin/time -v -o "$OUT/time.txt" "$@" >/dev/null
  awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$OUT/time.txt"
}

for name in photo-4000x3000 photo-8000x5984 photo-12000x8336; do
  jpg="$DATA/$name.jpg"
  for op in copy grey; do
    if [ $op = copy ]; then flags=""; vips="vips copy '$jpg' '$OUT/v.jpg[Q=85]'"; else flags="-grayscale"; vips="vips colourspace '$jpg' '$OUT/v.jpg[Q=85]' b-w"; fi
    # The tool's file must be the picture before its times mean anything.
    "$TOOL" $flags -o "$OUT/t.jpg" "$jpg" >/dev/null
    [ "$("$IM" "$OUT/t.jpg" -format '%m %wx%h' info:)" = "JPEG ${name#photo-}" ] || { echo "bad JPEG output" >&2; exit 1; }
    hyperfine -N --warmup 2 --runs 8 --export-json "$OUT/r.json" \
      -n tamrix "$TOOL $flags -o $OUT/t.jpg $jpg" -n vips "bash -c \"$vips\"" >/dev/null
    t_rss=$(peak "$TOOL" $flags -o "$OUT/t.jpg" "$jpg")
    v_rss=$(peak bash -c "$vips")
    python3 - "$OUT/r.json" "${name#photo-} $op" "$t_rss" "$v_rss" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
t, v = r["tamrix"], r["vips"]
print(f"{sys.argv[2]:>16}: tamrix {t*1e3:7.1f} ms {sys.argv[3]:>6} MB | vips {v*1e3:7.1f} ms {sys.argv[4]:>6} MB"
      f" | vips/tamrix time {v / t:.2f}, RSS tamrix/vips {float(sys.argv[3]) / float(sys.argv[4]):.2f}")
PY
  done
done
echo "vips/tamrix above 1: the tool is faster (goal: at least 1 at 48 MP; RSS tamrix/vips at most 1.5); vips runs under bash -c."
