#!/usr/bin/env bash
# tarn channels beside ENet on impaired links: every measurement gets a
# fresh link of the impaired-network fixture (a host namespace on a bridge,
# one client namespace behind a vde hub and a wirefilter for delay and rate,
# nftables for loss, UDP and TCP alike), runs bench_channels as the host and
# as the client in their namespaces, and removes the link. Rounds alternate
# which implementation goes first; the table gives the medians.
#
#   bench/channels_bench.sh BENCH_CHANNELS [--rounds N] [--only klmno]
#
# Needs root and the fixture's tools; skips (77) without them. The raw
# outputs stay in a directory under TMPDIR, named at the end.
set -euo pipefail

bin="$(realpath "${1:?usage: channels_bench.sh BENCH_CHANNELS [--rounds N] [--only klmno]}")"
shift
rounds=3
only=klmno
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="${2:?--rounds N}"; shift 2 ;;
    --only) only="${2:?--only SCENARIOS}"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/tests/netns/netns.sh"
. "$here/tests/netns/impaired.sh"
impaired_tools_or_skip

work="$(mktemp -d "${TMPDIR:-/tmp}/tarn-channels-bench.XXXXXX")"
host_address="$(impaired_addr 1)"

# The host's output says "ready" (its endpoint open) or fails.
wait_ready() {
  local _
  for _ in $(seq 1 100); do
    grep -q '^ready' "$1" 2>/dev/null && return 0
    grep -q '^error' "$1" 2>/dev/null && return 1
    sleep 0.05
  done
  return 1
}

# One measurement, in a subshell whose exit removes its link and every
# process in it.
measure() {
  local round="$1" impl="$2" id="$3"
  (
    local delay rate queue loss out host_pid
    netns_begin tcb
    read -r delay rate queue loss < <("$bin" --link "$id")
    IMPAIRED_WORK="$work/link"
    rm -rf "$IMPAIRED_WORK" && mkdir -p "$IMPAIRED_WORK"
    impaired_network
    impaired_host 1
    if [ "$rate" -gt 0 ]; then
      impaired_client 1 11 "$delay" "$rate" "$queue"
    else
      impaired_client 1 11 "$delay"
    fi
    if [ "$loss" -gt 0 ]; then
      # Plain TCP, the reference of (l), meets the same loss as the datagrams.
      impaired_loss "$loss" "{ udp, tcp }"
    fi
    impaired_wait 1
    out="$work/round${round}_${impl}_${id}"
    netns_in "$IMPAIRED_HOST" "$bin" --role host "$impl" "$id" >"${out}_host.txt" 2>&1 &
    host_pid=$!
    if wait_ready "${out}_host.txt"; then
      netns_in "$IMPAIRED_CLIENT" timeout 150 "$bin" --role client "$impl" "$id" "$host_address" \
        >"${out}_client.txt" 2>&1 || echo "  $impl ($id): the client failed (${out}_client.txt)" >&2
    else
      echo "  $impl ($id): the host did not start (${out}_host.txt)" >&2
    fi
    for _ in $(seq 1 100); do
      kill -0 "$host_pid" 2>/dev/null || break
      sleep 0.1
    done
    wait "$host_pid" 2>/dev/null || true
  )
}

echo "tarn channels beside ENet: $rounds rounds of ($only); raw outputs in $work" >&2
start=$(date +%s)
for round in $(seq 1 "$rounds"); do
  for id in $(echo "$only" | grep -o .); do
    read -r -a impls < <("$bin" --impls "$id") || { echo "no scenario ($id)" >&2; exit 2; }
    # Odd rounds start with the first implementation, even ones with the last.
    if [ $((round % 2)) -eq 0 ]; then
      for ((i = 0, j = ${#impls[@]} - 1; i < j; i++, j--)); do
        t="${impls[i]}"; impls[i]="${impls[j]}"; impls[j]="$t"
      done
    fi
    for impl in "${impls[@]}"; do
      echo "round $round/$rounds ($id) $impl" >&2
      measure "$round" "$impl" "$id" || { rc=$?; [ "$rc" -ne 77 ] || exit 77; }
    done
  done
done
"$bin" --table "$work" "$rounds" "$only"
echo "($(( $(date +%s) - start )) s; raw outputs in $work)"
