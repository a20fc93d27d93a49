#!/usr/bin/env bash
# The Python package's benchmarks (bench/python/bench.py) against Pillow, zxing-cpp, zbar and
# the standard library, with the module of the given build.
# Usage: bench/python.sh [build-dir]
set -euo pipefail
BUILD=${1:-build}
if ! ls "$BUILD"/python/tamrix/_tamrix*.so >/dev/null 2>&1; then
  echo "bench/python.sh: $BUILD has no Python module (TAMRIX_PYTHON=OFF); skipped"
  exit 0
fi
PYTHONPATH="$BUILD/python" /usr/bin/python3 bench/python/bench.py
