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
. "$here/../machines/wine_prefix.sh"
skip() { netns_skip "$@"; }

[ "$(id -u)" -eq 0 ] || skip "the soak makes network namespaces and needs root"
for tool in ip nft vde_switch wirefilter setsid; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (scripts/install-deps.sh installs it)"
done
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

mac_of() { netns_mac "$1"; }
addr_of() { echo "10.77.0.$1"; }

netns_make net
net="$NETNS_NAME"
in_ns "$net" ip link add br0 type bridge
in_ns "$net" ip link set br0 up

# The host sits on the bridge itself; its link is not impaired.
netns_make h
hostns="$NETNS_NAME"
ip link add hh netns "$net" type veth peer name eth0 netns "$hostns"
in_ns "$hostns" ip link set eth0 address "$(mac_of 1)" up
in_ns "$hostns" ip addr add "$(addr_of 1)/24" dev eth0
in_ns "$net" ip link set hh master br0 up

# Each client: eth0 in its namespace, its veth peer v<i> on bridge b<i> with
# tap a<i>, which a vde hub joins through a wirefilter to tap z<i> on br0.
for i in $(seq 1 "$clients"); do
  n=$((10 + i))
  netns_make "c$i"
  ns="$NETNS_NAME"
  ip link add "v$i" netns "$net" type veth peer name eth0 netns "$ns"
  in_ns "$ns" ip link set eth0 address "$(mac_of "$n")" up
  in_ns "$ns" ip addr add "$(addr_of "$n")/24" dev eth0
  in_ns "$ns" ip neigh replace "$(addr_of 1)" lladdr "$(mac_of 1)" dev eth0 nud permanent
  in_ns "$hostns" ip neigh replace "$(addr_of "$n")" lladdr "$(mac_of "$n")" dev eth0 nud permanent
  in_ns "$net" ip tuntap add dev "a$i" mode tap
  in_ns "$net" ip tuntap add dev "z$i" mode tap
  in_ns "$net" ip link add "b$i" type bridge
  in_ns "$net" ip link set "v$i" master "b$i" up
  in_ns "$net" ip link set "a$i" master "b$i" up
  in_ns "$net" ip link set "b$i" up
  in_ns "$net" ip link set "z$i" master br0 up
  sock="$work/hub$i"
  in_ns "$net" vde_switch --daemon --hub --tap "a$i" --sock "$sock" </dev/null >"$work/hub$i.log" 2>&1
  in_ns "$net" setsid -f sh -c "sleep infinity | wirefilter -v $sock:tap://z$i -d $delay_ms+$jitter_ms" \
    </dev/null >"$work/wirefilter$i.log" 2>&1
done

# Loss on the client links, in both directions, counted.
in_ns "$net" nft -f - <<EOF
table bridge soak {
  chain forward {
    type filter hook forward priority 0; policy accept;
    iifname "v*" ip protocol udp counter
    iifname "v*" ip protocol udp numgen random mod 100 lt $loss_percent counter drop
    oifname "v*" ip protocol udp counter
    oifname "v*" ip protocol udp numgen random mod 100 lt $loss_percent counter drop
  }
}
EOF

# The hubs and filters connect within a moment; wait until every one runs.
filters_running() {
  local pid count=0
  for pid in $(ip netns pids "$net"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = wirefilter ] && count=$((count + 1))
  done
  echo "$count"
}
for _ in $(seq 1 50); do
  [ "$(filters_running)" -ge "$clients" ] && break
  sleep 0.1
done
[ "$(filters_running)" -ge "$clients" ] || { echo "the wirefilters did not start; logs in $work" >&2; exit 1; }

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
in_ns "$net" nft list table bridge soak | grep -o 'packets [0-9]*' | awk '{print $2}' | {
  read -r up_all; read -r up_lost; read -r down_all; read -r down_lost
  echo "network: to the host $up_lost of $up_all datagrams dropped, to the clients $down_lost of $down_all"
}
echo "soak: $(( $(date +%s) - start )) s"

if [ "$failed" -ne 0 ] || [ "$host_ok" -ne 1 ]; then
  echo "soak FAILED: $failed of $clients clients failed; host passed: $host_ok" >&2
  exit 1
fi
status=0
echo "soak passed"
