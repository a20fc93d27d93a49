#!/usr/bin/env bash
# scripts/install-deps installs only what dpkg does not know as installed, through sudo only
# when not root, runs nothing at all when nothing is missing, and installs the benchmarks'
# peers only with --bench. dpkg-query, id, sudo and apt-get are stand-ins that log their calls.
#
#   install_deps_test.sh <repository-root>
set -uo pipefail
script="$1/scripts/install-deps"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0

# Stand-ins: dpkg-query reports every package installed but those in $MISSING.
mkdir -p "$work/bin" "$work/nosudo"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/bash
for arg in "$@"; do
  case "$arg" in -*) continue ;; esac
  [[ " $MISSING " == *" $arg "* ]] || printf 'ii %s\n' "$arg"
done
STUB
printf '#!/bin/bash\necho "$FAKE_UID"\n' >"$work/bin/id"
printf '#!/bin/bash\necho "apt-get $*" >>"$LOG"\n' >"$work/bin/apt-get"
printf '#!/bin/bash\necho -n "sudo " >>"$LOG"\n"$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*
for tool in sed tr cat; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
for tool in dpkg-query id apt-get sed tr cat; do ln -s "$work/bin/$tool" "$work/nosudo/$tool"; done

# case | uid | missing packages | PATH dir | arguments | expected exit status | expected log
while IFS='|' read -r what uid missing dir args want_status want_log; do
  : >"$work/log"
  read -ra argv <<<"$args"
  out="$(LOG="$work/log" FAKE_UID="$uid" MISSING="$missing" PATH="$work/$dir" \
    "$BASH" "$script" "${argv[@]}" 2>&1)"
  got_status=$?
  got_log="$(tr '\n' ';' <"$work/log")"
  if [ "$got_status" != "$want_status" ] || [ "$got_log" != "$want_log" ]; then
    printf 'FAIL %s\n  status %s (want %s)\n  calls  %s\n  want   %s\n  output %s\n' \
      "$what" "$got_status" "$want_status" "$got_log" "$want_log" "$out" >&2
    status=1
  fi
done <<'CASES'
nothing missing, not root: no call at all|1000||bin||0|
nothing missing, root: no call at all|0||bin||0|
one missing, not root: through sudo|1000|zint|bin||0|sudo apt-get update;sudo apt-get install -y --no-install-recommends zint;
one missing, root: apt-get itself|0|zint|bin||0|apt-get update;apt-get install -y --no-install-recommends zint;
a benchmark peer missing: not without --bench|1000|hyperfine|bin||0|
a benchmark peer missing: with --bench|0|hyperfine|bin|--bench|0|apt-get update;apt-get install -y --no-install-recommends hyperfine;
missing, not root, no sudo: fails|1000|zint|nosudo||1|
listing missing packages installs nothing|1000|zint|bin|--missing|0|
an unknown argument|0||bin|--frobnicate|2|
CASES

# What --missing and --list print.
out="$(FAKE_UID=0 MISSING="zint qrencode" PATH="$work/bin" "$BASH" "$script" --missing | tr '\n' ' ')"
[ "$out" = "qrencode zint " ] || { echo "FAIL --missing printed '$out'" >&2; status=1; }
if PATH="$work/bin" "$BASH" "$script" --list | grep -x hyperfine >/dev/null; then
  echo "FAIL --list names a benchmark peer without --bench" >&2; status=1
fi
PATH="$work/bin" "$BASH" "$script" --bench --list | grep -x hyperfine >/dev/null || { echo "FAIL --bench --list lacks hyperfine" >&2; status=1; }
out="$(FAKE_UID=1000 MISSING=zint PATH="$work/nosudo" "$BASH" "$script" 2>&1)"
grep -q 'SKIP_DEPS=1' <<<"$out" && grep -qx '  zint' <<<"$out" ||
  { echo "FAIL without sudo the message does not name the package and SKIP_DEPS: $out" >&2; status=1; }
exit "$status"
