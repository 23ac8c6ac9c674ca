#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz and runs each from its seed corpus for a fixed time. Exits non-zero when a target
# crashes or one of its checks fails; the input that did it is left in build-fuzz/crashes/.
#   FUZZ_SECONDS   seconds per target (default 20)
#   FUZZ_TARGETS   targets to run (default: strtoint discovery simboard remote vxi11 http tls
#                  setup_file)
#   FUZZ_JOBS      parallel fuzzing jobs per target (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
bash scripts/install-deps.sh "${KARVEN_BUILD_PACKAGES[@]}" clang-14 libclang-rt-14-dev

seconds="${FUZZ_SECONDS:-20}"
targets=(${FUZZ_TARGETS:-strtoint discovery simboard remote vxi11 http tls setup_file})
jobs="${FUZZ_JOBS:-1}"
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
build=build-fuzz

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
  -DKARVEN_FUZZ=ON -DKARVEN_TESTS=OFF -DKARVEN_WERROR=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/crashes"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
for target in "${targets[@]}"; do
  # New inputs go to a scratch corpus in the build directory; the committed seeds stay as they are.
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  log="$build/fuzz_$target.log"
  echo "fuzz_$target: ${seconds} s"
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" ${parallel[@]+"${parallel[@]}"} \
      -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" \
      "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|Done [0-9]+ runs' "$log" | sed 's/^/  /'
  else
    status=1
    echo "  FAILED: see $log"
    grep -E 'check failed|ERROR: |SUMMARY|runtime error|Test unit written' "$log" | sed 's/^/  /' | head -20
  fi
done
exit "$status"
