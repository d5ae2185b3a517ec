#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the Windows cross
# build, wine, the fuzzers and the benchmarks need (libenet-dev: the peer the
# benchmarks compare with; the library and its tests never use it).
# Idempotent: a warm machine pays nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev zlib1g-dev
  g++-mingw-w64-i686-posix libz-mingw-w64-dev wine wine32:i386
  clang-14 libclang-rt-14-dev
  libenet-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
