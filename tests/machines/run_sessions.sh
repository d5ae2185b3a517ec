#!/usr/bin/env bash
# Sessions between machines (tests/machines/machines.sh), each a network
# namespace with an address of its own, running the `tarn` tool: the Windows
# build under wine, the Linux build natively, or both in one session.
#
#   run_sessions.sh SCENARIO
#
#   session HOST CLIENTS   a host and three clients (HOST, CLIENTS: windows
#                          or linux): joins, players, data both ways (the
#                          host echoes), one client leaves, one vanishes
#                          and the host serves on, until a client's word
#                          closes the session and the others are told
#   session-drop           windows: and the vanished client is dropped after
#                          the host's real idle limit (121 s: soak)
#   swarm                  tarn.exe swarm, 16 clients on 16 addresses,
#                          against tarn.exe host --echo --stats
#   channels HOST CLIENTS  tarn swarm --reliable against tarn host --echo
#                          (HOST, CLIENTS: windows or linux): small and
#                          split reliable-ordered messages each come back
#                          once and in order
#   host-killed            the host under wine ends by SIGKILL: the client
#                          reports the silence at 30 s
#   host-killed-lost       and then the lost session at 121 s (soak)
#   host-torn-down         the host's machine is torn down while wine runs:
#                          the client reports the silence
#   interrupted            a session stopped by SIGTERM leaves nothing behind
#   addressed PROGRAM [ARGS] [-- PROGRAM [ARGS]]...  test programs of the
#                          Windows build, one after another on a machine
#                          with fourteen addresses, for their peers
#
# TARN_WINDOWS_TOOL is tarn.exe, TARN_LINUX_TOOL the native tool (for the
# mixed sessions). Exits 77 (a skip for CTest) where namespaces or wine are
# missing; 0 when every check passed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../netns/netns.sh"
. "$here/wine_prefix.sh"
. "$here/machines.sh"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
scenario="${1:?usage: run_sessions.sh SCENARIO}"
host_ip="$(machine_address 1)"

fail() {
  echo "FAILED: $*" >&2
  local log
  for log in "$MACHINES_WORK"/*.log; do
    [ -f "$log" ] && { echo "--- $(basename "$log")"; cat "$log"; }
  done
  exit 1
}

# Waits up to SECONDS for PATTERN (a fixed string) in FILE.
wait_for() {
  local file="$1" pattern="$2" seconds="$3"
  for _ in $(seq 1 $((seconds * 10))); do
    grep -qF -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no \"$pattern\" in $(basename "$file") within $seconds s"
}

count_of() { grep -cF -- "$2" "$1" 2>/dev/null || true; }

# The tool for a kind of machine; the Windows one makes the machine a wine one.
tool_on() {
  local name="$1" kind="$2"
  case "$kind" in
    windows)
      [ -n "${TARN_WINDOWS_TOOL:-}" ] || { echo "TARN_WINDOWS_TOOL is not set" >&2; exit 2; }
      machines_wine "$name"
      TOOL=("${WINE:-wine}" "$TARN_WINDOWS_TOOL") ;;
    linux)
      [ -n "${TARN_LINUX_TOOL:-}" ] || { echo "TARN_LINUX_TOOL is not set" >&2; exit 2; }
      TOOL=("$TARN_LINUX_TOOL") ;;
    *) echo "a machine is windows or linux, not $kind" >&2; exit 2 ;;
  esac
  declare -g -a "TOOL_$name"
  eval "TOOL_$name=(\"\${TOOL[@]}\")"
}

# Starts the tool on a machine in the background, its output in NAME.log and
# its input from /dev/null, or from what the shell command FEED prints on the
# same machine; PID_<NAME> is the tool's process (under wine the Windows
# process itself: every step of the way execs).
start_tool() {
  local name="$1" feed="$2"
  shift 2
  local -n tool="TOOL_$name"
  local log="$MACHINES_WORK/$name.log"
  if [ -z "$feed" ]; then
    (exec env WINEPREFIX="${MACHINE_PREFIX[$name]:-}" ip netns exec "${MACHINE_NS[$name]}" "${tool[@]}" "$@" \
      </dev/null >"$log" 2>&1) &
  else
    machine_run "$name" sh -c "$feed" |
      (exec env WINEPREFIX="${MACHINE_PREFIX[$name]:-}" ip netns exec "${MACHINE_NS[$name]}" "${tool[@]}" "$@" \
        >"$log" 2>&1) &
  fi
  declare -g "PID_$name=$!"
}

# A feed of COUNT lines "NAME line I", one every EVERY seconds.
lines_of() {
  echo "i=1; while [ \$i -le $2 ]; do echo \"$1 line \$i\"; i=\$((i + 1)); sleep $3; done"
}

start_host() {
  local name="$1"
  shift
  # --verbose: the session checks each client's first line at the host.
  start_tool "$name" "" host --echo --stats --verbose --max-players 17 --close-on close "$@"
  wait_for "$MACHINES_WORK/$name.log" "[host] hosting" 60
}

pid_of() { local -n pid="PID_$1"; echo "$pid"; }

# Ends the tool on a machine by SIGKILL, quietly: it gets no chance to say
# goodbye.
vanish() {
  local pid
  pid="$(pid_of "$1")"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
}

# A host and three clients: c1 sends three lines and leaves, c2 goes on
# sending, c3 sends and vanishes (SIGKILL, no leave). drop: wait for the
# host's real idle limit to drop c3 while c2 keeps the session alive.
session() {
  local host_kind="$1" client_kind="$2" drop="${3:-}" c
  machines_begin
  machines_add host 1
  tool_on host "$host_kind"
  local n=11
  for c in c1 c2 c3; do
    machines_add "$c" "$n"
    tool_on "$c" "$client_kind"
    n=$((n + 1))
  done
  start_host host
  # c2's input outlasts the session, which a client's word closes at the end.
  local c2_lines=120 c2_every=1
  [ -n "$drop" ] && { c2_lines=50; c2_every=4; }
  start_tool c1 "$(lines_of c1 3 1)" join "$host_ip" --name c1 --seconds 20
  start_tool c2 "$(lines_of c2 "$c2_lines" "$c2_every")" join "$host_ip" --name c2 --seconds 20
  start_tool c3 "$(lines_of c3 1000 1)" join "$host_ip" --name c3 --seconds 20
  local log="$MACHINES_WORK/host.log"
  for c in c1 c2 c3; do
    wait_for "$log" "\"$c\" joined" 60
    wait_for "$log" ": $c line 1" 30
    wait_for "$MACHINES_WORK/$c.log" "from 0xFFFFFFFF: $c line 1" 30
  done
  wait_for "$MACHINES_WORK/c3.log" "from 0xFFFFFFFF: c3 line 2" 30
  vanish c3
  wait "$(pid_of c1)" || fail "c1 ended with $? (its input ended: it leaves and ends with 0)"
  wait_for "$log" " left" 10
  [ "$(count_of "$log" " left")" -eq 1 ] || fail "more than c1 left the session"
  # The host goes on serving the one client left.
  local sent
  sent="$(count_of "$MACHINES_WORK/c2.log" "from 0xFFFFFFFF: c2 line")"
  wait_for "$MACHINES_WORK/c2.log" "from 0xFFFFFFFF: c2 line $((sent + 2))" 30
  wait_for "$log" "clients 2, players 2" 10
  if [ -n "$drop" ]; then
    # c3's last data came just before its end; the host drops it after
    # 120 idle ticks of a second, plus one.
    local c3_player
    c3_player="$(grep -F '"c3" joined' "$log" | awk '{print $3}')"
    wait_for "$log" "player $c3_player left" 150
    wait_for "$log" "clients 1, players 1" 10
    [ "$(count_of "$log" " left")" -eq 2 ] || fail "the drop did not destroy c3's player alone"
    sent="$(count_of "$MACHINES_WORK/c2.log" "from 0xFFFFFFFF: c2 line")"
    wait_for "$MACHINES_WORK/c2.log" "from 0xFFFFFFFF: c2 line $((sent + 1))" 30
  fi
  grep -q "| dropped [1-9]" "$log" && fail "the host's rings dropped messages"
  # A client's word closes the session: every client still in it is told.
  start_tool c1 "echo close" join "$host_ip" --name closer --seconds 20
  wait_for "$log" "session closed" 30
  local rc=0
  wait "$(pid_of c2)" || rc=$?
  [ "$rc" -eq 7 ] || fail "c2 ended with $rc, not 7 (the host closed the session)"
  grep -qF "the host closed the session" "$MACHINES_WORK/c2.log" || fail "c2 was not told of the close"
  echo "session passed: $host_kind host, $client_kind clients${drop:+, the vanished client dropped}"
}

swarm() {
  machines_begin
  machines_add host 1
  machines_add swarm 21 16
  tool_on host windows
  tool_on swarm windows
  start_host host
  local log="$MACHINES_WORK/swarm.log"
  start_tool swarm "" swarm "$host_ip" --clients 16 --first-address "$(machine_address 21)" \
    --rate 20 --size 64 --seconds 5 --echo
  wait "$(pid_of swarm)" || fail "tarn swarm ended with $?"
  grep -qF "joins: 16 of 16" "$log" || fail "not every swarm client joined"
  grep -qF ", lost 0 (0.00 %)" "$log" || fail "swarm messages were lost"
  grep -qF "clients 16, players 16" "$MACHINES_WORK/host.log" || fail "the host never saw 16 clients"
  grep -q "| dropped [1-9]" "$MACHINES_WORK/host.log" && fail "the host's rings dropped messages"
  cat "$log"
}

# Two swarm clients send reliable-ordered messages through channels, and the
# host echoes each on its channel: first small ones, then ones of several
# pieces. Every echo must come back once and in order.
channels() {
  local host_kind="$1" client_kind="$2" size rate seconds=2 total
  machines_begin
  machines_add host 1
  machines_add swarm 21 2
  tool_on host "$host_kind"
  tool_on swarm "$client_kind"
  start_tool host "" host --echo --stats
  wait_for "$MACHINES_WORK/host.log" "[host] hosting" 60
  local log="$MACHINES_WORK/swarm.log"
  for size in 200 20000; do
    rate=100
    [ "$size" -le 1200 ] || rate=20
    total=$((2 * rate * seconds))
    start_tool swarm "" swarm "$host_ip" --clients 2 --first-address "$(machine_address 21)" \
      --rate "$rate" --size "$size" --seconds "$seconds" --reliable
    wait "$(pid_of swarm)" || fail "tarn swarm --reliable of $size bytes ended with $?"
    cat "$log"
    grep -qF "joins: 2 of 2" "$log" || fail "not every swarm client joined"
    grep -qF "messages: sent $total, delivered $total (100.00 % of sent), out of order 0, duplicates 0" "$log" ||
      fail "reliable messages of $size bytes were lost, reordered or doubled"
  done
  grep -q "| dropped [1-9]" "$MACHINES_WORK/host.log" && fail "the host's rings dropped messages"
  echo "channels passed: $host_kind host, $client_kind clients"
}

# A host and one client that keeps sending; then the host goes, by
# SIGKILL or by its machine torn down under it.
host_gone() {
  local how="$1" lost="${2:-}"
  machines_begin
  machines_add host 1
  machines_add c1 11
  tool_on host windows
  tool_on c1 windows
  start_host host
  start_tool c1 "$(lines_of c1 200 1)" join "$host_ip" --name c1 --seconds 20
  local log="$MACHINES_WORK/c1.log"
  wait_for "$log" "from 0xFFFFFFFF: c1 line 2" 60
  case "$how" in
    kill) vanish host ;;
    tear-down)
      # The machine's link and its name go while wine still runs in it; its
      # processes are found by the namespace's inode when the run ends.
      netns_in "$MACHINES_NET" ip link del p1
      ip netns del "${MACHINE_NS[host]}"
      kill -0 "$(pid_of host)" || fail "the host ended with its machine" ;;
  esac
  # The first notice comes after 15 silent seconds and 15 more.
  wait_for "$log" "the host has sent nothing for 30 s" 45
  if [ -n "$lost" ]; then
    wait_for "$log" "the host closed the session or stopped answering" 140
    local rc=0
    wait "$(pid_of c1)" || rc=$?
    [ "$rc" -eq 7 ] || fail "the client ended with $rc, not 7 (the host gone)"
  fi
  echo "host gone ($how): the client reported the silence${lost:+ and the lost session}"
}

# Runs a session in the background, stops it with SIGTERM in the middle and
# checks that none of its namespaces, processes or files are left.
interrupted() {
  [ "$(id -u)" -eq 0 ] || netns_skip "the machines are network namespaces, which need root"
  local out
  out="$(mktemp "${TMPDIR:-/tmp}/tarn-interrupted-$$.XXXXXX")"
  "$0" session windows windows >"$out" 2>&1 &
  local run=$!
  for _ in $(seq 1 600); do
    grep -q "SKIPPED" "$out" && { cat "$out"; rm -f "$out"; exit 77; }
    [ -n "$(ls -d "${TMPDIR:-/tmp}/tarn-machines-$run".*/c3.log 2>/dev/null)" ] && break
    sleep 0.1
  done
  sleep 3
  kill -TERM "$run"
  local rc=0
  wait "$run" || rc=$?
  [ "$rc" -ne 0 ] || { cat "$out"; rm -f "$out"; echo "FAILED: the session ended before its SIGTERM" >&2; exit 1; }
  rm -f "$out"
  local left=""
  left+="$(ip netns list | grep -F "tm-$run-" || true)"
  left+="$(ls -d "${TMPDIR:-/tmp}/tarn-machines-$run".* 2>/dev/null || true)"
  local environ
  for environ in /proc/[0-9]*/environ; do
    grep -qaF "tarn-machines-$run." "$environ" 2>/dev/null && left+=" process ${environ//[^0-9]/}"
  done
  [ -z "$left" ] || { echo "FAILED: left behind after SIGTERM: $left" >&2; exit 1; }
  echo "interrupted: nothing left behind"
}

# Test programs of the Windows build whose peers need addresses of their own:
# on one machine with fourteen (a host, its first peer and twelve clients),
# which reach each other over the bridge, their peers bind 10.78.0.2 on
# (TARN_TEST_PEER_NETWORK) where under wine they could not keep 127.0.0.X
# apart. The programs run one after another, each with its arguments; every
# test must run: none may skip.
addressed() {
  machines_begin
  machines_add tests 1 14
  machines_over_bridge tests 1 14
  machines_wine tests
  local log="$MACHINES_WORK/tests.log" program=() rc
  while [ "$#" -gt 0 ]; do
    program=()
    while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do program+=("$1"); shift; done
    [ "$#" -eq 0 ] || shift
    rc=0
    machine_run tests env TARN_TEST_PEER_NETWORK="$(machine_address 0 | cut -d. -f1-3)" "${WINE:-wine}" \
      "${program[@]}" </dev/null >"$log" 2>&1 || rc=$?
    cat "$log"
    local name
    name="$(basename "${program[0]}")"
    [ "$rc" -eq 0 ] || fail "$name ended with $rc"
    grep -qF "[  SKIPPED ]" "$log" && fail "$name: tests skipped on a machine of fourteen addresses"
    grep -qF "[  PASSED  ]" "$log" || fail "$name ran no tests"
  done
}

case "$scenario" in
  session) session "${2:-windows}" "${3:-windows}" ;;
  session-drop) session windows windows drop ;;
  swarm) swarm ;;
  channels) channels "${2:-windows}" "${3:-windows}" ;;
  host-killed) host_gone kill ;;
  host-killed-lost) host_gone kill lost ;;
  host-torn-down) host_gone tear-down ;;
  interrupted) interrupted ;;
  addressed) shift; addressed "$@" ;;
  *) echo "unknown scenario $scenario" >&2; exit 2 ;;
esac
