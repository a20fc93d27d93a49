#!/usr/bin/env bash
# scripts/check-includes on a copy of the tree: clean as it is, and each forbidden edge put into
# the copy reported at its line (an area including one above it, a public header including a
# private one, a library including one it may not, a media file outside the areas, an example
# including a header that is not installed).
set -euo pipefail
root=$1
check="$root/scripts/check-includes"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r "$root/tamrix" "$root/examples" "$root/bench" "$root/fuzz" "$root/scripts" "$tmp/"
rm -rf "$tmp"/tamrix/*/tests/data

"$check" "$tmp" || { echo "the tree as it is should pass"; exit 1; }

add() { echo "#include \"$2\"" >> "$tmp/$1"; wc -l < "$tmp/$1"; }
declare -A want
want[tamrix/media/core/util.cpp]="$(add tamrix/media/core/util.cpp tamrix/media/video/process.hpp): core may not include video (tamrix/media/video/process.hpp)"
want[tamrix/media/canvas.hpp]="$(add tamrix/media/canvas.hpp tamrix/media/codec/codec.hpp): a public header includes a private one"
want[tamrix/media/ops/hash.cpp]="$(add tamrix/media/ops/hash.cpp tamrix/cast/cast.hpp): media may not include cast"
want[tamrix/file/file.cpp]="$(add tamrix/file/file.cpp tamrix/cast/detail/number.hpp): file may not include cast"
want[examples/scan/scan.cpp]="$(add examples/scan/scan.cpp tamrix/media/codes/gtin.hpp): an example includes a header that is not installed"
touch "$tmp/tamrix/media/stray.cpp"
want[tamrix/media/stray.cpp]="1: a media file outside every area folder"

if out=$("$check" "$tmp"); then echo "violations passed the check"; exit 1; fi
status=0
for file in "${!want[@]}"; do
  grep -qxF "$file:${want[$file]}" <<<"$out" || { echo "not reported: $file:${want[$file]}"; status=1; }
done
[ "$(wc -l <<<"$out")" -eq "${#want[@]}" ] || { echo "reported more than was put in:"; echo "$out"; status=1; }
exit $status
