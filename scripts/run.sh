#!/usr/bin/env bash
# Builds what is needed and starts the board, a sysop console on this terminal, with the shipped sample
# configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target frundak frundak-host
build=${FRUNDAK_BUILD_DIR:-build}
# The board and its nodes keep the message base, lock-outs, log, dump file and link sockets in node/.
exec "$build/console/frundak-host" --config config --data node --ssh 127.0.0.1:2222 "$@"
