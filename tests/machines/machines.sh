# Machines for tests, to be sourced by a bash script after tests/netns/netns.sh
# and tests/machines/wine_prefix.sh:
# each machine is a network namespace on one bridge with its own 10.78.0.X
# address (static ARP both ways, so no ARP traffic and no wait for it), and,
# where Windows programs run, its own wine prefix copied from one base
# prefix: wine's server creates the sockets, so each machine needs a server
# of its own, and one server per prefix. Each wine prefix and each network
# object carries the run's PID; all of them go on exit.
#
#   machines_begin              the bridge; checks the tools (skips without them)
#   machines_add NAME N [K]     machine NAME with address 10.78.0.N, or with
#                               K links, 10.78.0.N to N+K-1, one per link:
#                               wine binds an address by binding its link,
#                               so clients on distinct addresses each need one
#   machines_over_bridge NAME N K   NAME's own addresses reach each other over
#                               the bridge (see below)
#   machines_wine NAME          gives NAME a wine prefix and starts its server
#   machine_run NAME CMD...     runs CMD on NAME (in its namespace, with its
#                               prefix in WINEPREFIX when it has one)
#   machine_address N           10.78.0.N
#
# wine_prefix.sh says where the prefixes are copied from.

MACHINES_WORK=""
MACHINES_NET=""
declare -A MACHINE_NS=()
declare -A MACHINE_PREFIX=()
MACHINES_HOSTS=()

machine_address() { echo "10.78.0.$1"; }

# Runs once every process on the machines has ended, wine's servers too.
machines_remove_files() {
  local prefix
  for prefix in "$MACHINES_WORK"/prefix-* "$MACHINES_WORK"/base; do
    wine_prefix_forget "$prefix"
  done
  [ -n "$MACHINES_WORK" ] && rm -rf "$MACHINES_WORK"
  [ ! -e "$MACHINES_WORK" ] || { echo "FAILED: $MACHINES_WORK left" >&2; NETNS_RC=1; }
}

machines_begin() {
  [ "$(id -u)" -eq 0 ] || netns_skip "the machines are network namespaces, which need root"
  command -v ip >/dev/null 2>&1 || netns_skip "ip (iproute2) is missing"
  netns_begin tm
  MACHINES_WORK="$(mktemp -d "${TMPDIR:-/tmp}/tarn-machines-$$.XXXXXX")"
  WINE_PREFIX_WORK="$MACHINES_WORK"
  # Whatever the programs leave in their temporary folder goes with the run.
  mkdir "$MACHINES_WORK/tmp"
  export TMPDIR="$MACHINES_WORK/tmp"
  netns_on_exit machines_remove_files
  netns_make net
  MACHINES_NET="$NETNS_NAME"
  netns_in "$MACHINES_NET" ip link add br0 type bridge
  netns_in "$MACHINES_NET" ip link set br0 up
}

# A link from the bridge to namespace ns, named dev there, with address n.
machines_link() {
  local ns="$1" dev="$2" n="$3" other
  ip link add "p$n" netns "$MACHINES_NET" type veth peer name "$dev" netns "$ns"
  netns_in "$ns" ip link set "$dev" address "$(netns_mac "$n")" up
  netns_in "$ns" ip addr add "$(machine_address "$n")/24" dev "$dev"
  netns_in "$MACHINES_NET" ip link set "p$n" master br0 up
  # Every address learns every other one, on every link.
  for other in "${MACHINES_HOSTS[@]}"; do
    local other_ns="${other%%:*}" other_dev="${other#*:}"
    other_dev="${other_dev%%:*}"
    local m="${other##*:}"
    netns_in "$ns" ip neigh replace "$(machine_address "$m")" lladdr "$(netns_mac "$m")" dev "$dev" nud permanent
    netns_in "$other_ns" ip neigh replace "$(machine_address "$n")" lladdr "$(netns_mac "$n")" \
      dev "$other_dev" nud permanent
  done
  MACHINES_HOSTS+=("$ns:$dev:$n")
}

machines_add() {
  local name="$1" first="$2" links="${3:-1}" i
  netns_make "$name"
  MACHINE_NS[$name]="$NETNS_NAME"
  # Replies come in on the link of their address; the kernel must not
  # judge them by the route back.
  netns_in "$NETNS_NAME" sysctl -q -w net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0
  for i in $(seq 0 $((links - 1))); do
    machines_link "$NETNS_NAME" "eth$i" $((first + i))
  done
}

# Makes machine NAME (with links K >= 2, addresses 10.78.0.N to N+K-1) send
# between its own addresses through the bridge rather than its loopback, so
# that each datagram arrives on the link of its address, from the address of
# the link it left: a socket that wine binds to an address, which it does by
# binding the address's link, sees what is sent to that address. Its first
# address is the one the any-address sends from.
machines_over_bridge() {
  local ns="${MACHINE_NS[$1]}" first="$2" links="$3" i j
  netns_in "$ns" sysctl -q -w net.ipv4.conf.all.accept_local=1
  for i in $(seq 0 $((links - 1))); do
    netns_in "$ns" sysctl -q -w "net.ipv4.conf.eth$i.accept_local=1"
  done
  # What the machine sends to its network looks in table 100 before the
  # local table; what arrives still goes to the local table.
  netns_in "$ns" ip rule add pref 10 iif lo to "$(machine_address 0)/24" lookup 100
  netns_in "$ns" ip rule add pref 20 lookup local
  netns_in "$ns" ip rule del pref 0
  for i in $(seq 0 $((links - 1))); do
    for j in $(seq 0 $((links - 1))); do
      [ "$i" -ne "$j" ] || continue
      # From link i to address j; the unbound sockets take link 0's route
      # (the lowest metric), a socket bound to link i takes its own.
      netns_in "$ns" ip route add "$(machine_address $((first + j)))/32" dev "eth$i" \
        src "$(machine_address $((first + i)))" metric $((i * 256 + j)) table 100
    done
  done
}

machines_wine() {
  local name="$1"
  MACHINE_PREFIX[$name]="$MACHINES_WORK/prefix-$name"
  wine_prefix_in "${MACHINE_NS[$name]}" "${MACHINE_PREFIX[$name]}"
}

machine_run() {
  local name="$1"
  shift
  WINEPREFIX="${MACHINE_PREFIX[$name]:-}" ip netns exec "${MACHINE_NS[$name]}" "$@"
}
