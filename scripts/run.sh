#!/usr/bin/env bash
# Builds what is needed and starts the console host with the shipped sample configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target frundak frundak-host
build=${FRUNDAK_BUILD_DIR:-build}
# The node keeps its message base, lock-outs, log and dump file in node/.
exec "$build/console/frundak-host" --config config --data node "$@"
