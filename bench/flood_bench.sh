#!/usr/bin/env bash
# A crowd of real tarn clients (`tarn swarm`, each its own process and
# loopback address) joining a password-protected `tarn host` with and
# without a forged flood: enumerations and wrong-password joins in turn,
# from a raw socket, each from the next of many forged sources in the
# benchmarking range 198.18.0.0/15. Each tool given is measured in the same
# run, so that a build before a change stands beside the one after it.
#
#   bench/flood_bench.sh FORGER TARN [TARN...] [--clients N] [--rate R]
#                        [--sources N] [--cores LIST] [--forger-cores LIST]
#
# FORGER is bench_forged_flood; each TARN a `tarn` tool (its library beside
# it). Each measurement gets a network namespace of its own, where the
# forged range is routed over a link into a second namespace that drops
# what it gets: the host's answers to the forged sources leave normally and
# go nowhere. Host and swarm run on
# --cores (taskset), the forger on --forger-cores. Needs root; skips (77)
# without it. Prints one table: joined of N within the swarm's 10 s, the
# join times' p50, p99 and max, and the datagrams the sockets had no room
# for.
set -euo pipefail

forger="$(realpath "${1:?usage: flood_bench.sh FORGER TARN [TARN...] [options]}")"
shift
tools=()
while [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; do
  tools+=("$(realpath "$1")")
  shift
done
[ "${#tools[@]}" -gt 0 ] || { echo "flood_bench.sh: no tarn tool given" >&2; exit 2; }
clients=250
rate=20000
sources=5000
cores=0,1
forger_cores=2
while [ $# -gt 0 ]; do
  case "$1" in
    --clients) clients="${2:?--clients N}"; shift 2 ;;
    --rate) rate="${2:?--rate R}"; shift 2 ;;
    --sources) sources="${2:?--sources N}"; shift 2 ;;
    --cores) cores="${2:?--cores LIST}"; shift 2 ;;
    --forger-cores) forger_cores="${2:?--forger-cores LIST}"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/tests/netns/netns.sh"
[ "$(id -u)" = 0 ] || netns_skip "flood_bench.sh needs root (namespaces and a raw socket)"
netns_begin flood-bench

work="$(mktemp -d "${TMPDIR:-/tmp}/tarn-flood-bench.XXXXXX")"
# The tool's application (tools/tarn's kToolApplication), which the
# forged enumerations ask for.
app=7461726e2d746f6f6c2d6170702d3031
host_port=3874
client_port=3875
# The flood starts before the crowd, so that the crowd meets it at its
# full rate, and outlasts the swarm's whole run.
flood_lead_s=2
flood_s=40

# One measurement: tool $1, flood $2 (yes or no); the swarm's output goes
# to $3.
measure() {
  local tool="$1" flood="$2" out="$3" id="$4" ns sink host_pid forger_pid=""
  netns_make "s$id"
  sink="$NETNS_NAME"
  netns_make "m$id"
  ns="$NETNS_NAME"
  # The forged range goes through a link to a namespace that drops all it
  # gets: it has no address, and forwards nothing.
  ip link add forged netns "$ns" type veth peer name eth0 netns "$sink"
  netns_in "$sink" ip link set eth0 address "$(netns_mac 2)" up
  netns_in "$ns" ip link set forged address "$(netns_mac 1)" up
  netns_in "$ns" ip addr add 10.77.1.1/30 dev forged
  netns_in "$ns" ip neigh replace 10.77.1.2 lladdr "$(netns_mac 2)" dev forged nud permanent
  netns_in "$ns" ip route add 198.18.0.0/15 via 10.77.1.2
  netns_in "$ns" taskset -c "$cores" "$tool" host --port "$host_port" --send-port "$client_port" \
    --password secret --max-players 256 --seconds 60 >"$out.host" 2>&1 &
  host_pid=$!
  sleep 0.5
  if [ "$flood" = yes ]; then
    netns_in "$ns" taskset -c "$forger_cores" "$forger" --to 127.0.0.1 --port "$host_port" --rate "$rate" \
      --seconds "$flood_s" --sources "$sources" --first 198.18.0.1 --app "$app" >"$out.forger" 2>&1 &
    forger_pid=$!
    sleep "$flood_lead_s"
  fi
  netns_in "$ns" taskset -c "$cores" "$tool" swarm 127.0.0.1 --clients "$clients" --rate 10 --size 64 \
    --seconds 1 --password secret --port "$client_port" --send-port "$host_port" >"$out" 2>&1 || true
  # Datagrams the namespace's sockets had no room for, the host's and the
  # clients' alike: a request lost so waits for its next resend.
  netns_in "$ns" awk '/^Udp:/ { if (!n++) { for (i = 2; i <= NF; i++) col[$i] = i } else print $col["RcvbufErrors"] }' \
    /proc/net/snmp >"$out.drops"
  [ -z "$forger_pid" ] || kill "$forger_pid" 2>/dev/null || true
  kill "$host_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  ip netns del "$ns"
  ip netns del "$sink"
}

# "joined p50 p99 max" from a swarm's table: its rows give each client's
# join time in ms, or "not joined".
summarise() {
  awk '$1 ~ /^[0-9]+$/ && $2 ~ /^127\./ && $3 != "not" { print $3 }' "$1" | sort -n |
    awk -v n="$clients" '
      { t[++k] = $1 }
      END {
        if (k == 0) { printf "0/%d - - -\n", n; exit }
        printf "%d/%d %d %d %d\n", k, n, t[int((k - 1) * 0.50) + 1], t[int((k - 1) * 0.99) + 1], t[k]
      }'
}

rows=()
id=0
for tool in "${tools[@]}"; do
  for flood in no yes; do
    id=$((id + 1))
    measure "$tool" "$flood" "$work/swarm-$id.txt" "$id"
    rows+=("$tool|$flood|$(summarise "$work/swarm-$id.txt") $(cat "$work/swarm-$id.txt.drops")")
  done
done

echo "tarn swarm --clients $clients joining tarn host --password; flood: $rate forged datagrams/s" \
  "(enumerations and wrong-password joins in turn) from $sources sources; host and swarm on cores $cores"
printf '%-48s %-6s %-9s %8s %8s %8s %12s\n' tool flood joined "p50 ms" "p99 ms" "max ms" "no room"
for row in "${rows[@]}"; do
  IFS='|' read -r tool flood figures <<<"$row"
  read -r joined p50 p99 max drops <<<"$figures"
  printf '%-48s %-6s %-9s %8s %8s %8s %12s\n' "$tool" "$flood" "$joined" "$p50" "$p99" "$max" "$drops"
done
echo "no room: datagrams dropped for want of room in a socket's receive buffer (the namespace's RcvbufErrors)"
echo "raw outputs: $work"
