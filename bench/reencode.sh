#!/usr/bin/env bash
# JPEG -> JPEG streamed a band of rows at a time at 12, 48 and 100 megapixels: the tool's
# re-encode (`-o out.jpg`), grey re-encode (`-grayscale`), resize to 800x600 and to half size
# (`-resize WxH`, Lanczos-3) and a blur (`-blur 3`), against vips doing the same (`vips copy`,
# `vips colourspace b-w`, `vips resize --kernel lanczos3 --gap 0`, `vips gaussblur 3 --min-ampl
# 0.011`, quality 85), and JPEG -> PNG at 12 and 48 megapixels (`-o out.png` against `vips copy
# in.jpg out.png`, both at the default compression), and a squeeze to a strip 50 rows high
# (`-resize Wx50`, whose vertical taps reach hundreds of source rows); mean times from one hyperfine
# run per case and peak resident sizes from /usr/bin/time -v.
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
  size=${name#photo-}
  w=${size%x*}
  h=${size#*x}
  ops="copy grey resize half blur squeeze"
  [ "$name" = photo-12000x8336 ] || ops="$ops png"
  for op in $ops; do
    ext=jpg format=JPEG
    case $op in
      copy) flags=(); want=$size; vips="vips copy '$jpg' '$OUT/v.jpg[Q=85]'" ;;
      grey) flags=(-grayscale); want=$size; vips="vips colourspace '$jpg' '$OUT/v.jpg[Q=85]' b-w" ;;
      resize)
        flags=(-resize 800x600); want=800x600
        vips="vips resize '$jpg' '$OUT/v.jpg[Q=85]' $(python3 -c "print(800/$w)") --vscale $(python3 -c "print(600/$h)") --kernel lanczos3 --gap 0" ;;
      half)
        want=$((w / 2))x$((h / 2)); flags=(-resize "$want")
        vips="vips resize '$jpg' '$OUT/v.jpg[Q=85]' 0.5 --kernel lanczos3 --gap 0" ;;
      squeeze)
        want=${w}x50; flags=(-resize "$want")
        vips="vips resize '$jpg' '$OUT/v.jpg[Q=85]' 1 --vscale $(python3 -c "print(50/$h)") --kernel lanczos3 --gap 0" ;;
      blur) flags=(-blur 3); want=$size; vips="vips gaussblur '$jpg' '$OUT/v.jpg[Q=85]' 3 --min-ampl 0.011" ;;
      png) flags=(); want=$size; ext=png format=PNG; vips="vips copy '$jpg' '$OUT/v.png'" ;;
    esac
    # Both files must be the picture asked for before their times mean anything.
    "$TOOL" "${flags[@]}" -o "$OUT/t.$ext" "$jpg" >/dev/null
    bash -c "$vips"
    [ "$("$IM" "$OUT/t.$ext" -format '%m %wx%h' info:)" = "$format $want" ] || { echo "bad $format output ($op)" >&2; exit 1; }
    [ "$("$IM" -ping "$OUT/v.$ext" -format '%m %wx%h' info:)" = "$format $want" ] || { echo "bad vips output ($op)" >&2; exit 1; }
    hyperfine -N --warmup 2 --runs 8 --export-json "$OUT/r.json" \
      -n tamrix "$TOOL ${flags[*]} -o $OUT/t.$ext $jpg" -n vips "bash -c \"$vips\"" >/dev/null
    t_rss=$(peak "$TOOL" "${flags[@]}" -o "$OUT/t.$ext" "$jpg")
    v_rss=$(peak bash -c "$vips")
    python3 - "$OUT/r.json" "$size $op" "$t_rss" "$v_rss" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
t, v = r["tamrix"], r["vips"]
print(f"{sys.argv[2]:>19}: tamrix {t*1e3:7.1f} ms {sys.argv[3]:>6} MB | vips {v*1e3:7.1f} ms {sys.argv[4]:>6} MB"
      f" | vips/tamrix time {v / t:.2f}, RSS tamrix/vips {float(sys.argv[3]) / float(sys.argv[4]):.2f}")
PY
  done
done
echo "vips/tamrix above 1: the tool is faster (goal: at least 1 at 48 MP; RSS tamrix/vips at most 1.5); vips runs under bash -c."
