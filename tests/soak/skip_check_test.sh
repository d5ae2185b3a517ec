#!/usr/bin/env bash
# run_soak.sh where a namespace can be made but not entered, as in a chroot:
# a stand-in `ip` (and stand-ins for the other tools, which must only be
# found) ahead on PATH. The soak must skip, exit 77, and say why, before it
# starts anything.
#   skip_check_test.sh RUN_SOAK
set -uo pipefail

run_soak="${1:?usage: skip_check_test.sh RUN_SOAK}"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the soak skips without root before it tries a namespace"
  exit 77
fi
fake="$(mktemp -d "${TMPDIR:-/tmp}/tarn-soak-skip.XXXXXX")"
trap 'rm -rf "$fake"' EXIT
cat >"$fake/ip" <<'IP'
#!/bin/sh
# Adding, listing and deleting work; entering fails as in a chroot.
[ "$1 $2" = "netns exec" ] && { echo "mount --make-rslave / failed: Invalid argument" >&2; exit 1; }
exit 0
IP
for tool in nft vde_switch wirefilter; do printf '#!/bin/sh\nexit 0\n' >"$fake/$tool"; done
chmod +x "$fake"/*

output="$(PATH="$fake:$PATH" "$run_soak" /bin/false 2>&1)"
code=$?
echo "$output"
[ "$code" -eq 77 ] || { echo "FAILED: exit code $code, not 77" >&2; exit 1; }
case "$output" in
  *"SKIPPED: cannot enter network namespace tfs-"*"-net (ip netns exec: mount --make-rslave / failed"*) ;;
  *) echo "FAILED: the skip does not say which namespace could not be entered and why" >&2; exit 1 ;;
esac
echo "skipped as it should"
