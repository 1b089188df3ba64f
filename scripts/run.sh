#!/usr/bin/env bash
# Builds what is needed and starts the board, a sysop console on this terminal, with the shipped sample
# configuration; telnet callers on 127.0.0.1:2323, SSH callers on 127.0.0.1:2222, browsers on
# http://127.0.0.1:8080/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target frundak frundak-host frundak_web
build=${FRUNDAK_BUILD_DIR:-build}
# The board and its nodes keep the message base, lock-outs, log, dump file and link sockets in node/;
# `bash scripts/run.sh sysop` is a second sysop console of that board (the same folders). SSH callers
# come on 127.0.0.1:2222, browsers at http://127.0.0.1:8080/ (a later --ssh or --web wins).
exec "$build/console/frundak-host" --config config --data node --web 127.0.0.1:8080 --ssh 127.0.0.1:2222 "$@"
