#!/usr/bin/env bash
# JSON as an API sends it (a 12-field record, a 1,000-element listing): the cast reader and
# writer against RapidJSON, simdjson on-demand and nlohmann::json, interleaved in one process
# pinned to one core. ROUNDS (default 100) batches per side; CORE (default the last one).
# Usage: bench/json_api.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
CORE=${CORE:-$(($(nproc) - 1))}
exe="$ROOT/$BUILD/bench/json_api_bench"
[ -x "$exe" ] || exe="$BUILD/bench/json_api_bench"
taskset -c "$CORE" "$exe" "${ROUNDS:-100}"
