#!/usr/bin/env bash
# Caller threads in one process beside what the machine allows: for each mix, operations per
# CPU-second at N callers over one caller in one process (build/bench/stress), and the same
# ratio for N separate single-caller processes run at once on the same cores (the control: no
# state is shared between processes, so what it loses is the hardware's share). Everything is
# pinned to CORES; the two measurements alternate for ROUNDS rounds and each reports its best.
# Usage: bench/stress_control.sh [build-dir] [cores] [mixes] [rounds] [seconds]
#   bench/stress_control.sh build 2-9 text,setfont+text,captcha 3 2
set -euo pipefail
. "$(dirname "$0")/common.sh"
CORES=${2:-0-7}
MIXES=${3:-text,setfont+text,captcha,jpeg-resize,png-blur,rand::Float}
ROUNDS=${4:-2}
SECS=${5:-2}
STRESS="$ROOT/$BUILD/bench/stress"
[ -x "$STRESS" ] || STRESS="$BUILD/bench/stress"
N=$(taskset -c "$CORES" nproc)
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# The ops per CPU-second of mix $1 at $2 callers in a stress table on stdin.
perCpu() { awk -F'|' -v m=" $1 " -v c=" $2 " '$2 == m && $3 == c { gsub(/ /, "", $5); print $5 }'; }
best() { sort -g | tail -1; }

echo "cores $CORES ($N), $ROUNDS rounds of $SECS s"
echo
echo "| mix | 1 caller, ops/CPU-s | $N callers, ops/CPU-s | ratio | $N processes, mean ops/CPU-s | lone process | ratio |"
echo "|---|---|---|---|---|---|---|"
IFS=, read -r -a mixes <<<"$MIXES"
for mix in "${mixes[@]}"; do
  : >"$OUT/one" && : >"$OUT/many" && : >"$OUT/lone" && : >"$OUT/procs"
  for ((r = 0; r < ROUNDS; r++)); do
    taskset -c "$CORES" "$STRESS" --mixes "$mix" --threads "1,$N" --seconds "$SECS" --rounds 1 >"$OUT/table"
    perCpu "$mix" 1 <"$OUT/table" >>"$OUT/one"
    perCpu "$mix" "$N" <"$OUT/table" >>"$OUT/many"
    taskset -c "$CORES" "$STRESS" --mixes "$mix" --threads 1 --seconds "$SECS" --rounds 1 | perCpu "$mix" 1 >>"$OUT/lone"
    for ((p = 0; p < N; p++)); do
      taskset -c "$CORES" "$STRESS" --mixes "$mix" --threads 1 --seconds "$SECS" --rounds 1 >"$OUT/proc$p" &
    done
    wait
    cat "$OUT"/proc* | perCpu "$mix" 1 | awk '{ s += $1; n++ } END { printf "%.1f\n", s / n }' >>"$OUT/procs"
  done
  one=$(best <"$OUT/one") many=$(best <"$OUT/many") lone=$(best <"$OUT/lone") procs=$(best <"$OUT/procs")
  awk -v m="$mix" -v a="$one" -v b="$many" -v c="$procs" -v d="$lone" \
    'BEGIN { printf "| %s | %s | %s | %.2f | %s | %s | %.2f |\n", m, a, b, b / a, c, d, c / d }'
done
