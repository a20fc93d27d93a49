#!/usr/bin/env bash
# The 1/8 decode of large JPEGs: tamrix's DC walk against libjpeg-turbo's own 1/8 decode of the
# same bytes (bench/jpeg_dc_bench: both in one process, interleaved, after a pixel check), on
#   photo-{4000x3000,8000x5984,12000x8336}.jpg  the plasma-and-grain pictures of make-bench-images
#                                               and make-large-images (4:4:4, quality 90)
#   tiled-{48,100}mp-{420,444}.jpg              ten photographic wallpapers of
#                                               plasma-workspace-wallpapers (2560x1600 each) side by
#                                               side at their own size, 4x3 (10240x4800) and 5x5
#                                               (12800x8000), by cjpeg -quality 90, 4:2:0 and 4:4:4;
#                                               only when that package is installed
# Pinned to one core (CPU, default 2): the machine may be shared; say so.
# Usage: bench/jpeg_dc.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
BIN="$ROOT/$BUILD/bench/jpeg_dc_bench"
[ -x "$BIN" ] || BIN="$BUILD/bench/jpeg_dc_bench"
"$ROOT/scripts/make-large-images" >/dev/null
files=("$DATA/photo-4000x3000.jpg" "$DATA/photo-8000x5984.jpg" "$DATA/photo-12000x8336.jpg")
W=/usr/share/wallpapers
names=(Autumn Path OneStandsOut FallenLeaf ColdRipple Kite BytheWater EveningGlow summer_1am DarkestHour)
have=1
for n in "${names[@]}"; do [ -s "$W/$n/contents/images/2560x1600.jpg" ] || have=0; done
if [ $have = 1 ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  # tiled COLS ROWS NAME: the wallpapers in turn, COLS x ROWS, as tiled-NAME-{420,444}.jpg.
  tiled() {
    local cols=$1 rows=$2 name=$3 i=0
    [ -s "$DATA/tiled-$name-420.jpg" ] && [ -s "$DATA/tiled-$name-444.jpg" ] && return
    for ((r = 0; r < rows; r++)); do
      for ((c = 0; c < cols; c++)); do
        djpeg -ppm "$W/${names[$((i % 10))]}/contents/images/2560x1600.jpg" >"$tmp/t-$r-$c.ppm"
        i=$((i + 1))
      done
    done
    # Rows of tiles side by side, then the rows one under the other (raw PPM, no size limits).
    python3 - "$tmp" "$cols" "$rows" <<'PY'
import sys
tmp, cols, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def read(path):  # a P6 file as djpeg writes it: "P6\nW H\n255\n" and the pixels
    d = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while d[at:at + 1].isspace():
            at += 1
        end = at
        while not d[end:end + 1].isspace():
            end += 1
        fields.append(d[at:end])
        at = end
    return int(fields[1]), int(fields[2]), d[at + 1:]
with open(f"{tmp}/big.ppm", "wb") as out:
    tiles = [[read(f"{tmp}/t-{r}-{c}.ppm") for c in range(cols)] for r in range(rows)]
    w, h = tiles[0][0][0], tiles[0][0][1]
    out.write(b"P6\n%d %d\n255\n" % (w * cols, h * rows))
    for row in tiles:
        for y in range(h):
            for t in row:
                out.write(t[2][y * w * 3:(y + 1) * w * 3])
PY
    cjpeg -quality 90 -sample 2x2 "$tmp/big.ppm" >"$DATA/tiled-$name-420.jpg"
    cjpeg -quality 90 -sample 1x1 "$tmp/big.ppm" >"$DATA/tiled-$name-444.jpg"
    rm -f "$tmp"/*.ppm
  }
  tiled 4 3 48mp
  tiled 5 5 100mp
  files+=("$DATA"/tiled-{48mp,100mp}-{420,444}.jpg)
else
  echo "(no tiled photos: apt-get install plasma-workspace-wallpapers to add them)"
fi
taskset -c "${CPU:-2}" "$BIN" "${files[@]}"
echo
echo "Each ratio: libjpeg-turbo's time over the walk's (above 1: the walk is faster). One core, shared machine."
