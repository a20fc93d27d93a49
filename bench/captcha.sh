#!/usr/bin/env bash
# The whole captcha run of the tool, `tamrix -o c.png`: process start, font loading, noise,
# text and PNG writing, at the default size and at 300 x 100 with 8 characters, beside the
# bare start of the tool (`tamrix -v`) that the captcha run is measured against.
# Usage: bench/captcha.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
hyperfine -N --warmup 3 --runs 30 --export-markdown "$OUT/captcha.md" \
  -n "tamrix -v" "'$TOOL' -v" \
  -n "tamrix -o c.png" "'$TOOL' -o '$OUT/c.png'" \
  -n "tamrix -width 300 -height 100 -len 8 -o c.png" "'$TOOL' -width 300 -height 100 -len 8 -o '$OUT/c2.png'"
cat "$OUT/captcha.md"
