#!/usr/bin/env bash
# tamrix-thumb against vipsthumbnail making the same thumbnails (320x180 fitted inside, and
# covered and cropped around the centre; JPEG at quality 85, no metadata kept), many files per
# process and one process per core for both, on each set:
#   wallpapers  the pictures of plasma-workspace-wallpapers (up to 5120x2880), when installed
#               (apt-get install plasma-workspace-wallpapers; not in install-deps: 94 MB)
#   12mp/48mp/100mp  the photo-like JPEGs of make-bench-images and make-large-images, repeated
# Throughput is images per second over the whole set (wall time of all processes), peak RSS the
# largest of any one process. Rounds alternate the two commands; the median round counts. Then
# one file at a time at 100 MP: tamrix-thumb against `vips thumbnail` (hyperfine).
# Both run under taskset on CORES cores (default 4: the machine may be shared; say so), the
# cores CPUS (a taskset list, default 0 to CORES - 1).
# MORE_SETS adds sets of other files: "name=file:copies ..." (say, large 4:2:0 photos).
# Usage: bench/thumb.sh [build-dir]          ROUNDS (default 3), CORES, CPUS, MORE_SETS may be set.
set -euo pipefail
. "$(dirname "$0")/common.sh"
THUMB="$ROOT/$BUILD/bin/tamrix-thumb"
[ -x "$THUMB" ] || THUMB="$BUILD/bin/tamrix-thumb"
"$ROOT/scripts/make-large-images" >/dev/null
CORES=${CORES:-4}
ROUNDS=${ROUNDS:-3}
PIN="taskset -c ${CPUS:-0-$((CORES - 1))}"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# set NAME FILE COPIES: a set of COPIES hard links to FILE (the same bytes, read from the cache).
make_set() {
  mkdir -p "$OUT/sets/$1"
  for ((i = 0; i < $3; i++)); do ln -f "$2" "$OUT/sets/$1/p$i.jpg"; done
}
make_set 12mp "$DATA/photo-4000x3000.jpg" 48
make_set 48mp "$DATA/photo-8000x5984.jpg" 16
make_set 100mp "$DATA/photo-12000x8336.jpg" 8
sets=(12mp 48mp 100mp)
for extra in ${MORE_SETS:-}; do
  name=${extra%%=*} source=${extra#*=}
  make_set "$name" "${source%:*}" "${source##*:}"
  sets+=("$name")
done
wall=/usr/share/wallpapers
if compgen -G "$wall/*/contents/images/*" >/dev/null; then
  mkdir -p "$OUT/sets/wallpapers"
  n=0
  for f in "$wall"/*/contents/images/*; do
    ln -sf "$f" "$OUT/sets/wallpapers/w$n.${f##*.}"
    n=$((n + 1))
  done
  sets=(wallpapers "${sets[@]}")
else
  echo "(no wallpapers: apt-get install plasma-workspace-wallpapers to add that set)"
fi

# run_parallel KIND CROP SET: every file of SET through CORES processes of KIND; prints the wall
# seconds and the largest peak RSS in MB.
run_parallel() {
  local kind=$1 crop=$2 set=$3 dest="$OUT/o-$1"
  rm -rf "$dest" && mkdir -p "$dest"
  ls "$OUT/sets/$set"/* >"$OUT/files"
  split -n "r/$CORES" "$OUT/files" "$OUT/share."
  : >"$OUT/rss"
  local start end
  start=$(date +%s.%N)
  for share in "$OUT"/share.*; do
    if [ "$kind" = tamrix ]; then
      # shellcheck disable=SC2046
      $PIN /usr/bin/time -f %M -a -o "$OUT/rss" "$THUMB" -s 320x180 $crop -q 85 -o "$dest/" $(cat "$share") >/dev/null &
    else
      # shellcheck disable=SC2046
      $PIN /usr/bin/time -f %M -a -o "$OUT/rss" vipsthumbnail -s 320x180 $crop -o "$dest/%s.jpg[Q=85,strip]" \
        $(cat "$share") 2>/dev/null &
    fi
  done
  wait
  end=$(date +%s.%N)
  rm -f "$OUT"/share.*
  echo "$(python3 -c "print($end - $start)") $(sort -n "$OUT/rss" | tail -1)"
}

echo "| set | fit | images | tamrix-thumb img/s | vipsthumbnail img/s | ratio | tamrix RSS MB | vips RSS MB |"
echo "|---|---|---|---|---|---|---|---|"
for set in "${sets[@]}"; do
  count=$(ls "$OUT/sets/$set" | wc -l)
  for fit in inside crop; do
    tcrop="" vcrop=""
    [ $fit = crop ] && tcrop="--crop" vcrop="--smartcrop=centre"
    : >"$OUT/t.txt"
    : >"$OUT/v.txt"
    for ((r = 0; r < ROUNDS; r++)); do
      run_parallel tamrix "$tcrop" "$set" >>"$OUT/t.txt"
      run_parallel vips "$vcrop" "$set" >>"$OUT/v.txt"
    done
    python3 - "$set" "$fit" "$count" "$OUT/t.txt" "$OUT/v.txt" <<'PY'
import statistics, sys
name, fit, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
def read(path):
    rows = [tuple(map(float, l.split())) for l in open(path) if l.strip()]
    return statistics.median(r[0] for r in rows), max(r[1] for r in rows) / 1024
tw, tr = read(sys.argv[4])
vw, vr = read(sys.argv[5])
print(f"| {name} | {fit} | {n} | {n / tw:.1f} | {n / vw:.1f} | {vw / tw:.2f} | {tr:.0f} | {vr:.0f} |")
PY
  done
done
echo
echo "ratio: tamrix-thumb's throughput over vipsthumbnail's (above 1: tamrix-thumb is faster)."
echo "Pinned to $CORES cores with taskset; $ROUNDS interleaved rounds, median wall time, largest RSS."
echo

big="$DATA/photo-12000x8336.jpg"
PIN="$PIN" compare "one 100 MP file, 320x180 covered" 2 10 -N \
  -n tamrix-thumb "$THUMB -s 320x180 --crop -q 85 -o $OUT/one.jpg $big" \
  -n "vips thumbnail" "vips thumbnail $big $OUT/one-v.jpg[Q=85,strip] 320 --height 180 --crop centre"
PIN="$PIN" compare "one 100 MP file, 320x180 inside" 2 10 -N \
  -n tamrix-thumb "$THUMB -s 320x180 -q 85 -o $OUT/one.jpg $big" \
  -n "vips thumbnail" "vips thumbnail $big $OUT/one-v.jpg[Q=85,strip] 320 --height 180"
