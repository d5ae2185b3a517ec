#!/bin/sh
# Runs the example host and the example client against each other on
# loopback and prints both outputs; fails unless both end well.
#   run_pair.sh EMULATOR HOST_PROGRAM CLIENT_PROGRAM HOST_PORT CLIENT_PORT
# EMULATOR is "" (or env) for native programs, or e.g. the path of wine.
emulator=$1 host=$2 client=$3 host_port=$4 client_port=$5
log=$(mktemp)
$emulator "$host" "$host_port" "$client_port" >"$log" 2>&1 &
host_pid=$!
$emulator "$client" 127.0.0.1 "$client_port" "$host_port"
client_status=$?
wait "$host_pid"
host_status=$?
cat "$log"
rm -f "$log"
echo "host exit $host_status, client exit $client_status"
[ "$host_status" -eq 0 ] && [ "$client_status" -eq 0 ]
