#!/usr/bin/env bash
# Configures (once) and builds incrementally. FRUNDAK_BUILD_DIR names the build folder (default build/),
# FRUNDAK_CMAKE_ARGS adds options such as -DFRUNDAK_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${FRUNDAK_BUILD_DIR:-build}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  # shellcheck disable=SC2086
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${FRUNDAK_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" -j "$(nproc)" "$@"
