#!/usr/bin/env bash
# The command line of karven-sim and karven: help and version print and exit 0, an option error
# prints the message and the usage on standard error and exits 2. No display is given, so a
# program that opened a window would fail instead.
#   options_test.sh KARVEN_SIM KARVEN
set -u
passed=0
failed=0
check() {  # name, condition result (0 = pass)
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok   $1"
  else failed=$((failed + 1)); echo "FAIL $1"; fi
}
run() {  # program, arguments...: sets status, out, err
  local o e
  o=$(mktemp) e=$(mktemp)
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 10 "$@" >"$o" 2>"$e"
  status=$?
  out=$(cat "$o") err=$(cat "$e")
  rm -f "$o" "$e"
}
for program in "$1" "$2"; do
  name=$(basename "$program")
  run "$program" --help
  check "$name --help exits 0" "$([ "$status" -eq 0 ]; echo $?)"
  check "$name --help prints the usage" \
    "$([[ $out == "Usage: $name [--remote[=PORT|=HOST:PORT]] [--help] [--version]"* ]]; echo $?)"
  check "$name --help lists the commands" "$(grep -q 'CHANnel\[:LEVel\]' <<<"$out"; echo $?)"
  check "$name --help names --vxi11" "$(grep -q "^       $name --vxi11\[=HOST\]" <<<"$out"; echo $?)"
  check "$name --help names --web" \
    "$(grep -q "^       $name --web\[=PORT|=HOST:PORT\]" <<<"$out"; echo $?)"
  run "$program" --version
  check "$name --version prints KARVEN 1.1.0" \
    "$([ "$status" -eq 0 ] && [ "$out" = "KARVEN 1.1.0" ] && [ -z "$err" ]; echo $?)"
  # argument | the first line on standard error
  while IFS='|' read -r argument message; do
    run "$program" "$argument"
    first=$(head -n1 <<<"$err")
    check "$name $argument exits 2" "$([ "$status" -eq 2 ]; echo $?)"
    check "$name $argument says: $message" "$([ "$first" = "$name: $message" ]; echo $?)"
    check "$name $argument prints the usage after it" \
      "$(sed -n 2p <<<"$err" | grep -q "^Usage: $name "; echo $?)"
    check "$name $argument prints nothing on standard output" "$([ -z "$out" ]; echo $?)"
  done <<'TABLE'
--frob|unknown option '--frob'
--remote=1.2.3:80|'1.2.3' in '--remote=1.2.3:80' is not an IPv4 address
--remote=70000|the port in '--remote=70000' is not a number from 0 to 65535
--remote=::1:5025|'--remote=::1:5025': an IPv6 address goes in brackets, as [::1]:5025
--vxi11=1.2.3|'1.2.3' in '--vxi11=1.2.3' is not an IPv4 address
--vxi11=127.0.0.1:5025|'--vxi11=127.0.0.1:5025' is not HOST: VXI-11 takes an address alone, its ports are the system's choice
--web=example.org:80|'example.org' in '--web=example.org:80' is not an IPv4 address
--web=65536|the port in '--web=65536' is not a number from 0 to 65535
--board=0|'--board=0': board numbers start at 1
--board=x|'--board=x' is neither a board number (from 1) nor a PCI address (a PCI address looks like 0000:05:00.0)
TABLE
  run "$program" --board=1 --board=2
  check "$name --board given twice exits 2" "$([ "$status" -eq 2 ]; echo $?)"
  check "$name --board given twice says so" \
    "$([ "$(head -n1 <<<"$err")" = "$name: '--board=2': --board is given twice; one program drives one board" ]; echo $?)"
done
# karven-sim's one simulated board, listed without a window (there is no display to open one).
sim=$(basename "$1")
run "$1" --list-boards
check "$sim --list-boards exits 0" "$([ "$status" -eq 0 ]; echo $?)"
check "$sim --list-boards lists its one board" "$([ "$out" = "1 0xE000 0x0E60" ] && [ -z "$err" ]; echo $?)"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
