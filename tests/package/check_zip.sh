#!/bin/sh
# A Windows zip as a user meets it: scripts/package.sh makes it from the
# win32 build, unzip unpacks it, every file it or its README promises is
# there, once (check_contents.sh), every binary is stripped, and a CMake
# project compiled the MSVC way finds the zip's package, links its
# tarn_channels.lib and tarn.lib and runs under wine beside its DLLs.
#   check_zip.sh SOURCE WIN32_BUILD WORK VERSION CLANG OBJDUMP GENERATOR
set -eu
source=$1 build=$2 work=$3 version=$4 clang=$5 objdump=$6 generator=$7
rm -rf "$work" && mkdir -p "$work"

TARN_PACKAGES=win32 TARN_PACKAGE_NO_BUILD=1 TARN_WIN32_BUILD="$build" \
  "$source/scripts/package.sh" "$work/out" >"$work/package.log" 2>&1 || { cat "$work/package.log"; exit 1; }
name=tarn-$version-win32
[ -f "$work/out/$name.zip" ] || { echo "no $name.zip; made: $(ls "$work/out")"; exit 1; }
unzip -q "$work/out/$name.zip" -d "$work/unpacked"
t=$work/unpacked/$name
unzip -Z1 "$work/out/$name.zip" >"$work/listing"
sh "$source/tests/package/check_contents.sh" "$work/listing" "$work/unpacked" "$t"
for f in bin/tarn.dll bin/CMPRSS01.DLL bin/tarn.exe lib/tarn.lib lib/libtarn.dll.a lib/tarn.def \
         bin/tarn_channels.dll lib/tarn_channels.lib lib/libtarn_channels.dll.a lib/tarn_channels.def \
         lib/pkgconfig/tarn_channels.pc include/tarn/tarn.h include/tarn/channels.h README.md LICENSE CHANGELOG.md; do
  [ -e "$t/$f" ] || { echo "the zip has no $f"; exit 1; }
done
for f in "$t"/bin/tarn.dll "$t"/bin/tarn_channels.dll "$t"/bin/CMPRSS01.DLL "$t"/bin/tarn.exe; do
  if "$objdump" -h "$f" | grep -q '\.debug_'; then
    echo "not stripped: $f"; exit 1
  fi
done

# clang with its GNU command line for the MSVC target (the install test
# builds with clang-cl's): the package must know it for the MSVC family too.
cmake -DTREE="$t" -DWORK="$work/msvc" -DSOURCE="$source/tests/install" -DVERSION="$version" \
  -DGENERATOR="$generator" -DCLANG="$clang" -DFRONTEND=gnu -DMSVC_TARGET=i686-pc-windows-msvc \
  -DEMULATOR=wine -P "$source/tests/install/check_msvc_consumer.cmake"
