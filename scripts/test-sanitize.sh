#!/usr/bin/env bash
# Builds everything the Linux build has with gcc's AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan and runs the whole test suite there. The first
# error stops the test that made it, and that test fails.
#   SANITIZE_EXCLUDE   ctest -E pattern of tests to leave out (default: none)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
bash scripts/install-deps.sh "${KARVEN_TEST_PACKAGES[@]}"

build=build-asan
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
  -DKARVEN_WERROR=ON >/dev/null
cmake --build "$build" -j2

# Leaks are checked too, at the end of every test process.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
exclude=()
[ -n "${SANITIZE_EXCLUDE:-}" ] && exclude=(-E "$SANITIZE_EXCLUDE")
ctest --test-dir "$build" --output-on-failure -j2 --timeout 600 ${exclude[@]+"${exclude[@]}"}
