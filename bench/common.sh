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
# table under "### NAME", then each command's CPU time (user + system) over its wall time and
# each peer's mean time over the first command's (above 1: the first command is faster).
# Needs OUT, a scratch directory of the calling script. PIN, when set, is a command that
# hyperfine runs under (such as taskset -c 3), and with it every program it times.
compare() {
  local name=$1 warmup=$2 runs=$3
  shift 3
  ${PIN:-} hyperfine --warmup "$warmup" --runs "$runs" --export-markdown "$OUT/$name.md" \
    --export-json "$OUT/$name.json" "$@" >/dev/null
  echo "### $name"
  cat "$OUT/$name.md"
  python3 - "$OUT/$name.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
for x in r:
    cpu = x["user"] + x["system"]
    print(f"- {x['command']}: CPU {cpu * 1000:.1f} ms = {cpu / x['mean']:.2f}x wall"
          + ("" if x is r[0] else f"; {x['mean'] / r[0]['mean']:.2f}x the time of the first"))
PY
  echo
}
