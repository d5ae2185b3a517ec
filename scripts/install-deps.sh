#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the Windows cross
# build, wine, the fuzzers, the dissector's test (tshark), the soak over an
# impaired network (namespaces, loss through nftables, delay through a vde hub
# and wirefilter) and the benchmarks need (libenet-dev: the peer the
# benchmarks compare with; the library and its tests never use it), the
# bindings' tests (mono for C#, Python's venv and pytest) and the packages'
# checks (lintian; dpkg-deb comes with dpkg, zip and unzip for the Windows zips).
# Idempotent: a warm machine pays nothing.
set -euo pipefail

# llvm-14 writes the MSVC import library (llvm-dlltool); lld-14 and clang-14
# link a program the MSVC way against it in the install test; pkgconf runs the
# pkg-config consumer.
packages=(
  cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev zlib1g-dev pkgconf
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine32:i386 wine64
  clang-14 libclang-rt-14-dev llvm-14 lld-14
  tshark
  iproute2 nftables vde-switch vde-wirefilter
  libenet-dev
  mono-mcs mono-runtime python3 python3-venv python3-pytest
  lintian file zip unzip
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
