#!/usr/bin/env bash
# Read rates and times of the thorough and the default decode (through tamrix-scan) against
# zbarimg on the degraded code set (scripts/make-code-set, made once into bench/data/code-set),
# per symbology, degradation and generator, in one run. Fails when tamrix returns a wrong text.
# Usage: bench/code_set.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
SET="$DATA/code-set"
if [ ! -s "$SET/manifest.tsv" ]; then
  "$ROOT/scripts/make-code-set" --out "$SET" --tool "$TOOL" >/dev/null
fi
python3 "$ROOT/bench/code_set_report.py" "$(dirname "$(dirname "$TOOL")")" "$SET"
