# Shared by the check scripts that count what passed: check DESCRIPTION COMMAND... runs the
# command and counts it; finish prints the count line and exits non-zero when anything failed.
# KARVEN_VERSION is the project's version as CMakeLists.txt sets it.
KARVEN_VERSION=$(sed -n 's/^project(KARVEN VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@" >/dev/null; then
    passed=$((passed + 1))
    echo "ok   $what"
  else
    failed=$((failed + 1))
    echo "FAIL $what"
  fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}
