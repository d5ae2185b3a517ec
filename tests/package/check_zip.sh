#!/bin/sh
# A Windows zip as a user meets it: scripts/package.sh makes it from the
# win32 build, unzip unpacks it, every file it promises is there and every
# binary is stripped, and a program compiled the MSVC way is linked against
# its tarn.lib and run under wine beside its tarn.dll.
#   check_zip.sh SOURCE WIN32_BUILD WORK VERSION CLANG LLD_LINK OBJDUMP
set -eu
source=$1 build=$2 work=$3 version=$4 clang=$5 lld_link=$6 objdump=$7
rm -rf "$work" && mkdir -p "$work"

TARN_PACKAGES=win32 TARN_PACKAGE_NO_BUILD=1 TARN_WIN32_BUILD="$build" \
  "$source/scripts/package.sh" "$work/out" >"$work/package.log" 2>&1 || { cat "$work/package.log"; exit 1; }
name=tarn-$version-win32
[ -f "$work/out/$name.zip" ] || { echo "no $name.zip; made: $(ls "$work/out")"; exit 1; }
unzip -q "$work/out/$name.zip" -d "$work/unpacked"
t=$work/unpacked/$name
for f in bin/tarn.dll bin/CMPRSS01.DLL bin/tarn.exe lib/tarn.lib lib/libtarn.dll.a lib/tarn.def \
         include/tarn/tarn.h README.md LICENSE CHANGELOG.md; do
  [ -e "$t/$f" ] || { echo "the zip has no $f"; exit 1; }
done
for f in "$t"/bin/tarn.dll "$t"/bin/CMPRSS01.DLL "$t"/bin/tarn.exe; do
  if "$objdump" -h "$f" | grep -q '\.debug_'; then
    echo "not stripped: $f"; exit 1
  fi
done

"$clang" --target=i686-pc-windows-msvc -ffreestanding -I"$t/include" \
  -c "$source/tests/install/consumer/msvc_consumer.c" -o "$work/msvc_consumer.obj"
"$lld_link" /nologo /entry:consumer_entry /nodefaultlib /subsystem:console \
  "$work/msvc_consumer.obj" "$t/lib/tarn.lib" /out:"$t/bin/consumer_msvc.exe"
# Wine's helpers keep whatever output they inherit open: give them a file.
status=0
wine "$t/bin/consumer_msvc.exe" </dev/null >"$work/wine.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { echo "the MSVC consumer exited $status"; cat "$work/wine.log"; exit 1; }
echo "the MSVC consumer ran against $name.zip"
