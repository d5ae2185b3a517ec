# Wine prefixes for namespaces, to be sourced by a bash script after
# tests/netns/netns.sh. Wine's server creates the sockets, in the namespace
# it runs in, and a prefix has one server: each namespace that runs Windows
# programs needs a prefix of its own. Each is a copy of one base prefix.
#
#   wine_prefix_in NS DEST   copies the base prefix to DEST (a path with the
#                            run's PID in it) and starts its server in NS;
#                            skips (77) where wine is missing
#   wine_prefix_forget DEST  removes what wine keeps of DEST outside it, once
#                            its server has ended (netns_end's hooks run then)
#
# TARN_BASE_WINEPREFIX (or else WINEPREFIX) names the base: the test preset's
# own, made once per run. Without either, one is made in WINE_PREFIX_WORK
# for this run. WINE names the wine to run (wine).

WINE_PREFIX_BASE=""
WINE_PREFIX_WORK="${WINE_PREFIX_WORK:-}"

# A whole prefix, with every wine process it started gone.
wine_prefix_make() {
  mkdir -p "$1"
  WINEPREFIX="$1" "${WINE:-wine}" wineboot -i </dev/null >/dev/null 2>&1 || true
  WINEPREFIX="$1" timeout 120 wineserver -w </dev/null >/dev/null 2>&1 || true
  [ -f "$1/system.reg" ] || { echo "wine did not make a prefix at $1" >&2; exit 1; }
}

wine_prefix_base() {
  [ -z "$WINE_PREFIX_BASE" ] || return 0
  WINE_PREFIX_BASE="${TARN_BASE_WINEPREFIX:-${WINEPREFIX:-}}"
  if [ -n "$WINE_PREFIX_BASE" ]; then
    [ -f "$WINE_PREFIX_BASE/system.reg" ] || { echo "no wine prefix at $WINE_PREFIX_BASE" >&2; exit 1; }
    return 0
  fi
  WINE_PREFIX_BASE="$WINE_PREFIX_WORK/base"
  wine_prefix_make "$WINE_PREFIX_BASE"
}

wine_prefix_in() {
  local ns="$1" prefix="$2"
  command -v "${WINE:-wine}" >/dev/null 2>&1 || netns_skip "${WINE:-wine} is not installed"
  wine_prefix_base
  # The registry is written while wine runs, so each prefix gets copies;
  # drive_c (most of a prefix's 1.3 GB) is only read, so hard links serve.
  mkdir "$prefix"
  (cd "$WINE_PREFIX_BASE" && find . -mindepth 1 -maxdepth 1 ! -name drive_c -exec cp -a --reflink=auto {} "$prefix/" \;)
  cp -al "$WINE_PREFIX_BASE/drive_c" "$prefix/drive_c"
  # A persistent server, started with its output away from the caller's:
  # wine's helpers would hold a test runner's pipe open.
  WINEPREFIX="$prefix" ip netns exec "$ns" wineserver -p </dev/null >/dev/null 2>&1
  WINEPREFIX="$prefix" ip netns exec "$ns" "${WINE:-wine}" wineboot </dev/null >/dev/null 2>&1 || true
}

# Wine keeps a folder per prefix for its server under /tmp, named for the
# prefix's device and inode, and leaves it when the server ends.
wine_prefix_forget() {
  local prefix="$1" id
  [ -d "$prefix" ] || return 0
  id="$(stat -c %D "$prefix")-$(printf '%x' "$(stat -c %i "$prefix")")"
  rm -rf /tmp/.wine-"$(id -u)"/server-"$id" /tmp/wine-*/server-"$id"
}
