#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer in their own build
# folder (FRUNDAK_FUZZ_BUILD_DIR, default build-fuzz/) and runs each for SECONDS (default 20), starting
# from its seed corpus in tests/fuzz/corpus/. Any finding fails the run; its input is kept in the build
# folder's findings/ so that it can join the seed corpus as a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${FRUNDAK_FUZZ_BUILD_DIR:-build-fuzz}
targets=(fuzz_telnet_line fuzz_key_decoder fuzz_dos_screen fuzz_utf8_cp437 fuzz_ini_reader fuzz_tune_parser
         fuzz_screen_optimizer fuzz_message_data fuzz_line_editor fuzz_web_socket fuzz_http_head
         fuzz_web_socket_transport fuzz_sysops_file fuzz_sysop_keys fuzz_session_cookie
         fuzz_page_line)

bash scripts/deps.sh ci
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFRUNDAK_BENCH=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target frundak_fuzz_targets

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/findings"
failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"  # new inputs collect here; the seeds in the repository stay as they are
  log="$build/findings/$target.log"
  mkdir -p "$corpus"
  if ! "$build/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      -rss_limit_mb=2048 -artifact_prefix="$build/findings/$target-" "$corpus" "tests/fuzz/corpus/$target" \
      >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    failed+=("$target")
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  printf '%-18s %12s executions in %s s\n' "$target" "${runs:-?}" "$seconds"
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "Fuzzing found faults in: ${failed[*]} (inputs in $build/findings/)" >&2
  exit 1
fi
