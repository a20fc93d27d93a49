#!/usr/bin/env bash
# Read rates and times of the thorough and the default decode (through tamrix-scan) against
# zbarimg on the degraded code sets of scripts/make-code-set, per symbology, degradation and
# generator, in one run: the standard set (360 pictures of 0.3 to 1.5 megapixels) and a smaller
# one at phone-camera sizes (--zoom 3, 72 pictures of 3 to 14 megapixels). Both are made once
# into bench/data/. Fails when tamrix returns a wrong text.
# Usage: bench/code_set.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
build_dir="$(dirname "$(dirname "$TOOL")")"
status=0
for set in "code-set" "code-set-large"; do
  dir="$DATA/$set"
  if [ ! -s "$dir/manifest.tsv" ]; then
    extra=()
    [ "$set" = code-set-large ] && extra=(--per 1 --zoom 3)
    "$ROOT/scripts/make-code-set" --out "$dir" --tool "$TOOL" "${extra[@]}" >/dev/null
  fi
  echo "## $set"
  python3 "$ROOT/bench/code_set_report.py" "$build_dir" "$dir" || status=1
done
exit "$status"
