#!/usr/bin/env bash
# Runs a test program in a network namespace of its own whose loopback is a
# 32 kbit/s link (a token bucket with a long queue), so that a sender's
# datagrams wait on its account and its send socket fills for real. Exits 77
# (a skip for CTest) where a namespace or the shaping cannot be made.
#   shaped_loopback.sh PROGRAM [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../netns/netns.sh"
program="${1:?usage: shaped_loopback.sh PROGRAM [ARGS...]}"
shift
[ "$(id -u)" -eq 0 ] || netns_skip "a namespace of its own needs root"
command -v tc >/dev/null || netns_skip "no tc to shape the loopback"
netns_begin tarn-shaped
netns_make lo
netns_in "$NETNS_NAME" tc qdisc add dev lo root tbf rate 32kbit burst 1600 limit 1000000 ||
  netns_skip "cannot shape the loopback of $NETNS_NAME"
netns_in "$NETNS_NAME" env TARN_TEST_SHAPED_LOOPBACK=1 "$program" "$@"
