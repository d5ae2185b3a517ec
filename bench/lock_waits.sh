#!/bin/sh
# The application's longest calls and the closing times with the uplink
# shaped on loopback (htb), in a network namespace of its own:
#   1. the host streams to one client faster than its uplink carries while
#      five strangers each ask for its session every 20 ms: its longest
#      tarn_SendToClient and tarn_CreatePlayer, then its tarn_CloseSession;
#   2. a client queues messages on a slower uplink and closes at once.
# Usage (as root): bench/lock_waits.sh BENCH_BINARY [HOST_MBIT] [CLIENT_MBIT]
# BENCH_BINARY is bench_lock_waits (build/native/bin), which finds the
# library it was built with.
set -eu
bench=$1
host_mbit=${2:-8}
client_mbit=${3:-2}
# The host's stream: messages a second and their size (RATE, SIZE).
rate=${RATE:-2000}
size=${SIZE:-1000}
ns=tarn-lock-waits-$$
ip netns add "$ns"
trap 'ip netns delete "$ns"' EXIT
run() { ip netns exec "$ns" "$@"; }
run ip link set lo up

# Datagrams to PORT leave at MBIT; everything else at loopback speed.
shape() {
  run tc qdisc del dev lo root 2>/dev/null || true
  run tc qdisc add dev lo root handle 1: htb default 20
  run tc class add dev lo parent 1: classid 1:10 htb rate "${2}mbit" ceil "${2}mbit" burst 64k
  run tc class add dev lo parent 1: classid 1:20 htb rate 40gbit
  run tc qdisc add dev lo parent 1:10 handle 10: pfifo limit 10000
  run tc filter add dev lo parent 1: protocol ip prio 1 u32 match ip dport "$1" 0xffff flowid 1:10
}

echo "1. host uplink ${host_mbit} Mbit/s, $rate messages a second of $size bytes for 5 s, 5 strangers"
shape 5001 "$host_mbit"
run env TARN_BIND=127.0.0.1 "$bench" host 5 "$rate" "$size" &
hostPid=$!
sleep 0.3
run env TARN_BIND=127.0.0.2 "$bench" client 7 0 1 > /dev/null &
clientPid=$!
for i in 1 2 3 4 5; do
  run env TARN_BIND=127.0.0.$((10 + i)) "$bench" stranger 6 20 0 > /dev/null 2>&1 &
done
wait "$hostPid"
wait "$clientPid" || true
wait

echo "2. client uplink ${client_mbit} Mbit/s, 150 messages of 20000 bytes queued, then tarn_CloseSession"
shape 5000 "$client_mbit"
run env TARN_BIND=127.0.0.1 "$bench" host 12 0 1 > /dev/null &
hostPid=$!
sleep 0.3
run env TARN_BIND=127.0.0.2 "$bench" client 1 150 20000
wait "$hostPid" || true
