#!/usr/bin/env bash
# Runs every test: installs the packages, then configures, builds and tests the
# win32 (under wine), native, asan and tsan presets, the soak tests of native
# and tsan, and runs the fuzzers for a bounded time. win32 comes first: native
# tests run its programs under wine (TARN_WINDOWS_BUILD_DIR). Exits non-zero
# when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

presets=(win32 native asan tsan fuzz)
if [ "$#" -gt 0 ]; then presets=("$@"); fi

export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() { wineserver -k </dev/null >/dev/null 2>&1 || true; }
trap stop_wine EXIT

# A new wine prefix finishes setting itself up in processes that outlive the
# first command; tests that start meanwhile can crash as they exit. Create it
# whole, and wait until every wine process is gone, before the tests use it.
prepare_wine_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1 || true
  timeout 120 wineserver -w </dev/null >/dev/null 2>&1 || true
}

status=0
for p in "${presets[@]}"; do
  echo "=== preset $p ==="
  case "$p" in
    tsan)
      # ThreadSanitizer needs the address space without high entropy.
      setarch "$(uname -m)" -R cmake --workflow --preset tsan || status=1
      setarch "$(uname -m)" -R ctest --preset tsan-soak || status=1 ;;
    fuzz)
      ./scripts/run-fuzzers.sh || status=1 ;;
    win32)
      prepare_wine_prefix
      cmake --workflow --preset win32 || status=1
      # The native build's tests against the Windows build use this one; a
      # native configure fails when it is named and incomplete.
      export TARN_WINDOWS_BUILD_DIR="$PWD/build/win32" ;;
    native)
      cmake --workflow --preset native || status=1
      ctest --preset native-soak || status=1 ;;
    *)
      cmake --workflow --preset "$p" || status=1 ;;
  esac
done

if [ "$status" -ne 0 ]; then
  echo "FAILED: at least one preset failed" >&2
fi
exit "$status"
