# Machines for tests, to be sourced by a bash script after tests/netns/netns.sh:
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
#   machines_wine NAME          gives NAME a wine prefix and starts its server
#   machine_run NAME CMD...     runs CMD on NAME (in its namespace, with its
#                               prefix in WINEPREFIX when it has one)
#   machine_address N           10.78.0.N
#
# MACHINES_BASE_PREFIX (or else WINEPREFIX) names the prefix copied for each
# machine: the test preset's own, made once per run. Without either, one is
# made for this run (and removed). WINE names the wine to run (wine).

MACHINES_WORK=""
MACHINES_NET=""
declare -A MACHINE_NS=()
declare -A MACHINE_PREFIX=()
MACHINES_HOSTS=()
MACHINES_BASE_MADE=""

machine_address() { echo "10.78.0.$1"; }

# Wine keeps a folder per prefix for its server under /tmp, named for the
# prefix's device and inode, and leaves it when the server ends.
machines_server_folders() {
  local prefix="$1" id
  id="$(stat -c %D "$prefix")-$(printf '%x' "$(stat -c %i "$prefix")")"
  ls -d /tmp/.wine-"$(id -u)"/server-"$id" /tmp/wine-*/server-"$id" 2>/dev/null || true
}

# Runs once every process on the machines has ended, wine's servers too.
machines_remove_files() {
  local prefix
  for prefix in "$MACHINES_WORK"/prefix-* "$MACHINES_WORK"/base; do
    [ -d "$prefix" ] && machines_server_folders "$prefix" | xargs -r rm -rf
  done
  [ -n "$MACHINES_WORK" ] && rm -rf "$MACHINES_WORK"
  [ ! -e "$MACHINES_WORK" ] || { echo "FAILED: $MACHINES_WORK left" >&2; NETNS_RC=1; }
}

machines_begin() {
  [ "$(id -u)" -eq 0 ] || netns_skip "the machines are network namespaces, which need root"
  command -v ip >/dev/null 2>&1 || netns_skip "ip (iproute2) is missing"
  netns_begin tm
  MACHINES_WORK="$(mktemp -d "${TMPDIR:-/tmp}/tarn-machines-$$.XXXXXX")"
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

machines_base_prefix() {
  MACHINES_BASE_PREFIX="${MACHINES_BASE_PREFIX:-${WINEPREFIX:-}}"
  if [ -n "$MACHINES_BASE_PREFIX" ]; then
    [ -f "$MACHINES_BASE_PREFIX/system.reg" ] || { echo "no wine prefix at $MACHINES_BASE_PREFIX" >&2; exit 1; }
    return 0
  fi
  MACHINES_BASE_PREFIX="$MACHINES_WORK/base"
  machines_make_prefix "$MACHINES_BASE_PREFIX"
}

# A whole prefix, with every wine process it started gone.
machines_make_prefix() {
  mkdir -p "$1"
  WINEPREFIX="$1" "${WINE:-wine}" wineboot -i </dev/null >/dev/null 2>&1 || true
  WINEPREFIX="$1" timeout 120 wineserver -w </dev/null >/dev/null 2>&1 || true
  [ -f "$1/system.reg" ] || { echo "wine did not make a prefix at $1" >&2; exit 1; }
}

machines_wine() {
  local name="$1" prefix
  command -v "${WINE:-wine}" >/dev/null 2>&1 || netns_skip "${WINE:-wine} is not installed"
  [ -n "$MACHINES_BASE_MADE" ] || { machines_base_prefix; MACHINES_BASE_MADE=1; }
  prefix="$MACHINES_WORK/prefix-$name"
  # The registry is written while wine runs, so each machine gets copies;
  # drive_c (most of the prefix's 1.3 GB) is only read, so hard links serve.
  mkdir "$prefix"
  (cd "$MACHINES_BASE_PREFIX" && find . -mindepth 1 -maxdepth 1 ! -name drive_c -exec cp -a --reflink=auto {} "$prefix/" \;)
  cp -al "$MACHINES_BASE_PREFIX/drive_c" "$prefix/drive_c"
  MACHINE_PREFIX[$name]="$prefix"
  # A persistent server, started with its output away from the caller's:
  # wine's helpers would hold a test runner's pipe open.
  machine_run "$name" wineserver -p </dev/null >/dev/null 2>&1
  machine_run "$name" "${WINE:-wine}" wineboot </dev/null >/dev/null 2>&1 || true
}

machine_run() {
  local name="$1"
  shift
  WINEPREFIX="${MACHINE_PREFIX[$name]:-}" ip netns exec "${MACHINE_NS[$name]}" "$@"
}
