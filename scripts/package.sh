#!/usr/bin/env bash
# Makes the release packages from the presets' builds, every binary stripped
# (each is installed with `cmake --install --strip`):
#   tarn_<version>_<arch>.deb    the native build, through CPack
#   tarn-<version>-win32.zip     the win32 build: the DLLs (tarn's, tarn
#   tarn-<version>-win64.zip     channels'), plug-in, .lib, .dll.a and .def
#                                files, headers, tool, docs
# Each holds the install tree's own README (docs/package), once.
#
#   scripts/package.sh [OUTDIR]           OUTDIR defaults to build/packages
#
# TARN_PACKAGES picks some of "deb win32 win64" (all by default). The build
# directories are build/<preset>, or TARN_NATIVE_BUILD, TARN_WIN32_BUILD and
# TARN_WIN64_BUILD; one that is not configured yet is configured through its
# preset. Each is brought up to date first, unless TARN_PACKAGE_NO_BUILD is
# set (the tests set it: they package the build they belong to).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/packages}")
packages=${TARN_PACKAGES:-deb win32 win64}
version=$(sed -n 's/^#define TARN_VERSION_STRING "\(.*\)"$/\1/p' "$root/include/tarn/tarn.h")
[ -n "$version" ] || { echo "package.sh: no TARN_VERSION_STRING in tarn.h" >&2; exit 1; }

maintainer=${TARN_PACKAGE_MAINTAINER:-tarn developers <tarn@example.org>}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# build_dir PRESET OVERRIDE: the preset's build directory, configured and up to date.
build_dir() {
  local dir=${2:-$root/build/$1}
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    (cd "$root" && cmake --preset "$1") >&2
  fi
  if [ -z "${TARN_PACKAGE_NO_BUILD:-}" ]; then
    cmake --build "$dir" >&2
  fi
  echo "$dir"
}

# The copyright file in Debian's machine-readable form, from LICENSE.
debian_copyright() {
  local holder
  holder=$(sed -n 's/^Copyright (c) //p' "$root/LICENSE" | head -n 1)
  printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
  printf 'Upstream-Name: tarn\n\nFiles: *\nCopyright: %s\nLicense: MIT\n' "$holder"
  # The licence text from its permission notice on, as a paragraph body.
  sed -n '/^Permission/,$p' "$root/LICENSE" | sed 's/^$/./; s/^/ /'
}

# A native package's changelog is in Debian's form: one entry for this
# version, pointing at CHANGELOG.md beside it, dated by the last commit.
debian_changelog() {
  local stamp
  stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
  printf 'tarn (%s) unstable; urgency=medium\n\n' "$version"
  printf '  * Release %s; CHANGELOG.md in this folder lists its changes.\n\n' "$version"
  printf ' -- %s  %s\n' "$maintainer" "$(LC_ALL=C date -u -R -d "@$stamp")"
}

package_deb() {
  local dir stage doc
  dir=$(build_dir native "${TARN_NATIVE_BUILD:-}")
  stage=$work/deb
  cmake --install "$dir" --strip --prefix "$stage/usr" >&2
  doc=$stage/usr/share/doc/tarn
  debian_changelog | gzip -9n >"$doc/changelog.gz"
  debian_copyright >"$doc/copyright"
  rm -f "$doc/LICENSE"  # the copyright file holds it
  mkdir -p "$stage/usr/share/lintian/overrides"
  cat >"$stage/usr/share/lintian/overrides/tarn" <<'EOF'
# The compression plug-in is loaded by its file name, CMPRSS01.DLL, the name
# it has on every platform; it is no library to link against, has no soname,
# and calls only zlib.
tarn: sharedobject-in-library-directory-missing-soname [usr/lib/CMPRSS01.DLL]
tarn: library-not-linked-against-libc [usr/lib/CMPRSS01.DLL]
EOF
  TARN_PACKAGE_STAGING=$stage cpack -G DEB -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=$maintainer" --config "$dir/CPackConfig.cmake" -B "$work/cpack" >&2
  mv "$work/cpack/tarn_${version}_"*.deb "$out/"
}

package_zip() {
  local bits=$1 override=$2 dir name
  dir=$(build_dir "win$bits" "$override")
  name=tarn-$version-win$bits
  cmake --install "$dir" --strip --prefix "$work/$name" >&2
  # The README, the licence and the changelog at the top, where a zip is
  # opened, and only there.
  mv "$work/$name/share/doc/tarn/README.md" "$work/$name/share/doc/tarn/LICENSE" \
     "$work/$name/share/doc/tarn/CHANGELOG.md" "$work/$name/"
  rm -f "$out/$name.zip"
  (cd "$work" && zip -q -r -X "$out/$name.zip" "$name")
}

for p in $packages; do
  case "$p" in
    deb) package_deb ;;
    win32) package_zip 32 "${TARN_WIN32_BUILD:-}" ;;
    win64) package_zip 64 "${TARN_WIN64_BUILD:-}" ;;
    *) echo "package.sh: no package \"$p\" (deb, win32, win64)" >&2; exit 1 ;;
  esac
done
ls -1 "$out"
