#!/bin/sh
# Builds Tarn.cs with its tests using mcs and runs them with mono against the
# library just built.
#   run_tests.sh sizes  LIBDIR WORKDIR
#     (sizes: also Init where mono finds no library, first)
#   run_tests.sh client LIBDIR WORKDIR TOOL HOST_PORT CLIENT_PORT
#     (client: against `tarn host --echo` started here, as a process of its own)
#   run_tests.sh channels LIBDIR WORKDIR HOST_PORT CLIENT_PORT
#     (TarnChannels.cs: its records and errors, Open without its library, then
#     a host and a client, each a mono process of its own)
# Exits 77 (skipped) with the Debian package to install when mcs or mono is missing.
set -eu
mode=$1 libdir=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIPPED: no $1; install the Debian package $2 (scripts/install-deps.sh does)"; exit 77; }
command -v mcs >/dev/null 2>&1 || skip mcs mono-mcs
command -v mono >/dev/null 2>&1 || skip mono mono-runtime

rm -rf "$work" && mkdir -p "$work"
if [ "$mode" = channels ]; then
  mcs -nologo -warnaserror -out:"$work/channels_tests.exe" "$here/Tarn.cs" "$here/TarnChannels.cs" \
    "$here/tests/ChannelsTests.cs"
  # tarn's library where mono looks, and not the channels library.
  mkdir "$work/tarn_only"
  ln -s "$libdir/libtarn.so" "$work/tarn_only/libtarn.so"
  LD_LIBRARY_PATH="$work/tarn_only" mono "$work/channels_tests.exe" missing
  export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  mono "$work/channels_tests.exe" errors
  host_port=$4 client_port=$5
  mono "$work/channels_tests.exe" host "$host_port" "$client_port" >"$work/host.log" 2>&1 &
  host=$!
  trap 'kill "$host" 2>/dev/null || true; wait "$host" 2>/dev/null || true' EXIT
  tries=0
  until grep -q '^ready' "$work/host.log"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$host" 2>/dev/null; then
      echo "FAILED: the host did not start:"; cat "$work/host.log"; exit 1
    fi
    sleep 0.05
  done
  status=0
  mono "$work/channels_tests.exe" client "$client_port" "$host_port" || status=$?
  # The host ends by itself once the client's player is gone; a client that
  # failed may never have left.
  [ "$status" -eq 0 ] || kill "$host" 2>/dev/null || true
  host_status=0
  wait "$host" || host_status=$?
  trap - EXIT
  [ "$host_status" -eq 0 ] || { echo "--- the host failed:"; cat "$work/host.log"; status=1; }
  exit "$status"
fi
mcs -nologo -warnaserror -out:"$work/tarn_tests.exe" "$here/Tarn.cs" "$here/tests/TarnTests.cs"
if [ "$mode" = sizes ]; then
  # First where mono finds no library: Init says where to put it.
  env -u LD_LIBRARY_PATH mono "$work/tarn_tests.exe" missing
fi
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
if [ "$mode" = sizes ]; then exec mono "$work/tarn_tests.exe" sizes; fi

tool=$4 host_port=$5 client_port=$6
"$tool" host --port "$host_port" --send-port "$client_port" --echo --seconds 60 --name csharp-tested \
  >"$work/host.log" 2>&1 &
host=$!
trap 'kill "$host" 2>/dev/null || true; wait "$host" 2>/dev/null || true' EXIT
status=0
mono "$work/tarn_tests.exe" client "$client_port" "$host_port" || status=$?
[ "$status" -eq 0 ] || { echo "--- the host's output:"; cat "$work/host.log"; }
exit "$status"
