#!/usr/bin/env bash
# The bash completion offers exactly the options of the tool's own usage listing (with one dash,
# or with two after "--"), the preview kinds after -type, and no options once a file name is on
# the line.
#
#   completion_test.sh <completion-file> <tamrix-binary>
set -euo pipefail
completion="$1"
tool="$2"
# shellcheck source=/dev/null
source "$completion"
status=0

complete_line() {  # words... (the last one is being completed)
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _tamrix
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {  # description expected actual
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$(echo $2)" "$(echo $3)" >&2
    status=1
  fi
}

listed="$("$tool" -h 2>&1 >/dev/null | sed -n 's/^  \(-[a-z]*\).*/\1/p' | sort)"
[ "$(wc -l <<<"$listed")" -ge 17 ] || { echo "FAIL: could not read the option listing" >&2; exit 1; }
expect "every option after a dash" "$listed" "$(complete_line tamrix -)"
expect "options by prefix" "$(grep '^-b' <<<"$listed")" "$(complete_line tamrix -b)"
expect "after a boolean option" "$listed" "$(complete_line tamrix -grayscale -)"
expect "preview kinds after -type" "$(printf 'audio\nimage\nvideo')" "$(complete_line tamrix -type '')"
expect "preview kinds after --type" "video" "$(complete_line tamrix --type v)"
expect "no option names as a number's value" "" "$(complete_line tamrix -size -)"
expect "no options after the file" "" "$(complete_line tamrix -resize 10x10 photo.png -)"
# Two dashes: the same options, spelt as the usage text's examples spell them.
double="$(sed 's/^-/--/' <<<"$listed")"
while IFS='|' read -r what words want; do
  read -ra line <<<"$words"
  expect "$what" "$want" "$(complete_line tamrix "${line[@]}" | tr '\n' ' ' | sed 's/ $//')"
done <<EOF
every option after two dashes|--|$(echo $double)
two dashes by prefix|--gr|--grayscale
two dashes after a valued option|--blur 2 --d|--data --decode
the usage text's --qrcode is no option|--q|
the usage text's --captcha is no option|--ca|
no two-dash options after the file|in.png --b|
EOF
exit "$status"
