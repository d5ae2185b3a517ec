#!/usr/bin/env bash
# Reliable-ordered channels over an impaired link, end to end: a host
# namespace and two client namespaces, each client behind a wirefilter that
# delays each direction 20 ms (a 40 ms round trip), and nftables dropping 10
# in 100 UDP datagrams each way (tests/netns/impaired.sh). `tarn host --echo`
# sends every channel message back on its channel, so each message crosses
# the lossy link once in each direction; one client sends 200-byte messages,
# the other 20,000-byte ones, which go as pieces, both through `tarn swarm
# --reliable`. Passes when every echo of either arrives once and in order,
# and the link did drop datagrams both ways.
#
#   run_impaired.sh HOST_KIND CLIENT_KIND
#
# A kind is linux (TARN_LINUX_TOOL, the native tool) or windows
# (TARN_WINDOWS_TOOL under WINE, each such namespace with a wine prefix of
# its own copied from TARN_BASE_WINEPREFIX or WINEPREFIX). TARN_IMPAIRED_SECONDS
# (8) is how long each client sends. Exits 77 (a skip for CTest) without
# root, the fixture's tools or wine; the namespaces and every process started
# here are removed on exit, and the logs stay only when the run failed.
set -euo pipefail

host_kind="${1:?usage: run_impaired.sh HOST_KIND CLIENT_KIND}"
client_kind="${2:?usage: run_impaired.sh HOST_KIND CLIENT_KIND}"
seconds="${TARN_IMPAIRED_SECONDS:-8}"
delay_ms=20
loss_percent=10
# client: rate a second and bytes a message
small_rate=50 small_size=200
split_rate=4 split_size=20000

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../netns/netns.sh"
. "$here/../netns/impaired.sh"
. "$here/../machines/wine_prefix.sh"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

impaired_tools_or_skip
for kind in "$host_kind" "$client_kind"; do
  case "$kind" in
    linux) [ -n "${TARN_LINUX_TOOL:-}" ] || { echo "TARN_LINUX_TOOL is not set" >&2; exit 2; } ;;
    windows)
      [ -n "${TARN_WINDOWS_TOOL:-}" ] || { echo "TARN_WINDOWS_TOOL is not set" >&2; exit 2; }
      command -v "${WINE:-wine}" >/dev/null 2>&1 || netns_skip "${WINE:-wine} is not installed" ;;
    *) echo "a kind is linux or windows, not $kind" >&2; exit 2 ;;
  esac
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tarn-impaired.XXXXXX")"
status=1
remove_logs() {
  local prefix
  for prefix in "$work"/prefix-*; do
    [ -d "$prefix" ] || continue
    wine_prefix_forget "$prefix"
    rm -rf "$prefix"
  done
  if [ "$status" -eq 0 ] || [ "$NETNS_RC" -eq 77 ]; then
    rm -rf "$work"
  else
    echo "logs kept in $work" >&2
  fi
}
netns_begin tci
netns_on_exit remove_logs

IMPAIRED_WORK="$work"
WINE_PREFIX_WORK="$work"
impaired_network
impaired_host 1
hostns="$IMPAIRED_HOST"
impaired_client 1 11 "$delay_ms"
impaired_client 2 12 "$delay_ms"
impaired_loss "$loss_percent"
impaired_wait 2

# The command that runs the tool of KIND in namespace NS, in TOOL.
tool_in() {
  local ns="$1" kind="$2"
  if [ "$kind" = linux ]; then
    TOOL=(ip netns exec "$ns" "$TARN_LINUX_TOOL")
    return
  fi
  local prefix="$work/prefix-$ns"
  wine_prefix_in "$ns" "$prefix"
  TOOL=(ip netns exec "$ns" env WINEPREFIX="$prefix" "${WINE:-wine}" "$TARN_WINDOWS_TOOL")
}

echo "impaired: $host_kind host, $client_kind clients; links ${delay_ms} ms each way, ${loss_percent}% loss" \
  "each way; ${seconds} s of reliable-ordered messages per client"
tool_in "$hostns" "$host_kind"
"${TOOL[@]}" host --echo --stats --seconds $((seconds + 60)) </dev/null >"$work/host.log" 2>&1 &
host_pid=$!
for _ in $(seq 1 600); do
  grep -qF "[host] hosting" "$work/host.log" && break
  kill -0 "$host_pid" 2>/dev/null || { cat "$work/host.log"; echo "the host ended early" >&2; exit 1; }
  sleep 0.1
done

start=$(date +%s)
pids=()
for i in 1 2; do
  rate=$small_rate size=$small_size
  [ "$i" -eq 1 ] || { rate=$split_rate; size=$split_size; }
  tool_in "$NETNS_PREFIX-c$i" "$client_kind"
  "${TOOL[@]}" swarm "$(impaired_addr 1)" --clients 1 --first-address "$(impaired_addr $((10 + i)))" \
    --rate "$rate" --size "$size" --seconds "$seconds" --reliable </dev/null >"$work/client$i.log" 2>&1 &
  pids+=($!)
done

failed=""
for i in 1 2; do
  rc=0
  wait "${pids[$((i - 1))]}" || rc=$?
  rate=$small_rate size=$small_size
  [ "$i" -eq 1 ] || { rate=$split_rate; size=$split_size; }
  total=$((rate * seconds))
  cat "$work/client$i.log"
  [ "$rc" -eq 0 ] || failed+=" client $i ended with $rc;"
  grep -qF "messages: sent $total, delivered $total (100.00 % of sent), out of order 0, duplicates 0" \
    "$work/client$i.log" || failed+=" client $i: not every one of $total messages of $size bytes came back once and in order;"
done
kill -TERM "$host_pid" 2>/dev/null || true
wait "$host_pid" || true
read -r up_all up_lost down_all down_lost < <(impaired_counts)
echo "network: to the host $up_lost of $up_all datagrams dropped, to the clients $down_lost of $down_all"
echo "impaired: $(($(date +%s) - start)) s"
[ "$up_lost" -gt 0 ] && [ "$down_lost" -gt 0 ] || failed+=" the link dropped nothing one way;"

if [ -n "$failed" ]; then
  cat "$work/host.log"
  echo "FAILED:$failed" >&2
  exit 1
fi
status=0
echo "impaired passed"
