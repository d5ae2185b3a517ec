# Network namespaces for tests, to be sourced by a bash script: makes them
# with names unique to the run, joins them with links, and removes each one
# and every process in it on exit, whatever the outcome (a normal end, a
# failure, SIGINT, SIGTERM or SIGHUP). A namespace whose name is gone (torn
# down while its processes ran) is still found by its inode.
#
#   netns_begin PREFIX    names start with PREFIX-$$; sets the traps
#   netns_make NAME       makes PREFIX-$$-NAME, loopback up, no IPv6;
#                         prints nothing, sets NETNS_NAME to the full name
#   netns_in NAME CMD...  runs CMD in the namespace (the full name)
#   netns_pids NAME       the processes in it, found by its inode
#   netns_mac N           a locally administered MAC address for host N
#   netns_skip WHY        says why the test cannot run and exits 77
#   netns_on_exit FUNC    runs FUNC (first registered first) once every
#                         process in the namespaces has ended, before they
#                         go; NETNS_RC holds the exit status

NETNS_PREFIX=""
NETNS_MADE=()
NETNS_INODES=()
NETNS_EXIT_HOOKS=()
NETNS_RC=0

netns_skip() {
  echo "SKIPPED: $*"
  exit 77
}

# "INODE PID" for every process: the inode of its network namespace. One
# stat for all of them: a stat a process costs most of a second on a busy
# machine, and the teardown looks many times.
netns_inode_pids() {
  { stat -L -c '%i %n' /proc/[0-9]*/ns/net 2>/dev/null || true; } | awk -F'[ /]' '{print $1, $4}'
}

# Every process whose network namespace has one of the inodes made here.
netns_all_pids() {
  local inode pid wanted
  [ "${#NETNS_INODES[@]}" -gt 0 ] || return 0
  while read -r inode pid; do
    for wanted in "${NETNS_INODES[@]}"; do
      if [ "$inode" = "$wanted" ]; then echo "$pid"; break; fi
    done
  done < <(netns_inode_pids)
}

netns_pids() {
  local inode wanted pid
  wanted="$(stat -L -c %i "/run/netns/$1" 2>/dev/null)" || return 0
  while read -r inode pid; do
    [ "$inode" != "$wanted" ] || echo "$pid"
  done < <(netns_inode_pids)
}

netns_end() {
  NETNS_RC=$?
  set +e
  trap - EXIT INT TERM HUP
  local hook ns pid left
  for pid in $(netns_all_pids); do kill -TERM "$pid" 2>/dev/null; done
  for _ in $(seq 1 20); do
    [ -z "$(netns_all_pids)" ] && break
    sleep 0.1
  done
  for pid in $(netns_all_pids); do kill -KILL "$pid" 2>/dev/null; done
  for _ in $(seq 1 50); do
    [ -z "$(netns_all_pids)" ] && break
    sleep 0.1
  done
  for hook in "${NETNS_EXIT_HOOKS[@]}"; do "$hook"; done
  for ns in "${NETNS_MADE[@]}"; do ip netns del "$ns" 2>/dev/null; done
  # A run that leaves something behind fails, whatever it found before.
  left="$(netns_all_pids | tr '\n' ' ')"
  [ -z "$left" ] || { echo "FAILED: processes left in the test's namespaces: $left" >&2; NETNS_RC=1; }
  for ns in "${NETNS_MADE[@]}"; do
    [ ! -e "/run/netns/$ns" ] || { echo "FAILED: namespace $ns left" >&2; NETNS_RC=1; }
  done
  exit "$NETNS_RC"
}

netns_begin() {
  NETNS_PREFIX="$1-$$"
  trap netns_end EXIT
  trap 'exit 130' INT TERM HUP
}

netns_on_exit() { NETNS_EXIT_HOOKS+=("$1"); }

netns_in() {
  local ns="$1"
  shift
  ip netns exec "$ns" "$@"
}

netns_make() {
  NETNS_NAME="$NETNS_PREFIX-$1"
  ip netns add "$NETNS_NAME" 2>/dev/null || netns_skip "cannot make network namespace $NETNS_NAME"
  NETNS_MADE+=("$NETNS_NAME")
  # Making one is not entering it: in a chroot, `ip netns add` succeeds and
  # every `ip netns exec` fails (mount --make-rslave / failed).
  local why
  why="$(netns_in "$NETNS_NAME" true 2>&1)" ||
    netns_skip "cannot enter network namespace $NETNS_NAME (ip netns exec: ${why:-failed})"
  NETNS_INODES+=("$(stat -L -c %i "/run/netns/$NETNS_NAME")")
  netns_in "$NETNS_NAME" ip link set lo up
  netns_in "$NETNS_NAME" sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 >/dev/null
}

netns_mac() { printf '02:77:00:00:%02x:%02x' $(($1 / 256)) $(($1 % 256)); }
