#!/usr/bin/env bash
# Crafted inputs that once cost far more than their pixels, against vips and ImageMagick
# decoding the same files (`vips avg`, `convert ... null:`), in one hyperfine run each, pinned
# to two cores: a 16x16 PNG whose zlib stream goes on for 256 MiB of zeros past its last row;
# a 4096x2048 float RGBA TIFF in one deflated strip; a 32767x4096 progressive JPEG of 442
# scans (refused by the tool, decoded or refused by the peers); and a 4000x3000 interlaced
# translucent PNG written again as PNG. Peak resident sizes from /usr/bin/time -v follow.
# BASE=/path/to/an/older/tamrix adds that binary to every run, for a before and after.
# Usage: [BASE=tamrix-binary] bench/costly_inputs.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
PIN=${PIN:-taskset -c 2,3}
export VIPS_CONCURRENCY=2 MAGICK_THREAD_LIMIT=2

"$ROOT/scripts/make-hostile-images" --costly "$OUT" >/dev/null
"$ROOT/scripts/make-hostile-images" --big-jpeg "$OUT/scans.jpg"
python3 - "$OUT/png-trailing.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
raw = b"".join(b"\0" + bytes((x * 16 + y) % 256 for x in range(64)) for y in range(16))
z = zlib.compressobj(9)
stream = z.compress(raw) + z.compress(bytes(256 << 20)) + z.flush()
head = chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + head + chunk(b"IDAT", stream) + chunk(b"IEND", b""))
PY
"$ROOT/scripts/make-bench-images" >/dev/null
"$IM" "$DATA/photo-4000x3000.png" -alpha set -channel A -evaluate set 60% +channel -interlace PNG "$OUT/interlaced.png"

# base NAME COMMAND-ARGUMENTS: hyperfine arguments running BASE the way TOOL runs, when BASE is set.
base() {
  local name=$1
  shift
  if [ -n "${BASE:-}" ]; then printf '%s\0' -n "base $name" "'$BASE' $*"; fi
}
mapfile -d '' b1 < <(base png-trailing "'$OUT/png-trailing.png'")
mapfile -d '' b2 < <(base float-strip "'$OUT/tiff-float-strip.tif'")
mapfile -d '' b3 < <(base jpeg-scans "'$OUT/scans.jpg'")
mapfile -d '' b4 < <(base "-o out.png" "-o '$OUT/b.png' '$OUT/interlaced.png'")

decode() {  # name, file, then the base's arguments: the tool's inspection against the peers'
  local name=$1 file=$2
  shift 2
  compare "$name" 1 5 "$@" \
    -n "tamrix $name" "'$TOOL' '$file'" \
    -n "vips avg $name" "vips avg '$file'" \
    -n "convert $name null:" "'$IM' '$file' null:"
}
decode png-trailing "$OUT/png-trailing.png" "${b1[@]}"
decode float-strip "$OUT/tiff-float-strip.tif" "${b2[@]}"
# The tool refuses the file (exit status 1): hyperfine is told to ignore failures.
compare jpeg-scans 1 3 -i "${b3[@]}" \
  -n "tamrix jpeg-scans" "'$TOOL' '$OUT/scans.jpg'" \
  -n "vips avg jpeg-scans" "vips avg '$OUT/scans.jpg'" \
  -n "convert jpeg-scans null:" "'$IM' '$OUT/scans.jpg' null:"
compare interlaced-to-png 1 5 "${b4[@]}" \
  -n "tamrix -o out.png" "'$TOOL' -o '$OUT/t.png' '$OUT/interlaced.png'" \
  -n "tamrix (inspect, one decode)" "'$TOOL' '$OUT/interlaced.png'" \
  -n "vips copy out.png" "vips copy '$OUT/interlaced.png' '$OUT/v.png'" \
  -n "convert out.png" "'$IM' '$OUT/interlaced.png' '$OUT/m.png'"

peak() {
  /usr/bin/time -v -o "$OUT/time.txt" "$@" >/dev/null 2>&1 || true
  awk -F': ' '/Maximum resident set size/ {printf "%.1f MB", $2 / 1024}' "$OUT/time.txt"
}
echo "| file | tamrix peak RSS | vips peak RSS | convert peak RSS |${BASE:+ base peak RSS |}"
echo "|---|---|---|---|${BASE:+---|}"
for f in png-trailing.png tiff-float-strip.tif scans.jpg; do
  echo "| $f | $(peak "$TOOL" "$OUT/$f") | $(peak vips avg "$OUT/$f") | $(peak "$IM" "$OUT/$f" null:) |${BASE:+ $(peak "$BASE" "$OUT/$f") |}"
done
