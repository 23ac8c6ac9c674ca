#!/usr/bin/env bash
# --no-window with no display at all (no DISPLAY, no WAYLAND_DISPLAY, no X server): karven-sim,
# and karven on a PCI tree made here, each shown in place of /sys/bus/pci/devices by a private
# mount namespace (needs root; karven's part is skipped otherwise). Each serves raw lines and
# the page; a raw line and a page click reach the board (its resource file); a failed start-up
# says why on standard error and the program goes on serving.
#   no_window_test.sh KARVEN-SIM KARVEN
set -u
sim=$1
karven=$2
here=$(dirname "$0")
source "$here/fake_pci.sh"
passed=0
failed=0
check() {  # check NAME COMMAND...
  if "${@:2}" >/dev/null 2>&1; then passed=$((passed + 1)); echo "ok   $1"
  else failed=$((failed + 1)); echo "FAIL $1"; fi
}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# start NAME COMMAND...: the command in the background, its output in NAME.out and NAME.err;
# sets PORT and WEB once both lines are out (15 s at most).
start() {
  local name=$1 until=$((SECONDS + 15))
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  PID=$!
  pids+=("$PID")
  PORT="" WEB=""
  while [ "$SECONDS" -lt "$until" ] && kill -0 "$PID" 2>/dev/null; do
    PORT=$(sed -n 's/^KARVEN listens for SCPI commands on 127\.0\.0\.1://p' "$work/$name.out")
    WEB=$(sed -n 's|^KARVEN serves its front panel on http://127\.0\.0\.1:\([0-9]*\)/$|\1|p' "$work/$name.out")
    [ -n "$PORT" ] && [ -n "$WEB" ] && return 0
    sleep 0.1
  done
  echo "$name: $(cat "$work/$name.out" "$work/$name.err")"
  return 1
}
ask() {  # ask LINE: the answer of one raw line, 5 s at most
  local answer
  exec 3<>"/dev/tcp/127.0.0.1/$PORT" || return 1
  printf '%s\n' "$1" >&3
  IFS= read -r -t 5 answer <&3
  exec 3<&-
  printf '%s' "$answer"
}
send() { ask "$1;*OPC?" >/dev/null; }
click() {  # click CHANNEL: the request the page sends for a click on an indicator; its status
  local body="{\"action\":\"channel\",\"channel\":$1}" status
  exec 4<>"/dev/tcp/127.0.0.1/$WEB" || return 1
  printf 'POST /action HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
    "$WEB" "${#body}" "$body" >&4
  IFS= read -r -t 5 status <&4
  exec 4<&-
  printf '%s' "${status%$'\r'}" | awk '{print $2}'
}
stop() {  # stop: SIGTERM, as a service's end sends it; the exit status
  kill "$PID" 2>/dev/null
  wait "$PID"
}

# karven-sim: the simulated board, the window's operations with no window.
if start sim "$sim" --no-window --remote=0 --web=0; then
  check "karven-sim --no-window: starts with no display and serves" test -n "$PORT"
  check "karven-sim --no-window: *IDN? answered" sh -c "printf '%s' '$(ask '*IDN?')' | grep -q '^KARVEN,'"
  send "CHAN 0,(@5)"
  check "karven-sim --no-window: a raw line sets channel 5" test "$(ask 'CHAN? (@5)')" = 0
  check "karven-sim --no-window: a page click answers 200" test "$(click 6)" = 200
  check "karven-sim --no-window: the click set channel 6" test "$(ask 'CHAN? (@6)')" = 0
  check "karven-sim --no-window: start-up succeeded (*TST? 0)" test "$(ask '*TST?')" = 0
  stop
  check "karven-sim --no-window: SIGTERM ends it with status 0" test $? -eq 0
  check "karven-sim --no-window: nothing on standard error" test ! -s "$work/sim.err"
else
  check "karven-sim --no-window: starts with no display and serves" false
fi

if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "no private mount namespace here (needs root): karven's part skipped"
else
  # A board: every raw line and page click reaches its registers.
  tree="$work/board"
  add_function "$tree" 0000:05:00.0 0x0E60 0xE000
  # Each register access is a pwrite or pread of the resource file: a write shows in its time.
  registers() { stat -c %y "$tree/0000:05:00.0/resource2"; }
  if start board "${IN_TREE[@]}" "$tree" "$karven" --no-window --remote=0 --web=0; then
    check "karven --no-window: start-up succeeded (*TST? 0)" test "$(ask '*TST?')" = 0
    before=$(registers)
    send "CHAN 0,(@3)"
    after_line=$(registers)
    check "karven --no-window: a raw line reaches the board" test "$before" != "$after_line"
    check "karven --no-window: a page click answers 200" test "$(click 4)" = 200
    sleep 0.2
    check "karven --no-window: the click reaches the board" test "$after_line" != "$(registers)"
    check "karven --no-window: the click set channel 4" test "$(ask 'CHAN? (@3:4)')" = "0,0"
    stop
    check "karven --no-window: SIGTERM ends it with status 0" test $? -eq 0
  else
    check "karven --no-window on a board: starts with no display and serves" false
  fi

  # No board: the start-up's box is a line on standard error; the program serves on.
  mkdir -p "$work/empty"
  if start none "${IN_TREE[@]}" "$work/empty" "$karven" --no-window --remote=0 --web=0; then
    check "karven --no-window, no board: the start-up's text on standard error" \
      grep -qx 'karven: PCI-DIO24D/H not found.' "$work/none.err"
    check "karven --no-window, no board: *IDN? answered" \
      sh -c "printf '%s' '$(ask '*IDN?')' | grep -q '^KARVEN,'"
    check "karven --no-window, no board: *TST? says start-up failed" test "$(ask '*TST?')" != 0
    stop
    check "karven --no-window, no board: SIGTERM ends it with status 0" test $? -eq 0
  else
    check "karven --no-window, no board: starts and serves" false
  fi
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
