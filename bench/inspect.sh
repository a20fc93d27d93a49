#!/usr/bin/env bash
# The inspection (`tamrix photo.jpg`: decode, fingerprint, palette) against
# `djpeg -outfile /dev/null` decoding the same photo-like JPEG, at 12, 48 and 100 megapixels:
# the mean times in one hyperfine run per size with their ratio (goal: at most 1.1 at 12 and
# 48 MP), and the peak resident sizes from /usr/bin/time -v (goal: at most 64 MB at 48 MP).
# Usage: bench/inspect.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
"$ROOT/scripts/make-large-images" >/dev/null
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# peak FILE COMMAND...: the command's peak resident size in kilobytes.
peak() {
  /usr/bin/time -v -o "$OUT/time.txt" "$@" >/dev/null
  awk -F': ' '/Maximum resident set size/ {print $2}' "$OUT/time.txt"
}

echo "| image | tamrix | djpeg | ratio | tamrix peak RSS | djpeg peak RSS |"
echo "|---|---|---|---|---|---|"
for name in photo-4000x3000 photo-8000x5984 photo-12000x8336; do
  jpg="$DATA/$name.jpg"
  size=${name#photo-}
  # The tool must read the whole image before its times mean anything.
  grep -q "尺寸: $size" <("$TOOL" "$jpg") || { echo "bad inspection of $jpg" >&2; exit 1; }
  hyperfine -N --warmup 3 --runs 15 --export-json "$OUT/$name.json" \
    -n tamrix "'$TOOL' '$jpg'" -n djpeg "djpeg -outfile /dev/null '$jpg'" >/dev/null
  t_rss=$(peak "$TOOL" "$jpg")
  d_rss=$(peak djpeg -outfile /dev/null "$jpg")
  python3 - "$OUT/$name.json" "$size" "$t_rss" "$d_rss" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
t, d = r["tamrix"], r["djpeg"]
print(f"| {sys.argv[2]} | {t['mean']*1e3:.1f} ± {t['stddev']*1e3:.1f} ms | {d['mean']*1e3:.1f} ± {d['stddev']*1e3:.1f} ms "
      f"| {t['mean'] / d['mean']:.2f} | {int(sys.argv[3]) / 1024:.1f} MB | {int(sys.argv[4]) / 1024:.1f} MB |")
PY
done
echo
echo "ratio: tamrix time / djpeg time (goal <= 1.10 at 12 and 48 MP); peak RSS goal at 48 MP: <= 64 MB"
