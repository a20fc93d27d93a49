#!/usr/bin/env bash
# Read rates, wrong texts and times of the thorough and the default decode (through tamrix-scan)
# against zbarimg and zxing-cpp's Python reader, per symbology, degradation and generator, in one
# run: the degraded sets of scripts/make-code-set (360 pictures of 0.3 to 1.5 megapixels, and 72
# at phone-camera sizes, --zoom 3) and the retail photos of scripts/make-retail-set (960 EAN/UPC
# pictures: curved, glossy, blurred, low-resolution, turned, two codes), the last with the
# per-search and per-rule tables. All are made once into bench/data/. Fails when the thorough
# mode returns a wrong text.
# Usage: bench/code_set.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
build_dir="$(dirname "$(dirname "$TOOL")")"
status=0
for set in "code-set" "code-set-large" "retail-set"; do
  dir="$DATA/$set"
  if [ ! -s "$dir/manifest.tsv" ]; then
    case "$set" in
      retail-set) "$ROOT/scripts/make-retail-set" --out "$dir" >/dev/null ;;
      code-set-large) "$ROOT/scripts/make-code-set" --out "$dir" --tool "$TOOL" --per 1 --zoom 3 >/dev/null ;;
      *) "$ROOT/scripts/make-code-set" --out "$dir" --tool "$TOOL" >/dev/null ;;
    esac
  fi
  echo "## $set"
  steps=()
  [ "$set" = retail-set ] && steps=(--steps)
  python3 "$ROOT/bench/code_set_report.py" "$build_dir" "$dir" "${steps[@]}" || status=1
done
exit "$status"
