#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang) and runs every
# build/fuzz/bin/fuzz_* program for a bounded time on a copy of its seed
# corpus, fuzz/corpus/<name without fuzz_>/ when there is one. New inputs go
# to build/fuzz/runs, never into the source tree. Fails when a target finds a
# crash. TARN_FUZZ_SECONDS sets the time per target (default 20: with nine
# targets the CI run stays near three minutes on one core, and shorter with
# a target a core; run longer by hand).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${TARN_FUZZ_SECONDS:-20}"

cmake --preset fuzz
# Only the fuzz targets: the rest of the tree need not build with clang here.
cmake --build --preset fuzz --target fuzzers

runs="$root/build/fuzz/runs"
# Each target is one process on one core: run as many at once as there are
# cores (TARN_FUZZ_JOBS to choose), so that the bounded time per target is
# not paid once for every target on a machine with cores to spare.
jobs="${TARN_FUZZ_JOBS:-$(nproc)}"
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1

# Runs one target on a copy of its seed corpus; its exit status, its log and
# any crashing inputs stay in its own folder.
fuzz_one() {
  local exe="$1" work="$2" code=0
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
    "$work/corpus" >"$work/log" 2>&1 || code=$?
  echo "$code" >"$work/status"
}

shopt -s nullglob
targets=()
for exe in "$root"/build/fuzz/bin/fuzz_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name="$(basename "$exe")"
  short="${name#fuzz_}"
  work="$runs/$short"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  if [ -d "fuzz/corpus/$short" ]; then
    cp -R "fuzz/corpus/$short/." "$work/corpus/"
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "--- $name (${seconds}s)"
  fuzz_one "$exe" "$work" &
  targets+=("$name")
done
wait

passed=0
failed=0
for name in "${targets[@]}"; do
  work="$runs/${name#fuzz_}"
  if [ "$(cat "$work/status" 2>/dev/null)" = 0 ]; then
    passed=$((passed + 1))
    echo "$name: $(grep -E '^stat::number_of_executed_units' "$work/log" || true)"
  else
    failed=$((failed + 1))
    echo "$name FAILED; log: $work/log, inputs: $work/artifacts/" >&2
    tail -n 40 "$work/log" >&2
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
