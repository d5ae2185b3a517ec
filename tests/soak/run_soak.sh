#!/usr/bin/env bash
# The soak over an impaired network. Makes its own network namespaces: one
# for the network (a bridge, and per client a link through a vde hub and a
# wirefilter that delays each direction 50 ms +- 10 ms), one for the host
# (10.77.0.1) and one per client (10.77.0.11 on). nftables on the client
# links drops 5 in 100 UDP datagrams each way. Runs tarn_soak as the host and
# as every client, each in its namespace, and passes when all of them do.
# Every address used lives inside these namespaces; nothing leaves them.
#
#   run_soak.sh TARN_SOAK [SECONDS]
#
# SECONDS (or TARN_SOAK_SECONDS, default 90) is each client's time spent
# exchanging data, over TARN_SOAK_ROUNDS rounds (default 3) of joining,
# creating its player, exchanging, destroying it and leaving.
# TARN_SOAK_CLIENTS (default 16) sets the number of clients. With
# TARN_SOAK_WINDOWS_HOST (the Windows build's tarn_soak.exe) the host is that
# program under wine, in the host's namespace with a wine prefix of its own
# (tests/machines/wine_prefix.sh says where it is copied from). Exits 77 (a
# skip for CTest) when the namespaces or the tools are missing, or when a
# namespace it made cannot be entered. The
# namespaces and every process started here are removed on exit, whatever
# the outcome; the logs stay only when the soak failed.
set -euo pipefail

soak="${1:?usage: run_soak.sh TARN_SOAK [SECONDS]}"
seconds="${2:-${TARN_SOAK_SECONDS:-90}}"
rounds="${TARN_SOAK_ROUNDS:-3}"
clients="${TARN_SOAK_CLIENTS:-16}"
delay_ms=50
jitter_ms=10
loss_percent=5

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../netns/netns.sh"
. "$here/../netns/impaired.sh"
. "$here/../machines/wine_prefix.sh"

impaired_tools_or_skip
[ "$clients" -ge 1 ] && [ "$clients" -le 200 ] || { echo "TARN_SOAK_CLIENTS must be 1 to 200" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/tarn-soak.XXXXXX")"
status=1

# Runs once every process started in the namespaces has ended.
remove_logs() {
  wine_prefix_forget "$work/prefix"
  rm -rf "$work/prefix"
  if [ "$status" -eq 0 ] || [ "$NETNS_RC" -eq 77 ]; then
    rm -rf "$work"
  else
    echo "soak logs kept in $work" >&2
  fi
}
netns_begin tfs
netns_on_exit remove_logs

in_ns() { netns_in "$@"; }
addr_of() { impaired_addr "$1"; }

IMPAIRED_WORK="$work"
impaired_network
net="$IMPAIRED_NET"
# The host sits on the bridge itself; its link is not impaired.
impaired_host 1
hostns="$IMPAIRED_HOST"
for i in $(seq 1 "$clients"); do
  impaired_client "$i" $((10 + i)) "$delay_ms+$jitter_ms"
done
# Loss on the client links, in both directions, counted.
impaired_loss "$loss_percent"
impaired_wait "$clients"

echo "soak: host and $clients clients, links ${delay_ms} ms +- ${jitter_ms} ms each way and ${loss_percent}% loss," \
  "$rounds rounds, ${seconds} s of exchange per client"
start=$(date +%s)

common=(--clients "$clients" --rounds "$rounds" --seconds "$seconds")
host=("$soak")
if [ -n "${TARN_SOAK_WINDOWS_HOST:-}" ]; then
  WINE_PREFIX_WORK="$work"
  wine_prefix_in "$hostns" "$work/prefix"
  host=(env WINEPREFIX="$work/prefix" "${WINE:-wine}" "$TARN_SOAK_WINDOWS_HOST")
  echo "soak: the host is $TARN_SOAK_WINDOWS_HOST under wine"
fi
in_ns "$hostns" "${host[@]}" host "${common[@]}" >"$work/host.log" 2>&1 &
host_pid=$!
sleep 1
client_pids=()
for i in $(seq 1 "$clients"); do
  in_ns "$NETNS_PREFIX-c$i" "$soak" client --host "$(addr_of 1)" --index "$i" "${common[@]}" \
    >"$work/client$i.log" 2>&1 &
  client_pids+=($!)
done

failed=0
for i in $(seq 1 "$clients"); do
  if ! wait "${client_pids[$((i - 1))]}"; then failed=$((failed + 1)); fi
done
# The host ends once every player has come and gone; it has a little longer
# than the clients to see the last ones leave.
for _ in $(seq 1 300); do
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
host_ok=1
if kill -0 "$host_pid" 2>/dev/null; then
  echo "the host did not finish after the clients had" >&2
  kill -TERM "$host_pid" 2>/dev/null || true
  host_ok=0
fi
wait "$host_pid" || host_ok=0

cat "$work/host.log"
for i in $(seq 1 "$clients"); do cat "$work/client$i.log"; done
read -r up_all up_lost down_all down_lost < <(impaired_counts)
echo "network: to the host $up_lost of $up_all datagrams dropped, to the clients $down_lost of $down_all"
echo "soak: $(( $(date +%s) - start )) s"

if [ "$failed" -ne 0 ] || [ "$host_ok" -ne 1 ]; then
  echo "soak FAILED: $failed of $clients clients failed; host passed: $host_ok" >&2
  exit 1
fi
status=0
echo "soak passed"
