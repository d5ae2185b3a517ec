# An impaired network between namespaces, to be sourced by a bash script
# after tests/netns/netns.sh and netns_begin. A namespace for the network
# holds a bridge; the host sits on it unimpaired, and each client reaches it
# through a vde hub and a wirefilter that delays (and, if asked, limits) each
# direction. nftables on the client links drops a share of the UDP datagrams
# each way, counted. Addresses are 10.77.0.N/24, all inside the namespaces.
#
#   impaired_tools_or_skip     skips (77) when a tool is missing
#   impaired_network           makes the network; IMPAIRED_NET is its name
#   impaired_host N            the host at 10.77.0.N; IMPAIRED_HOST is its
#                              namespace
#   impaired_client I N DELAY [BYTES_PER_S [BUFFER_BYTES]]
#                              client I at 10.77.0.N; DELAY is wirefilter's
#                              "ms" or "ms+jitter" for each direction; a rate
#                              limits each direction, its queue BUFFER_BYTES
#                              (wirefilter's own default without one);
#                              IMPAIRED_CLIENT is its namespace
#   impaired_loss PERCENT [PROTOCOLS]
#                              drops PERCENT in 100 UDP datagrams each way on
#                              every client link; PROTOCOLS, an nftables set
#                              of IP protocols ("{ udp, tcp }"), in place of UDP
#   impaired_wait COUNT        waits until COUNT wirefilters run
#   impaired_counts            "to_host dropped_to_host to_clients
#                              dropped_to_clients", in datagrams
# Logs and hub sockets go to IMPAIRED_WORK (a directory the caller made).

IMPAIRED_NET=""
IMPAIRED_HOST=""
IMPAIRED_HOST_N=""
IMPAIRED_CLIENT=""

impaired_tools_or_skip() {
  local tool
  [ "$(id -u)" -eq 0 ] || netns_skip "an impaired network is made of network namespaces and needs root"
  for tool in ip nft vde_switch wirefilter setsid; do
    command -v "$tool" >/dev/null 2>&1 || netns_skip "$tool is missing (scripts/install-deps.sh installs it)"
  done
}

impaired_addr() { echo "10.77.0.$1"; }

impaired_network() {
  netns_make net
  IMPAIRED_NET="$NETNS_NAME"
  netns_in "$IMPAIRED_NET" ip link add br0 type bridge
  netns_in "$IMPAIRED_NET" ip link set br0 up
}

impaired_host() {
  IMPAIRED_HOST_N="$1"
  netns_make h
  IMPAIRED_HOST="$NETNS_NAME"
  ip link add hh netns "$IMPAIRED_NET" type veth peer name eth0 netns "$IMPAIRED_HOST"
  netns_in "$IMPAIRED_HOST" ip link set eth0 address "$(netns_mac "$1")" up
  netns_in "$IMPAIRED_HOST" ip addr add "$(impaired_addr "$1")/24" dev eth0
  netns_in "$IMPAIRED_NET" ip link set hh master br0 up
}

# Client I: eth0 in its namespace, its veth peer v<I> on bridge b<I> with tap
# a<I>, which a vde hub joins through a wirefilter to tap z<I> on br0. The
# neighbours are fixed, so that no ARP crosses the lossy link.
impaired_client() {
  local i="$1" n="$2" delay="$3" rate="${4:-}" buffer="${5:-}" net="$IMPAIRED_NET" ns sock
  local filter=(wirefilter -v "$IMPAIRED_WORK/hub$i:tap://z$i" -d "$delay")
  [ -z "$rate" ] || filter+=(-b "$rate")
  [ -z "$buffer" ] || filter+=(-c "$buffer")
  netns_make "c$i"
  ns="$NETNS_NAME"
  IMPAIRED_CLIENT="$ns"
  ip link add "v$i" netns "$net" type veth peer name eth0 netns "$ns"
  netns_in "$ns" ip link set eth0 address "$(netns_mac "$n")" up
  netns_in "$ns" ip addr add "$(impaired_addr "$n")/24" dev eth0
  netns_in "$ns" ip neigh replace "$(impaired_addr "$IMPAIRED_HOST_N")" \
    lladdr "$(netns_mac "$IMPAIRED_HOST_N")" dev eth0 nud permanent
  netns_in "$IMPAIRED_HOST" ip neigh replace "$(impaired_addr "$n")" lladdr "$(netns_mac "$n")" dev eth0 nud permanent
  netns_in "$net" ip tuntap add dev "a$i" mode tap
  netns_in "$net" ip tuntap add dev "z$i" mode tap
  netns_in "$net" ip link add "b$i" type bridge
  netns_in "$net" ip link set "v$i" master "b$i" up
  netns_in "$net" ip link set "a$i" master "b$i" up
  netns_in "$net" ip link set "b$i" up
  netns_in "$net" ip link set "z$i" master br0 up
  sock="$IMPAIRED_WORK/hub$i"
  netns_in "$net" vde_switch --daemon --hub --tap "a$i" --sock "$sock" </dev/null >"$IMPAIRED_WORK/hub$i.log" 2>&1
  netns_in "$net" setsid -f sh -c "sleep infinity | ${filter[*]}" \
    </dev/null >"$IMPAIRED_WORK/wirefilter$i.log" 2>&1
}

impaired_loss() {
  local protocols="${2:-udp}"
  netns_in "$IMPAIRED_NET" nft -f - <<EOF
table bridge impaired {
  chain forward {
    type filter hook forward priority 0; policy accept;
    iifname "v*" ip protocol $protocols counter
    iifname "v*" ip protocol $protocols numgen random mod 100 lt $1 counter drop
    oifname "v*" ip protocol $protocols counter
    oifname "v*" ip protocol $protocols numgen random mod 100 lt $1 counter drop
  }
}
EOF
}

impaired_filters_running() {
  local pid count=0
  for pid in $(ip netns pids "$IMPAIRED_NET"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = wirefilter ] && count=$((count + 1))
  done
  echo "$count"
}

# The hubs and filters connect within a moment.
impaired_wait() {
  local _
  for _ in $(seq 1 50); do
    [ "$(impaired_filters_running)" -ge "$1" ] && return 0
    sleep 0.1
  done
  echo "the wirefilters did not start; logs in $IMPAIRED_WORK" >&2
  return 1
}

impaired_counts() {
  netns_in "$IMPAIRED_NET" nft list table bridge impaired | grep -o 'packets [0-9]*' | awk '{print $2}' | tr '\n' ' '
  echo
}
