#!/usr/bin/env bash
# Several boards in one machine: karven on PCI trees made here, each shown in place of
# /sys/bus/pci/devices by a private mount namespace, on a private Xvfb. --board=2 drives only
# the second board, two programs drive two boards side by side, a second one on the same board
# meets the lock, a board that is not there stops start-up touching no port, --list-boards
# lists what there is. Needs root (for the mount namespace); skipped otherwise.
#   boards_test.sh KARVEN
set -u
karven=$1
source "$(dirname "$0")/../../scripts/common.sh"
source "$(dirname "$0")/fake_pci.sh"
if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "no private mount namespace here (needs root): skipped"
  exit 77
fi
passed=0
failed=0
check() {  # name, condition result (0 = pass)
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok   $1"
  else failed=$((failed + 1)); echo "FAIL $1"; fi
}

work=$(mktemp -d)
programs=()
start_xvfb || exit 1
cleanup() {
  for pid in "${programs[@]}"; do kill "$pid" 2>/dev/null; done
  kill "$XVFB_PID" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

registers() { md5sum "$1"/*/resource2 | sed "s|$1/||"; }  # registers TREE: each board's bytes

# start NAME TREE ARGUMENTS...: karven --remote=0 in the background; sets PORT once it listens,
# after closing the error box of a start-up that failed (its text is then FAILURE, read back
# with *TST?). Fails when it never listens.
start() {
  local name=$1 tree=$2 id size until=$((SECONDS + 30))
  shift 2
  # unshare, sh and env each exec the next: the program keeps the pid that $! gives.
  unshare --mount sh -c 'mount --bind "$0" /sys/bus/pci/devices && exec "$@"' "$tree" \
    env QT_QPA_PLATFORM=xcb "$karven" --remote=0 "$@" >"$work/$name.out" 2>&1 &
  eval "pid_$name=$!"
  programs+=("$!")
  PORT=""
  while [ "$SECONDS" -lt "$until" ]; do
    PORT=$(sed -n 's/^KARVEN listens for SCPI commands on 127\.0\.0\.1://p' "$work/$name.out")
    [ -n "$PORT" ] && return 0
    for id in $(xdotool search --all --onlyvisible --pid "$(eval echo "\$pid_$name")" \
      --name '^KARVEN$' 2>/dev/null); do
      size=$(xdotool getwindowgeometry "$id" 2>/dev/null | sed -n 's/.*Geometry: //p')
      case $size in 512x256 | 720x280) ;; *) xdotool key --window "$id" Return 2>/dev/null ;; esac
    done
    sleep 0.2
  done
  return 1
}
stop() { kill "$(eval echo "\$pid_$1")" 2>/dev/null; wait "$(eval echo "\$pid_$1")" 2>/dev/null; }

# ask PORT LINE...: the answer to each line, one per line, over loopback.
ask() {
  local port=$1 line answer
  shift
  exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
  for line in "$@"; do
    printf '%s\n' "$line" >&3
    IFS= read -r -t 5 answer <&3 && printf '%s\n' "$answer"
  done
  exec 3<&-
}
# failure PORT: what start-up's error box said, as the self-test reports it.
failure() { ask "$1" '*TST?' 'SYSTem:ERRor?' | sed -n 's/^-330,"Self-test failed;\(.*\)"$/\1/p'; }

# Two boards, with another maker's function (an I/O region too) before them.
two="$work/two"
add_function "$two" 0000:03:00.0 0x1234 0xC000
add_function "$two" 0000:05:00.0 0x0E60 0xE000
add_function "$two" 0000:06:00.0 0x0C51 0xD000
untouched=$(registers "$two")
pristine() { head -c 32 /dev/zero | tr '\0' '\245' | cmp -s - "$1"; }  # pristine FILE: never written

in_tree "$two" "$karven" --list-boards >"$work/list" 2>"$work/list.err"
status=$?
check "--list-boards with two boards exits 0" "$([ $status -eq 0 ]; echo $?)"
check "--list-boards lists both in stored order" "$(printf '%s\n' \
  '1 0xE000 0x0E60 0000:05:00.0' '2 0xD000 0x0C51 0000:06:00.0' | cmp -s - "$work/list"; echo $?)"
check "--list-boards touches no port" "$([ "$(registers "$two")" = "$untouched" ]; echo $?)"

start second "$two" --board=2
check "karven --board=2 listens" "$([ -n "$PORT" ]; echo $?)"
second_port=$PORT
idn=$(ask "$second_port" '*IDN?')
check "karven --board=2 names the second board's base in *IDN? ($idn)" \
  "$(grep -q ',0xD000,' <<<"$idn"; echo $?)"
check "karven --board=2 started without a failure" "$([ -z "$(failure "$second_port")" ]; echo $?)"
check "the second board's registers were written" \
  "$(pristine "$two/0000:06:00.0/resource2"; [ $? -ne 0 ]; echo $?)"
check "the first board's registers are byte-identical" \
  "$(pristine "$two/0000:05:00.0/resource2"; echo $?)"
check "the other maker's function is not touched" \
  "$(pristine "$two/0000:03:00.0/resource2"; echo $?)"

in_tree "$two" "$karven" --list-boards >"$work/list" 2>&1
check "--list-boards says the second board is in use" "$(printf '%s\n' \
  '1 0xE000 0x0E60 0000:05:00.0' '2 0xD000 0x0C51 0000:06:00.0 in use' | cmp -s - "$work/list"; echo $?)"

start first "$two" --board=1
first_port=$PORT
check "karven --board=1 runs beside it" \
  "$([ -n "$first_port" ] && grep -q ',0xE000,' <<<"$(ask "$first_port" '*IDN?')"; echo $?)"
check "the first board's registers are now written" \
  "$(pristine "$two/0000:05:00.0/resource2"; [ $? -ne 0 ]; echo $?)"
check "both answer at once, each with its own board" \
  "$(grep -q ',0xD000,' <<<"$(ask "$second_port" '*IDN?')" &&
     grep -q ',0xE000,' <<<"$(ask "$first_port" '*IDN?')"; echo $?)"

start again "$two" --board=2
check "a second karven on the second board says the board is taken" \
  "$([ "$(failure "$PORT")" = "KARVEN is already running on this board (0000:06:00.0)." ]; echo $?)"
stop again
stop first
stop second

# Boards that are not there: start-up stops at discovery, no port touched.
fresh="$work/fresh"
cp -a "$two" "$fresh"
for f in "$fresh"/*/resource2; do head -c 32 /dev/zero | tr '\0' '\245' >"$f"; done
while IFS='|' read -r argument message; do
  start missing "$fresh" "$argument"
  check "karven $argument says: $message" "$([ "$(failure "$PORT")" = "$message" ]; echo $?)"
  stop missing
  check "karven $argument touches no port" "$([ "$(registers "$fresh")" = "$untouched" ]; echo $?)"
done <<'TABLE'
--board=3|PCI-DIO24D/H number 3 not found.
--board=0000:03:00.0|PCI-DIO24D/H not found at 0000:03:00.0.
--board=0000:07:00.0|PCI-DIO24D/H not found at 0000:07:00.0.
TABLE

# --list-boards with one board and with none.
one="$work/one"
add_function "$one" 0000:05:00.0 0x0E52 0xB000
in_tree "$one" "$karven" --list-boards >"$work/list" 2>&1
check "--list-boards with one board" "$([ "$(cat "$work/list")" = '1 0xB000 0x0E52 0000:05:00.0' ]; echo $?)"
none="$work/none"
add_function "$none" 0000:03:00.0 0x1234 0xC000
in_tree "$none" "$karven" --list-boards >"$work/list" 2>"$work/list.err"
status=$?
check "--list-boards without a board exits 1" "$([ $status -eq 1 ]; echo $?)"
check "--list-boards without a board prints nothing on standard output" "$([ ! -s "$work/list" ]; echo $?)"
check "--list-boards without a board says so on standard error" \
  "$([ "$(cat "$work/list.err")" = 'PCI-DIO24D/H not found.' ]; echo $?)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
