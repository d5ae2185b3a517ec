#!/usr/bin/env bash
# The chat example with a host and two clients, each on a machine of its own
# (tests/machines: the host knows a client by its address): every client
# must hear every chat line of both clients once and in the order said, see
# the other client's position, and end well, and so must the host.
#   chat_test.sh CHAT_PROGRAM [WINE]
# WINE runs a Windows build, each machine with a wine prefix of its own.
# Exits 77 (a skip for CTest) where namespaces or wine are missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../tests/netns/netns.sh"
. "$here/../tests/machines/wine_prefix.sh"
. "$here/../tests/machines/machines.sh"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
chat="${1:?usage: chat_test.sh CHAT_PROGRAM [WINE]}"
WINE="${2:-}"
run=()
[ -z "$WINE" ] || run=("$WINE")

machines_begin
machines_add host 1
machines_add alice 2
machines_add bob 3
if [ -n "$WINE" ]; then
  for m in host alice bob; do machines_wine "$m"; done
fi

declare -A said=(
  [alice]="hello|is anyone there?|I am by the gate"
  [bob]="hi alice|on my way|see you there"
)
logs="$MACHINES_WORK"
machine_run host "${run[@]}" "$chat" host 5000 5001 2 </dev/null >"$logs/host.log" 2>&1 &
pids=("$!")
for name in alice bob; do
  IFS='|' read -r -a lines <<<"${said[$name]}"
  machine_run "$name" "${run[@]}" "$chat" join "$(machine_address 1)" 5001 5000 "$name" "${lines[@]}" \
    </dev/null >"$logs/$name.log" 2>&1 &
  pids+=("$!")
done

fail() {
  echo "FAILED: $*" >&2
  for log in "$logs"/*.log; do echo "--- $(basename "$log")"; cat "$log"; done
  exit 1
}
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ "$status" -eq 0 ] || fail "a program did not end well"

for listener in alice bob; do
  log="$logs/$listener.log"
  for speaker in alice bob; do
    expected="$(tr '|' '\n' <<<"${said[$speaker]}|bye" | sed "s/^/$listener hears \"$speaker: /; s/\$/\"/")"
    heard="$(grep -F "$listener hears \"$speaker: " "$log" | tr -d '\r' || true)"
    [ "$heard" = "$expected" ] || fail "$listener heard from $speaker:"$'\n'"$heard"$'\n'"instead of:"$'\n'"$expected"
  done
  grep -q "^$listener sees 0x" "$log" || fail "$listener saw no position of the other player"
done
for log in "$logs"/*.log; do echo "--- $(basename "$log")"; cat "$log"; done
echo "the chat's lines all arrived, in order"
