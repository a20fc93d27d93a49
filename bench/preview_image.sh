#!/usr/bin/env bash
# The image preview (`-type image`, Fill to 320x180: the centred crop resampled with Lanczos-3)
# of 12, 48 and 100 megapixel JPEGs into .jpg and .png, against `vips thumbnail --crop centre`
# making the same size; and a resize with a blur (`-resize 800x600 -blur 2`, one stream) against
# vips resize (Lanczos-3, no gap) then vips gaussblur through a small .v file. Mean times from one
# hyperfine run per case, peak resident sizes from /usr/bin/time -v.
# vips thumbnail shrinks on load (the JPEG decoder's 1/2, 1/4, 1/8 scaling) and resamples only
# what is left, so it does much less work than a full decode and Lanczos pass; it is the closest
# command, not the same computation.
# With BEFORE=path/to/another/tamrix, that binary runs in the same runs too (e.g. an older build).
# Usage: bench/preview_image.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
"$ROOT/scripts/make-large-images" >/dev/null
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
BEFORE=${BEFORE:-}

peak() {  # COMMAND...: its peak resident size in megabytes
  /usr/bin/time -v -o "$OUT/time.txt" "$@" >/dev/null
  awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$OUT/time.txt"
}

# run LABEL WANT EXT TOOL-ARGS -- VIPS-COMMAND: checks both outputs, then times and measures them.
run() {
  local label=$1 want=$2 ext=$3
  shift 3
  local args=()
  while [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  local vips=$1
  local fmt=JPEG
  [ "$ext" = png ] && fmt=PNG
  "$TOOL" -o "$OUT/t.$ext" "${args[@]}" >/dev/null
  bash -c "$vips"
  [ "$("$IM" "$OUT/t.$ext" -format '%m %wx%h' info:)" = "$fmt $want" ] || { echo "bad tamrix output ($label)" >&2; exit 1; }
  [ "$("$IM" -ping "$OUT/v.$ext" -format '%m %wx%h' info:)" = "$fmt $want" ] || { echo "bad vips output ($label)" >&2; exit 1; }
  local cmds=(-n tamrix "$TOOL -o $OUT/t.$ext ${args[*]}" -n vips "bash -c \"$vips\"")
  [ -n "$BEFORE" ] && cmds+=(-n before "$BEFORE -o $OUT/b.$ext ${args[*]}")
  hyperfine -N --warmup 2 --runs 10 --export-json "$OUT/r.json" "${cmds[@]}" >/dev/null
  local t_rss v_rss b_rss=""
  t_rss=$(peak "$TOOL" -o "$OUT/t.$ext" "${args[@]}")
  v_rss=$(peak bash -c "$vips")
  [ -n "$BEFORE" ] && b_rss=$(peak "$BEFORE" -o "$OUT/b.$ext" "${args[@]}")
  python3 - "$OUT/r.json" "$label" "$t_rss" "$v_rss" "$b_rss" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
t, v = r["tamrix"]["mean"], r["vips"]["mean"]
sd = r["tamrix"]["stddev"]
line = (f"{sys.argv[2]:>28}: tamrix {t*1e3:7.1f} ms (sd {sd*1e3:5.1f}) {sys.argv[3]:>6} MB | vips {v*1e3:7.1f} ms "
        f"{sys.argv[4]:>6} MB | vips/tamrix time {v / t:.2f}")
if "before" in r:
    line += f" | before {r['before']['mean']*1e3:7.1f} ms {sys.argv[5]:>6} MB"
print(line)
PY
}

for name in photo-4000x3000 photo-8000x5984 photo-12000x8336; do
  jpg="$DATA/$name.jpg"
  size=${name#photo-}
  w=${size%x*}
  h=${size#*x}
  for ext in jpg png; do
    q=""
    [ $ext = jpg ] && q="[Q=85]"
    run "$size preview 320x180 .$ext" 320x180 $ext -type image -width 320 -height 180 "$jpg" -- \
      "vips thumbnail '$jpg' '$OUT/v.$ext$q' 320 --height 180 --crop centre"
  done
  [ "$name" = photo-12000x8336 ] && continue
  run "$size resize 800x600 blur 2" 800x600 jpg -resize 800x600 -blur 2 "$jpg" -- \
    "vips resize '$jpg' '$OUT/m.v' $(python3 -c "print(800/$w)") --vscale $(python3 -c "print(600/$h)") --kernel lanczos3 --gap 0 && vips gaussblur '$OUT/m.v' '$OUT/v.jpg[Q=85]' 2 --min-ampl 0.011"
done
echo "vips/tamrix above 1: the tool is faster; vips runs under bash -c (vips thumbnail shrinks on load: less work)."
