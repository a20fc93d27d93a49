#!/usr/bin/env bash
# The stress and throughput table (build/bench/stress): every mix on 1, 2, 4, 8 and 14 caller
# threads pinned to 8 cores (all of them on a smaller machine), each result checked against a
# single thread's; then the zone and overlay runs.
# Usage: bench/stress.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
STRESS="$ROOT/$BUILD/bench/stress"
[ -x "$STRESS" ] || STRESS="$BUILD/bench/stress"
cores=$(nproc)
PIN="taskset -c 0-$(( (cores < 8 ? cores : 8) - 1 ))"
$PIN "$STRESS" --threads 1,2,4,8,14 --seconds 2 --rounds 2
$PIN "$STRESS" --zones --threads 8 --seconds 3
$PIN "$STRESS" --overlay --threads 8
