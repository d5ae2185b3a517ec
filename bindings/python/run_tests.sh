#!/bin/sh
# Installs the binding with pip into a fresh virtual environment, as a user
# would, and runs its pytest tests there against the library just built.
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
# pip builds in the folder it installs from: a copy keeps the sources clean.
cp -R "$source_dir" "$work/src"
rm -rf "$work/src/build" "$work/src"/*.egg-info
# The system's site packages give the venv pytest; nothing is downloaded.
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation "$work/src"
cd "$work"
TARN_LIBRARY="$library" exec "$work/venv/bin/python" -m pytest -p no:cacheprovider -q "$work/src/tests"
