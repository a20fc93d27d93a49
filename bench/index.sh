#!/usr/bin/env bash
# The fingerprint index against FAISS (python3-faiss) on one core: radius-4 queries over a
# million fingerprints with planted near-duplicates, sides interleaved (A B B A) on the same
# pinned core; the results checked equal to FAISS's exhaustive IndexBinaryFlat; then the
# all-pairs self-join against querying every fingerprint through FAISS's multi-index hashing.
# Usage: bench/index.sh [build-dir]
set -euo pipefail
source "$(dirname "$0")/common.sh"
BENCH="$ROOT/$BUILD/bench/index_bench"
[ -x "$BENCH" ] || BENCH="$BUILD/bench/index_bench"
CORE=${CORE:-$(($(nproc) - 1))}
PIN="taskset -c $CORE"
FILE="$DATA/fingerprints-1m.bin"
[ -s "$FILE" ] || "$BENCH" --make-data "$FILE" 1000000
if ! /usr/bin/python3 -c 'import faiss' 2>/dev/null; then
  echo "bench/index.sh: python3-faiss is not installed (scripts/install-deps --bench)" >&2
  exit 1
fi

ours() {
  $PIN "$BENCH" --data "$FILE" --benchmark_filter='BM_Query/4/' --benchmark_format=csv 2>/dev/null |
    awk -F, '/BM_Query/ { print $NF }' | tr -d '"'
}
theirs() { $PIN /usr/bin/python3 "$ROOT/bench/index_faiss.py" "$FILE" mih | awk '{ print $3 }'; }

mine=$("$BENCH" --data "$FILE" --benchmark_filter=none 2>/dev/null | grep checksum)
flat=$($PIN /usr/bin/python3 "$ROOT/bench/index_faiss.py" "$FILE" checksum)
echo "tamrix: $mine"
echo "flat:   $flat"
if [ "$mine" != "$flat" ]; then
  echo "bench/index.sh: radius-4 results differ from IndexBinaryFlat" >&2
  exit 1
fi

a=() b=()
for round in 1 2; do
  if [ "$round" = 1 ]; then a+=("$(ours)"); b+=("$(theirs)"); else b+=("$(theirs)"); a+=("$(ours)"); fi
done
python3 - "${a[@]}" "${b[@]}" <<'PY'
import sys
v = sys.argv[1:]
ours = sorted(float(x) for x in v[:len(v) // 2])
peer = sorted(float(x) for x in v[len(v) // 2:])
o, p = ours[-1], peer[-1]
print("### radius-4 queries/s on one core, 1,000,000 fingerprints (best of 2 each)")
print("| side | queries/s |\n|---|---|")
print(f"| tamrix FingerprintIndex | {o:,.0f} |\n| FAISS IndexBinaryMultiHash | {p:,.0f} |")
print(f"ratio (tamrix / FAISS): {o / p:.1f}x")
print(f"FAISS querying every fingerprint (the self-join through its index): {1e6 / p:,.0f} s")
PY
echo "### self-join at radius 4, one thread"
$PIN "$BENCH" --data "$FILE" --benchmark_filter='BM_SelfJoin' --benchmark_counters_tabular=true 2>/dev/null |
  grep -E 'Benchmark|BM_'
