#!/usr/bin/env bash
# Start-up of the tool against qrencode, in one run: the version line (nothing but start-up and
# exit) and a small QR code written as PNG, beside qrencode writing the same code. hyperfine
# runs the programs directly (-N), without a shell in between.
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
