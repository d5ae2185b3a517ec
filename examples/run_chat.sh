#!/bin/sh
# Runs the chat example's host and one client on loopback and prints both
# outputs; fails unless both end well. More clients need machines of their
# own: the host knows each client by its address.
#   run_chat.sh EMULATOR CHAT_PROGRAM HOST_PORT CLIENT_PORT [NAME [LINE...]]
# EMULATOR is "" (or env) for a native program, or e.g. the path of wine.
emulator=$1 chat=$2 host_port=$3 client_port=$4
shift 4
log=$(mktemp)
$emulator "$chat" host "$host_port" "$client_port" >"$log" 2>&1 &
host_pid=$!
$emulator "$chat" join 127.0.0.1 "$client_port" "$host_port" "$@"
client_status=$?
wait "$host_pid"
host_status=$?
cat "$log"
rm -f "$log"
echo "host exit $host_status, client exit $client_status"
[ "$host_status" -eq 0 ] && [ "$client_status" -eq 0 ]
