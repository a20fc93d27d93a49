#!/usr/bin/env bash
# Code recognition and generation of the tool against zbarimg and qrencode, in one run:
# decoding a 2000x2000 photo-like JPEG that holds a QR code, decoding one that holds no code at
# all (every reader pass runs to the end), and generating a QR code as PNG.
# Usage: bench/codes.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
PLAIN="$DATA/photo-2000x2000.jpg"
WITHQR="$DATA/photo-2000x2000-qr.jpg"
TEXT="https://example.com/tamrix/bench?id=20261220&code=QR"
if [ ! -s "$PLAIN" ]; then
  "$IM" -seed 7 -size 2000x2000 plasma:fractal -blur 0x1 -quality 90 "$PLAIN"
fi
if [ ! -s "$WITHQR" ]; then
  QR=$(mktemp --suffix=.png)
  qrencode -s 12 -m 4 -o "$QR" "$TEXT"
  "$IM" "$PLAIN" "$QR" -gravity center -geometry +150+100 -composite -quality 90 "$WITHQR"
  rm -f "$QR"
fi
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# Both readers must find the same text before their times mean anything.
got=$("$TOOL" -decode "$WITHQR" | sed 's/^📝 解码结果: //')
want=$(zbarimg -q --raw "$WITHQR" 2>/dev/null)
if [ "$got" != "$TEXT" ] || [ "$want" != "$TEXT" ]; then
  echo "readers disagree on $WITHQR: tamrix '$got', zbarimg '$want'" >&2
  exit 1
fi

run() { compare "$1" 2 15 "${@:2}"; }  # name, then hyperfine arguments
run decode-qr \
  -n "tamrix -decode (QR in photo)" "'$TOOL' -decode '$WITHQR'" \
  -n "zbarimg (QR in photo)" "zbarimg -q '$WITHQR'"
# Nothing to find: both exit with a failure status, which is the expected outcome here.
run decode-nothing -i \
  -n "tamrix -decode (no code)" "'$TOOL' -decode '$PLAIN'" \
  -n "zbarimg (no code)" "zbarimg -q '$PLAIN'"
# The same symbol at 3 pixels a module (qrencode's default scale), written as PNG. The version
# printout shows what the tool's start-up alone costs.
run generate-qr \
  -n "tamrix -v (start-up only)" "'$TOOL' -v" \
  -n "tamrix -data (QR, 3 px/module)" "'$TOOL' -data '$TEXT' -size=-3 -o '$OUT/t.png'" \
  -n "qrencode (3 px/module)" "qrencode -s 3 -m 4 -o '$OUT/q.png' '$TEXT'"
