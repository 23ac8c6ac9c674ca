#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the Linux build's unit,
# window, desktop and board tests, the front panel's script and page through their checkers,
# the Debian package, the Windows build under Wine, the fuzzers, the whole suite under
# sanitizers, and karven-sim under valgrind.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
bash scripts/install-deps.sh "${KARVEN_TEST_PACKAGES[@]}" || exit 1

failures=()
LOGS=$(mktemp -d)
trap 'rm -rf "$LOGS"' EXIT
run() {  # run NAME COMMAND...: runs every stage, remembers the ones that failed and their log
  local name=$1
  shift
  echo "=== $name"
  local start=$SECONDS
  if "$@" 2>&1 | tee "$LOGS/${#failures[@]}.log"; [ "${PIPESTATUS[0]}" -eq 0 ]; then
    echo "=== $name: passed ($((SECONDS - start)) s)"
  else
    echo "=== $name: FAILED ($((SECONDS - start)) s)"
    mv "$LOGS/${#failures[@]}.log" "$LOGS/failed-${#failures[@]}.log"
    failures+=("$name")
  fi
}

# A long run's end is what a reader sees first: each failed stage's failing lines again there.
summarise() {
  local i
  for i in "${!failures[@]}"; do
    echo "--- what failed in: ${failures[$i]}"
    grep -E '^(FAIL|not ok)|\*\*\*Failed|\(Failed\)|Error [0-9]+$|error:|[0-9]+ failed|[0-9]+ tests? failed' \
      "$LOGS/failed-$i.log" | tail -40
    echo "    (its last lines:)"
    tail -5 "$LOGS/failed-$i.log" | sed 's/^/    /'
  done
}

linux_build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVEN_TESTS=ON -DKARVEN_WERROR=ON >/dev/null &&
    cmake --build build -j2 &&
    ctest --test-dir build --output-on-failure -j2
}

run "Linux build and tests" linux_build
run "The front panel's script and page (ESLint, HTML Tidy)" bash scripts/check-page.sh
run "Debian package" bash scripts/test-linux.sh
run "Windows build and Wine tests" bash scripts/test-windows.sh
run "Fuzzing" bash scripts/fuzz.sh
run "Sanitizers (ASan, UBSan) over the whole suite" bash scripts/test-sanitize.sh
run "valgrind memcheck of karven-sim" bash scripts/test-valgrind.sh

if [ ${#failures[@]} -ne 0 ]; then
  summarise
  echo "Failed stages: ${failures[*]}"
  exit 1
fi
echo "All stages passed."
