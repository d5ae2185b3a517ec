#!/usr/bin/env bash
# Runs every test: installs the packages, then configures, builds and tests the
# win32 (under wine), win64 (under 64-bit wine), native (its tests a second
# time with TARN_TRACE on), asan and tsan presets, the soak tests of win32,
# asan and tsan and the impaired-network soak with the Windows build hosting,
# runs the fuzzers for a bounded time, and makes the release packages from
# the builds (package: the .deb and both Windows zips, in build/packages).
# win32 comes first: native tests run its programs under wine
# (TARN_WINDOWS_BUILD_DIR). Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

presets=(win32 win64 native asan tsan fuzz package)
if [ "$#" -gt 0 ]; then presets=("$@"); fi

# Each Windows preset has a wine prefix of its own (a 64-bit prefix for win64);
# the native tests use the win32 one.
export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() {
  for prefix in "$PWD/build/win32/wineprefix" "$PWD/build/win64/wineprefix"; do
    [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
  done
}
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
    asan)
      cmake --workflow --preset asan || status=1
      ctest --preset asan-soak || status=1 ;;
    fuzz)
      ./scripts/run-fuzzers.sh || status=1 ;;
    package)
      # From the builds made above, stripped; the native tests unpacked and
      # used the .deb and the win32 zip already.
      ./scripts/package.sh build/packages || status=1 ;;
    win32)
      prepare_wine_prefix
      cmake --workflow --preset win32 || status=1
      ctest --preset win32-soak || status=1
      # The native build's tests against the Windows build use this one; a
      # native configure fails when it is named and incomplete.
      export TARN_WINDOWS_BUILD_DIR="$PWD/build/win32" ;;
    win64)
      WINEPREFIX="$PWD/build/win64/wineprefix" prepare_wine_prefix
      WINEPREFIX="$PWD/build/win64/wineprefix" cmake --workflow --preset win64 || status=1 ;;
    native)
      cmake --workflow --preset native || status=1
      # The trace must not change behaviour: the same tests once more with it
      # on, one trace file per process.
      trace_dir="$(mktemp -d)"
      TARN_TRACE="$trace_dir/trace-%p.log" ctest --preset native || status=1
      rm -rf "$trace_dir"
      if [ -n "${TARN_WINDOWS_BUILD_DIR:-}" ]; then
        ctest --preset native-windows-soak || status=1
      fi ;;
    *)
      cmake --workflow --preset "$p" || status=1 ;;
  esac
done

if [ "$status" -ne 0 ]; then
  echo "FAILED: at least one preset failed" >&2
fi
exit "$status"
