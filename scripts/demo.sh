#!/usr/bin/env bash
# The first thing to run: installs what the build needs, builds the native
# library and the `tarn` tool, and runs `tarn demo`, which hosts a session and
# joins it as a second process on this machine, explaining every step.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target tarn_cli
exec ./build/native/bin/tarn demo
