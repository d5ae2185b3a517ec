#!/bin/sh
# Installs the binding into a fresh virtual environment by the command its
# README gives, offline, as a user would, checks that the install left the
# sources as they were, and runs its pytest tests there against the library
# just built.
#   run_tests.sh PYTHON LIBRARY WORKDIR
# Exits 77 (skipped) with the Debian package to install when Python, its
# venv module or pytest is missing.
set -eu
python=$1 library=$2 work=$3
source_dir=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIPPED: $1; install the Debian package $2 (scripts/install-deps.sh does)"; exit 77; }
[ -x "$python" ] || skip "no python3" python3
"$python" -c 'import ensurepip, venv' 2>/dev/null || skip "python3 has no venv module" python3-venv
"$python" -c 'import pytest' 2>/dev/null || skip "python3 has no pytest" python3-pytest

rm -rf "$work"
mkdir -p "$work"
listing() { (cd "$source_dir" && find . | LC_ALL=C sort); }
listing >"$work/sources-before"

# The system's site packages give the venv pytest; pip's build isolation
# hides them from the build, which must need nothing it would have to fetch.
# --isolated leaves out this machine's pip settings (a local wheel folder,
# say) and --no-index lets pip reach for no index at all; with bytecode
# writing on, as on a user's machine, the sources must stay clean too.
"$python" -m venv --system-site-packages "$work/venv"
env -u PYTHONDONTWRITEBYTECODE "$work/venv/bin/python" -m pip --isolated install --quiet --no-index \
  --disable-pip-version-check "$source_dir"

listing >"$work/sources-after"
if ! diff "$work/sources-before" "$work/sources-after"; then
  echo "FAILED: installing changed $source_dir (above: < gone, > new)"
  exit 1
fi

# The tests run from a copy: pytest caches their bytecode beside them.
cp -R "$source_dir/tests" "$work/tests"
cd "$work"
TARN_LIBRARY="$library" TARN_BINDING_SOURCE="$source_dir" exec "$work/venv/bin/python" -m pytest \
  -p no:cacheprovider -q "$work/tests"
