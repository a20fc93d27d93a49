#!/usr/bin/env bash
# Start-up of the tool against qrencode, in one run: the version line (nothing but start-up and
# exit) and a small QR code written as PNG, beside qrencode writing the same code; the same
# again with every program pinned to one core (steadier ratios on a busy machine); and reading
# the code back (the run that loads the code reader module) beside zbarimg. hyperfine runs the
# programs directly (-N), without a shell in between.
# Usage: bench/startup.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
echo "shared objects loaded by the tool: $(ldd "$TOOL" | wc -l)"
echo
compare "start-up" 20 300 -N \
  -n "tamrix -v" "$TOOL -v" \
  -n "tamrix -data hello -o qr.png" "$TOOL -data hello -o $OUT/qr-tamrix.png" \
  -n "qrencode -o qr.png hello" "qrencode -o $OUT/qr-qrencode.png hello"
core=$(($(nproc) - 1))
PIN="taskset -c $core" compare "start-up on core $core" 20 300 -N \
  -n "tamrix -v" "$TOOL -v" \
  -n "tamrix -data hello -o qr.png" "$TOOL -data hello -o $OUT/qr-tamrix.png" \
  -n "qrencode -o qr.png hello" "qrencode -o $OUT/qr-qrencode.png hello"
if command -v zbarimg >/dev/null; then
  compare "decode" 5 100 -N \
    -n "tamrix -decode qr.png" "$TOOL -decode $OUT/qr-tamrix.png" \
    -n "zbarimg -q qr.png" "zbarimg -q $OUT/qr-tamrix.png"
fi
