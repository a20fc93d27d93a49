#!/usr/bin/env bash
# Whole-image adjustments and the inspection printout of the tool on a 4000x3000 photo-like
# JPEG, each against vips and ImageMagick doing the same job on the same file, in one run: first
# on every core, then on one core (taskset -c 0, one vips and ImageMagick thread), and a
# 1000x750 resize whose CPU time is compared with its wall time.
# Usage: bench/effect.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
IMG="$DATA/photo-4000x3000.jpg"
SMALL="$DATA/photo-1000x750.jpg"
"$ROOT/scripts/make-bench-images" >/dev/null
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
run() { compare "$1" 1 7 "${@:2}"; }  # name, then hyperfine arguments

# The peers do the tool's work: vips blurs to the same radius (3 sigma: its mask is cut where it
# falls below 0.011 of the centre), resizes with the Lanczos-3 kernel alone (no box shrink before
# it: --gap 0), and ImageMagick blurs both in two separable passes (-blur) and with its 2-D mask.
suite() {  # prefix of the names, then the commands' prefix (empty, or taskset -c 0)
  local tag=$1 pin=$2
  run "${tag}resize" \
    -n "${tag}tamrix -resize 800x600" "$pin '$TOOL' -resize 800x600 -o '$OUT/t.jpg' '$IMG'" \
    -n "${tag}vips resize lanczos3 --gap 0" "$pin vips resize '$IMG' '$OUT/v.jpg[Q=85]' 0.2 --kernel lanczos3 --gap 0" \
    -n "${tag}convert -filter Lanczos -resize" "$pin $IM '$IMG' -filter Lanczos -resize 800x600! -quality 85 '$OUT/m.jpg'"
  run "${tag}resize half" \
    -n "${tag}tamrix -resize 2000x1500" "$pin '$TOOL' -resize 2000x1500 -o '$OUT/t.jpg' '$IMG'" \
    -n "${tag}vips resize 0.5 lanczos3 --gap 0" "$pin vips resize '$IMG' '$OUT/v.jpg[Q=85]' 0.5 --kernel lanczos3 --gap 0" \
    -n "${tag}convert -filter Lanczos -resize 2000x1500" "$pin $IM '$IMG' -filter Lanczos -resize 2000x1500! -quality 85 '$OUT/m.jpg'"
  run "${tag}blur" \
    -n "${tag}tamrix -blur 3" "$pin '$TOOL' -blur 3 -o '$OUT/t.jpg' '$IMG'" \
    -n "${tag}vips gaussblur 3 --min-ampl 0.011" "$pin vips gaussblur '$IMG' '$OUT/v.jpg[Q=85]' 3 --min-ampl 0.011" \
    -n "${tag}convert -blur 0x3" "$pin $IM '$IMG' -blur 0x3 -quality 85 '$OUT/m.jpg'" \
    "${gaussian[@]}"
  run "${tag}rotate" \
    -n "${tag}tamrix -rotate 30" "$pin '$TOOL' -rotate 30 -o '$OUT/t.jpg' '$IMG'" \
    -n "${tag}vips rotate 30" "$pin vips rotate '$IMG' '$OUT/v.jpg[Q=85]' 30" \
    -n "${tag}convert -rotate 30" "$pin $IM '$IMG' -background none -rotate 30 -quality 85 '$OUT/m.jpg'"
}

# The 2-D mask of -gaussian-blur takes about 20 s on one core; it runs on every core only.
gaussian=(-n "convert -gaussian-blur 0x3" "$IM '$IMG' -gaussian-blur 0x3 -quality 85 '$OUT/m.jpg'")
suite "" ""
gaussian=()
run grayscale \
  -n "tamrix -grayscale" "'$TOOL' -grayscale -o '$OUT/t.jpg' '$IMG'" \
  -n "vips colourspace b-w" "vips colourspace '$IMG' '$OUT/v.jpg[Q=85]' b-w" \
  -n "convert -colorspace Gray" "$IM '$IMG' -colorspace Gray -quality 85 '$OUT/m.jpg'"
# The inspection decodes the image, fingerprints it and samples its palette; djpeg only decodes
# it (the floor for any tool reading the file), ImageMagick decodes and reduces it.
run inspect \
  -n "tamrix (inspection)" "'$TOOL' '$IMG'" \
  -n "djpeg -outfile /dev/null" "djpeg -outfile /dev/null '$IMG'" \
  -n "convert 8x8 grey + histogram" "$IM '$IMG' -resize 8x8! -colorspace Gray -format %c histogram:info:-"

VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 suite "one core: " "taskset -c 0"

# A small picture: the work is too little to wake the worker threads, so CPU time stays near
# the wall time.
run "resize 1000x750" \
  -n "tamrix -resize 500x375 (1000x750)" "'$TOOL' -resize 500x375 -o '$OUT/t.jpg' '$SMALL'" \
  -n "vips resize (1000x750)" "vips resize '$SMALL' '$OUT/v.jpg[Q=85]' 0.5 --kernel lanczos3 --gap 0"
run "inspect 1000x750" \
  -n "tamrix (inspection, 1000x750)" "'$TOOL' '$SMALL'" \
  -n "djpeg (1000x750)" "djpeg -outfile /dev/null '$SMALL'"
