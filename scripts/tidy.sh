#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the plug-in's and the host's sources; any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FRUNDAK_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
tidy=$(command -v run-clang-tidy || command -v run-clang-tidy-14)
"$tidy" -p "$build" -j "$(nproc)" -quiet "$PWD/(plugin|console)/" >"$build/tidy.log" 2>&1 || {
  grep -E 'error:|warning:' "$build/tidy.log" | sort -u >&2
  exit 1
}
echo "clang-tidy: no findings"
