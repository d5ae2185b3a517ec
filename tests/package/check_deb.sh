#!/bin/sh
# The Debian package as a user meets it: scripts/package.sh makes it from
# this build, dpkg-deb -x unpacks it, a program is compiled and linked with
# the flags of each pkg-config file (tarn's, the channels library's) from the
# unpacked tree and run, every binary must be stripped, every file must be
# there once and every path the README names must be there
# (check_contents.sh), and lintian (when installed) must report no error.
#   check_deb.sh SOURCE BUILD WORK VERSION CC PKG_CONFIG
set -eu
source=$1 build=$2 work=$3 version=$4 cc=$5 pkg_config=$6
rm -rf "$work" && mkdir -p "$work"

TARN_PACKAGES=deb TARN_PACKAGE_NO_BUILD=1 TARN_NATIVE_BUILD="$build" \
  "$source/scripts/package.sh" "$work/out" >"$work/package.log" 2>&1 || { cat "$work/package.log"; exit 1; }
deb=$work/out/tarn_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "no $deb; made: $(ls "$work/out")"; exit 1; }

dpkg-deb -x "$deb" "$work/root"
dpkg-deb --fsys-tarfile "$deb" | tar -t >"$work/listing"
sh "$source/tests/package/check_contents.sh" "$work/listing" "$work/root" "$work/root/usr"
u=$work/root/usr
for f in lib/libtarn.so.0 lib/libtarn.so include/tarn/tarn.h lib/pkgconfig/tarn.pc lib/cmake/tarn/tarnConfig.cmake \
         lib/libtarn_channels.so.0 lib/libtarn_channels.so include/tarn/channels.h lib/pkgconfig/tarn_channels.pc \
         bin/tarn lib/CMPRSS01.DLL share/doc/tarn/copyright share/doc/tarn/changelog.gz share/doc/tarn/api.md \
         share/doc/tarn/channels.md share/doc/tarn/examples/example_chat.c; do
  [ -e "$u/$f" ] || { echo "the package has no /usr/$f"; exit 1; }
done
for f in "$u"/lib/libtarn.so.0 "$u"/lib/libtarn_channels.so.0 "$u"/bin/tarn "$u"/lib/CMPRSS01.DLL; do
  if readelf -S "$(readlink -f "$f")" | grep -q '\.debug_\|\.symtab'; then
    echo "not stripped: $f"; exit 1
  fi
done

# tarn alone, and the channels library, whose .pc brings tarn's flags.
export PKG_CONFIG_LIBDIR="$u/lib/pkgconfig" PKG_CONFIG_PATH=
for module in tarn:consumer tarn_channels:channels_consumer; do
  consumer=${module#*:} module=${module%%:*}
  flags=$("$pkg_config" --cflags --libs "$module")
  libdir=$("$pkg_config" --variable=libdir "$module")
  # shellcheck disable=SC2086 # the flags are words
  "$cc" "$source/tests/install/consumer/$consumer.c" -DTARN_EXPECTED_VERSION="\"$version\"" $flags \
    -Wl,-rpath,"$libdir" -o "$work/$consumer"
  "$work/$consumer"
done
"$u/bin/tarn" --version
# The packaged tool's library loads the plug-in the package puts beside it,
# from any current directory.
out=$(cd "$work" && "$u/bin/tarn" host --compress --seconds 1 --dynamic-ports --port 47301 --send-port 47302 2>&1) ||
  { echo "$out"; exit 1; }
case $out in *"no compression plug-in"*) echo "the packaged library finds no plug-in: $out"; exit 1 ;; esac

if command -v lintian >/dev/null 2>&1; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  if grep -q '^E: ' "$work/lintian.log"; then
    echo "lintian reports errors"; exit 1
  fi
else
  echo "lintian is not installed (Debian package lintian): the package's lint is not checked"
fi
