#!/usr/bin/env bash
# Every command that the README's "Behaviour that surprises" section (the man page's NOTES)
# gives as the right way works: each line of its sh blocks runs with the built tool, in a
# directory holding the files the commands name (sample images, a QR code, a twelve-second
# video), and must exit 0 without a failure line.
#
#   surprises_test.sh <README.md> <tamrix-binary> <sample.png>
set -uo pipefail
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
readme="$(absolute "$1")"
tool="$(absolute "$2")"
sample="$(absolute "$3")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$tool" "$work/bin/tamrix"
export PATH="$work/bin:$PATH"
cd "$work" || exit 1
for name in photo.png in.png; do cp "$sample" "$name"; done
tamrix -data "https://example.com" -o code.png >/dev/null || exit 1
ffmpeg -loglevel error -f lavfi -i testsrc=size=160x120:rate=2 -t 12 -pix_fmt yuv420p video.mp4 || exit 1
cp video.mp4 clip.mp4

mapfile -t commands < <(sed -n '/^## Behaviour that surprises$/,/^## /p' "$readme" |
  sed -n '/^```sh$/,/^```$/p' | grep -v '^```')
[ "${#commands[@]}" -ge 5 ] || { echo "FAIL: found ${#commands[@]} commands in the section" >&2; exit 1; }
status=0
for cmd in "${commands[@]}"; do
  out="$(bash -c "$cmd" 2>&1)"
  code=$?
  if [ "$code" != 0 ] || grep -q '❌' <<<"$out"; then
    printf 'FAIL %s\n  status %s: %s\n' "$cmd" "$code" "$out" >&2
    status=1
  fi
done
echo "ran ${#commands[@]} commands"
exit "$status"
