#!/usr/bin/env bash
# Builds the native preset and runs every benchmark program (build/native/bin/bench_*).
# Extra arguments go to each program (e.g. --benchmark_repetitions=5).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset native >/dev/null
cmake --build --preset native

status=0
for program in build/native/bin/bench_*; do
  [ -x "$program" ] || continue
  echo "=== $(basename "$program") ==="
  "$program" "$@" || status=1
done
exit "$status"
