#!/usr/bin/env bash
# Builds the native preset and runs the benchmarks.
#   scripts/bench.sh [ARGS...]        every Google Benchmark program
#                                     (build/native/bin/bench_*, but bench_peers
#                                     and bench_channels);
#                                     ARGS go to each (e.g. --benchmark_repetitions=5)
#   scripts/bench.sh peers [ARGS...]  tarn beside ENet, plain UDP and the floor of
#                                     one message per datagram (plain UDP batched),
#                                     one table; ARGS: --rounds N (default 3),
#                                     --only abcdd2efghij, --proof (tarn's plain
#                                     clients beside proven ones, --only abg by
#                                     default). It counts the datagrams of its
#                                     network namespace: run it in one of its own
#                                     (ip netns exec NAME scripts/bench.sh peers).
#   scripts/bench.sh loss [ARGS...]   where a host loses its clients' data, tarn beside
#                                     ENet, one table: (k) a host pausing 250 ms each
#                                     second, (l) its uplink shaped to 40 Mbit/s (tc),
#                                     (m), (m2) a garbage flood; ARGS as for peers
#                                     (--only klmm2). As root, in a named network
#                                     namespace of its own, for the same reason and
#                                     because it shapes that namespace's loopback:
#                                     ip netns exec NAME scripts/bench.sh loss
#   scripts/bench.sh channels-scale [ARGS...]
#                                     4,000 clients of one host through tarn
#                                     channels (heap per idle peer, the update's
#                                     cost) and one peer under 100% loss; ARGS:
#                                     --peers N, --only peers|loss. As root it
#                                     runs in a network namespace that it makes.
#   scripts/bench.sh flood [TARN...] [ARGS...]
#                                     `tarn swarm` joining a host during a forged
#                                     flood of enumerations and wrong-password joins
#                                     (a raw socket, 5,000 sources), and without it:
#                                     joined and the join times. Each TARN given (the
#                                     tool of another build, e.g. one of main) is
#                                     measured before this tree's, in the same run;
#                                     ARGS: --clients N (250), --rate R (20000),
#                                     --sources N, --cores LIST (host and swarm),
#                                     --forger-cores LIST. As root: it makes network
#                                     namespaces of its own.
#   scripts/bench.sh channels [ARGS...]
#                                     tarn channels beside ENet's reliable packets on
#                                     impaired links, one table: (k) 50 ms, 5% loss,
#                                     (l) bulk at 200 ms, 1% loss (and plain TCP),
#                                     (m) a reliable trickle beside an unreliable
#                                     stream at 10 Mbit/s, (n) CPU and datagrams per
#                                     message, (o) wire bytes per message; ARGS:
#                                     --rounds N (default 3), --only klmno. As root: it
#                                     makes network namespaces of its own (the impaired
#                                     fixture) and skips without them. Pin it to a few
#                                     cores: taskset -c 4-7 scripts/bench.sh channels
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset native >/dev/null
cmake --build --preset native

if [ "${1:-}" = "peers" ]; then
  shift
  exec build/native/bin/bench_peers "$@"
fi
if [ "${1:-}" = "loss" ]; then
  shift
  exec build/native/bin/bench_peers --loss "$@"
fi
if [ "${1:-}" = "channels-scale" ]; then
  shift
  # Freed blocks that glibc keeps per thread would count as in use.
  export GLIBC_TUNABLES=glibc.malloc.tcache_count=0
  if [ "$(id -u)" != 0 ]; then
    echo "channels-scale: not root, so in this network namespace" >&2
    exec build/native/bin/bench_channels_scale "$@"
  fi
  ns="tarn-channels-scale-$$"
  ip netns add "$ns"
  trap 'ip netns delete "$ns"' EXIT
  ip netns exec "$ns" ip link set lo up
  ip netns exec "$ns" build/native/bin/bench_channels_scale "$@"
  exit
fi
if [ "${1:-}" = "flood" ]; then
  shift
  others=()
  while [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; do
    others+=("$1")
    shift
  done
  exec bench/flood_bench.sh build/native/bin/bench_forged_flood "${others[@]}" build/native/bin/tarn "$@"
fi
if [ "${1:-}" = "channels" ]; then
  shift
  exec bench/channels_bench.sh build/native/bin/bench_channels "$@"
fi

status=0
for program in build/native/bin/bench_*; do
  [ -x "$program" ] || continue
  case "$(basename "$program")" in bench_peers | bench_channels | bench_channels_scale | bench_forged_flood) continue ;; esac
  echo "=== $(basename "$program") ==="
  "$program" "$@" || status=1
done
exit "$status"
