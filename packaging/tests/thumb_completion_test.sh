#!/usr/bin/env bash
# The bash completion of tamrix-thumb offers exactly the options of its --help listing, and the
# output formats after -f.
#
#   thumb_completion_test.sh <completion-file> <tamrix-thumb-binary>
set -euo pipefail
# shellcheck source=/dev/null
source "$1"
status=0
complete_line() {  # words... (the last one is being completed)
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _tamrix_thumb
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {  # description expected actual
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$(echo $2)" "$(echo $3)" >&2
    status=1
  fi
}
listed="$("$2" --help | sed -n '/^Options:/,/^$/p' | grep -oE '^ +-[a-z](, --[a-z]+)?|^ +--[a-z]+' |
  tr ',' '\n' | tr -d ' ' | sort)"
[ "$(wc -l <<<"$listed")" -ge 13 ] || { echo "FAIL: could not read the option listing" >&2; exit 1; }
expect "every option after a dash" "$listed" "$(complete_line tamrix-thumb -)"
expect "long options by prefix" "$(grep '^--s' <<<"$listed")" "$(complete_line tamrix-thumb a.jpg --s)"
expect "formats after -f" "$(printf '%s\n' avif jpeg png webp)" "$(complete_line tamrix-thumb -f '')"
expect "nothing offered for a size" "" "$(complete_line tamrix-thumb -s '')"
exit "$status"
