#!/usr/bin/env bash
# Whole-image adjustments and the inspection printout of the tool on a 4000x3000 photo-like
# JPEG, each against vips and ImageMagick doing the same job on the same file, in one run.
# Usage: bench/effect.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
IMG="$DATA/photo-4000x3000.jpg"
if [ ! -s "$IMG" ]; then
  if [ -x "$ROOT/scripts/make-bench-images" ]; then
    "$ROOT/scripts/make-bench-images" "$DATA"
  fi
  if [ ! -s "$IMG" ]; then
    "$IM" -seed 4 -size 4000x3000 plasma:fractal -blur 0x1 -quality 90 "$IMG"
  fi
fi
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
run() { compare "$1" 1 7 "${@:2}"; }  # name, then hyperfine arguments
run resize \
  -n "tamrix -resize 800x600" "'$TOOL' -resize 800x600 -o '$OUT/t.jpg' '$IMG'" \
  -n "vips resize lanczos3" "vips resize '$IMG' '$OUT/v.jpg[Q=85]' 0.2 --kernel lanczos3" \
  -n "convert -filter Lanczos -resize" "$IM '$IMG' -filter Lanczos -resize 800x600! -quality 85 '$OUT/m.jpg'"
run blur \
  -n "tamrix -blur 3" "'$TOOL' -blur 3 -o '$OUT/t.jpg' '$IMG'" \
  -n "vips gaussblur 3" "vips gaussblur '$IMG' '$OUT/v.jpg[Q=85]' 3" \
  -n "convert -gaussian-blur 0x3" "$IM '$IMG' -gaussian-blur 0x3 -quality 85 '$OUT/m.jpg'"
run rotate \
  -n "tamrix -rotate 30" "'$TOOL' -rotate 30 -o '$OUT/t.jpg' '$IMG'" \
  -n "vips rotate 30" "vips rotate '$IMG' '$OUT/v.jpg[Q=85]' 30" \
  -n "convert -rotate 30" "$IM '$IMG' -background none -rotate 30 -quality 85 '$OUT/m.jpg'"
run grayscale \
  -n "tamrix -grayscale" "'$TOOL' -grayscale -o '$OUT/t.jpg' '$IMG'" \
  -n "vips colourspace b-w" "vips colourspace '$IMG' '$OUT/v.jpg[Q=85]' b-w" \
  -n "convert -colorspace Gray" "$IM '$IMG' -colorspace Gray -quality 85 '$OUT/m.jpg'"
# The inspection decodes the image, fingerprints it and samples its palette; the peers decode
# it and reduce it to a few numbers.
run inspect \
  -n "tamrix (inspection)" "'$TOOL' '$IMG'" \
  -n "vips avg" "vips avg '$IMG'" \
  -n "convert 8x8 grey + histogram" "$IM '$IMG' -resize 8x8! -colorspace Gray -format %c histogram:info:-"
