# Shared start of the bench/*.sh comparison scripts; sourced, not run.
# Sets BUILD (the build directory, $1 or "build"), ROOT (the repository), TOOL (the built
# tamrix), IM (the ImageMagick binary itself, not a wrapper that may stand in front of it on the
# PATH) and DATA (bench/data, created; git-ignored).
BUILD=${1:-build}
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TOOL="$ROOT/$BUILD/bin/tamrix"
[ -x "$TOOL" ] || TOOL="$BUILD/bin/tamrix"
IM=/usr/bin/convert-im6.q16
[ -x "$IM" ] || IM=/usr/bin/convert
DATA="$ROOT/bench/data"
mkdir -p "$DATA"

# compare NAME WARMUP RUNS HYPERFINE-ARGS...: one hyperfine comparison, printed as a Markdown
# table under "### NAME". Needs OUT, a scratch directory of the calling script.
compare() {
  local name=$1 warmup=$2 runs=$3
  shift 3
  hyperfine --warmup "$warmup" --runs "$runs" --export-markdown "$OUT/$name.md" "$@" >/dev/null
  echo "### $name"
  cat "$OUT/$name.md"
  echo
}
