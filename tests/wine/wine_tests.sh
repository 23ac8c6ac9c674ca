#!/usr/bin/env bash
# End-to-end tests of karven.exe under Wine on a virtual X server.
#
#   wine_tests.sh RELEASE_EXE TEST_BUILD_DIR
#
# RELEASE_EXE is the 32-bit karven.exe; its import table and resources are checked. This
# machine runs only 64-bit Windows code, so the program itself is tested as the x86_64 build of
# the same source in TEST_BUILD_DIR, beside the simulated ACCES32.dll that logs every port
# access. Registry fixtures go into a fresh Wine prefix with `wine reg`; the error box, the
# window and its focus are read back through wine_driver.exe; clicks and keys come from
# xdotool through the X server; pictures are checked on a screenshot.
set -uo pipefail

RELEASE_EXE=$1
TEST_BUILD=$2
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../../scripts/common.sh"

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; [ -n "${2:-}" ] && echo "     $2"; }
# check NAME EXPECTED ACTUAL
check() { if [ "$2" == "$3" ]; then pass "$1"; else fail "$1" "expected '$2', got '$3'"; fi; }

# --- The release build: what it imports (IPHLPAPI.DLL: the network interfaces that the LXI
# document shows) and the resources it carries ---------------------------------------------

objdump_exe=i686-w64-mingw32-objdump
headers=$($objdump_exe -p "$RELEASE_EXE")
check "release: 32-bit PE" "pei-i386" "$(sed -n 's/.*file format //p' <<<"$headers" | head -1)"
check "release: GUI subsystem" "(Windows GUI)" "$(awk '/^Subsystem/ {print $3, $4}' <<<"$headers")"
dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
unexpected=$(tr ' ' '\n' <<<"$dlls" | grep -v -x -E 'KERNEL32.DLL|USER32.DLL|GDI32.DLL|COMCTL32.DLL|ADVAPI32.DLL|MSVCRT.DLL|WS2_32.DLL|IPHLPAPI.DLL|ACCES32.DLL|' | tr '\n' ' ')
check "release: no DLL beyond the system's and ACCES32.dll ($dlls)" "" "$unexpected"
acces32=$(awk '/DLL Name:/ {dll = $3} dll == "ACCES32.dll" && NF == 3 && $2 ~ /^[0-9]+$/ {print $3}' <<<"$headers" | sort | tr '\n' ' ')
check "release: ACCES32.dll imports exactly InPortB and OutPortB, undecorated" "InPortB OutPortB " "$acces32"
check "release: icon MAINICON" "1" "$(grep -c 'name: .*: MAINICON,' <<<"$headers")"
check "release: version resource" "1" "$(grep -c 'Entry: ID: 0x000010,' <<<"$headers")"

# --- A virtual display, a fresh Wine prefix and a folder with the test build -----------------

WORK=$(mktemp -d)
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
KARVEN_PID=""
cleanup() {
  [ -n "$KARVEN_PID" ] && kill "$KARVEN_PID" 2>/dev/null
  wineserver -k 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
start_xvfb || exit 1
echo "Wine prefix: first boot"
wineboot -i >/dev/null 2>&1
wineserver -p  # keep the server up between the many short runs
RUN="$WORK/run"
mkdir -p "$RUN"
cp "$TEST_BUILD/app/win32/karven.exe" "$TEST_BUILD/tests/wine/ACCES32.dll" \
  "$TEST_BUILD/tests/wine/wine_driver.exe" "$TEST_BUILD/tests/wine/listener_probe.exe" "$RUN/"
# The stand-in dnsapi.dll of the discovery tests, each in a folder of its own.
for kind in recording old; do
  mkdir -p "$WORK/dnssd_$kind"
  cp "$TEST_BUILD/tests/wine/dnsapi_$kind/dnsapi.dll" "$WORK/dnssd_$kind/"
done
LOG="$RUN/ports.log"
cd "$RUN"

KEY='HKLM\Software\PCIFIND\NTioPCI\Parameters'
BASE=0xE000
hex() { printf '0x%02X' "$1"; }
port() { printf '0x%04X' $((BASE + $1)); }

# One 64-byte configuration record as hex: vendor 0x494F, the Device ID, Base Address Register 2.
record() {
  local id=$1 bar=$2 i
  printf '4f49%02x%02x' $((id & 0xFF)) $((id >> 8))
  for i in $(seq 4 23); do printf '00'; done
  printf '%02x%02x%02x%02x' $((bar & 0xFF)) $((bar >> 8 & 0xFF)) $((bar >> 16 & 0xFF)) $((bar >> 24 & 0xFF))
  for i in $(seq 28 63); do printf '00'; done
}
registry() {
  wine reg delete 'HKLM\Software\PCIFIND' /f >/dev/null 2>&1
  while [ $# -gt 0 ]; do
    wine reg add "$KEY" /v "$1" /t "$2" /d "$3" /f >/dev/null 2>&1 || fail "registry: $1 $2"
    shift 3
  done
}
driver() { wine wine_driver.exe "$@" 2>/dev/null | tr -d '\r'; }
field() { sed -n "s/^$1=//p" <<<"$2"; }

# start_karven [readback=high]: the simulated board at BASE, a fresh log.
start_karven() {
  printf 'base=%s;log=ports.log%s\n' "$BASE" "${1:+;$1}" >ACCES32.cfg
  rm -f "$LOG"
  wine karven.exe >/dev/null 2>&1 &
  KARVEN_PID=$!
}
# Closes the window; checks exit code 0 and that closing touched no port.
stop_karven() {
  local name=$1 before after code
  before=$(log_count)
  driver close >/dev/null
  wait "$KARVEN_PID"
  code=$?
  KARVEN_PID=""
  after=$(log_count)
  check "$name: exit code after closing" "0" "$code"
  check "$name: no port access on the way out" "$before" "$after"
}
log_count() { [ -f "$LOG" ] && wc -l <"$LOG" | tr -d ' ' || echo 0; }
# Waits until the log holds at least N lines.
wait_log() {
  local i
  for i in $(seq 100); do [ "$(log_count)" -ge "$1" ] && break; sleep 0.05; done
  sleep 0.2  # and a little more, so that extra accesses show
}

# Bank b as the board sees it: data byte, the read-back, the strobe, port A idle again.
SELECT_CODES=(0x11 0x12 0x14 0x18 0x21 0x22 0x24 0x28 0x41 0x42 0x44 0x48
              0x91 0x92 0x94 0x98 0xA1 0xA2 0xA4 0xA8 0xC1 0xC2 0xC4 0xC8)
bank_write() {
  local bank=$1 data=$2 s=${SELECT_CODES[$1]} c
  echo "W $(port 0) $(hex "$data")"
  echo "R $(port 0) $(hex "$data")"
  for c in $(((s & 0x80) ^ 0x70)) $(((s & 0xF0) ^ 0x70)) $((s ^ 0x70)) $(((s & 0xF0) ^ 0x70)) \
           $(((s & 0x80) ^ 0x70)) 0x70; do
    echo "W $(port 2) $(hex "$c")"
  done
  echo "W $(port 0) 0xFF"
}
startup_sequence() {
  local bank
  echo "W $(port 3) 0x82"
  echo "W $(port 0) 0xFF"
  echo "W $(port 2) 0x70"
  for bank in $(seq 0 23); do bank_write "$bank" 0xFF; done
  echo "W $(port 0x13) 0xB2"
  echo "W $(port 0x17) 0xB2"
  echo "W $(port 0x1B) 0xB2"
  echo "R $(port 2) 0x70"
}

# The window after a failed discovery: design size, centred, caption "KARVEN", no command box.
check_design_window() {
  local name=$1 form sw sh left top ow oh
  form=$(driver form KARVEN)
  IFS=, read -r sw sh <<<"$(field screen "$form")"
  IFS=, read -r left top ow oh <<<"$(field outer "$form")"
  check "$name: window shown with caption KARVEN" "KARVEN" "$(field caption "$form")"
  check "$name: client area 512 x 256" "512,256" "$(field client "$form")"
  check "$name: outer size 520 x 283" "520,283" "$ow,$oh"
  check "$name: centred on the screen" "$(( (sw - ow) / 2 )),$(( (sh - oh) / 2 ))" "$left,$top"
  check "$name: command box hidden" "hidden" "$(field edit "$form")"
  check "$name: the focus is not in the hidden box" "no" "$([ "$(field focus "$form")" == edit ] && echo yes || echo no)"
}

# The error box: text, title, one OK button, a stop icon (red on the screenshot), its owner.
check_error_box() {
  local name=$1 text=$2 owner=$3 box icon red ix iy iw ih
  box=$(driver errorbox)
  check "$name: error box owner" "$owner" "$(field owner "$box")"
  check "$name: error box text" "$text" "$(field text "$box")"
  check "$name: error box title" "KARVEN" "$(field title "$box")"
  check "$name: error box has one OK button" "1:OK" "$(field buttons "$box")"
  icon=$(field icon "$box")
  red=0
  if [ "$icon" != "none" ]; then
    IFS=, read -r ix iy iw ih <<<"$icon"
    import -window root "$WORK/box.png"
    red=$(convert "$WORK/box.png" -crop "${iw}x${ih}+${ix}+${iy}" +repage -depth 8 txt:- |
          sed -n 's/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
          awk '$1 >= 200 && $2 <= 120 && $3 <= 120' | wc -l)
  fi
  check "$name: error box shows the stop icon" "yes" "$([ "$red" -ge 50 ] && echo yes || echo "no ($icon, $red red pixels)")"
  driver ok >/dev/null || fail "$name: OK pressed"
}

# Screen points of the grid and the control strip.
indicator() { echo $((ox + 30 * ($1 / 8) + 5 + ${2:-10})) $((oy + 28 + 31 * ($1 % 8) + 2 + ${3:-10})); }
button() { echo $((ox + 64 + 24 * $1 + 10)) $((oy + 14)); }

# The level pictures as drawn on the screen: W white, L light grey, D dark grey, K black, R red.
RING=(WWWWWWWWWWWWWWWWWWWL WLLLLLLLLLLLLLLLLLLD WLLLLLLDDDDDDLLLLLLD WLLLLDDKKKKKKDDLLLLD
      WLLLDKKKKKKKKKKLLLLD WLLDKKKKKWWKKKKKWLLD WLLDKKKWWLLWWKKKWLLD WLDKKKWLLLLLLDKKKWLD
      WLDKKKWLLLLLLDKKKWLD WLDKKWLLLLLLLLDKKWLD WLDKKWLLLLLLLLDKKWLD WLDKKKWLLLLLLDKKKWLD
      WLDKKKWLLLLLLDKKKWLD WLLDKKKDDLLDDKKKWLLD WLLDKKKKKDDKKKKKWLLD WLLLLKKKKKKKKKKWLLLD
      WLLLLWWKKKKKKWWLLLLD WLLLLLLWWWWWWLLLLLLD WLLLLLLLLLLLLLLLLLLD LDDDDDDDDDDDDDDDDDDD)
PLUS=(WWWWWWWWWWWWWWWWWWWL WLLLLLLLLLLLLLLLLLLD WLLLLLLLLLLLLLLLLLLD WLLLLLLLLLLLLLLLLLLD
      WLLLLLLLDDDLLLLLLLLD WLLLLLLLDRRWLLLLLLLD WLLLLLLLDRRWLLLLLLLD WLLLLLLLDRRWLLLLLLLD
      WLLLDDDDDRRLDDDLLLLD WLLLDRRRRRRRRRRWLLLD WLLLDRRRRRRRRRRWLLLD WLLLLWWWLRRWWWWWLLLD
      WLLLLLLLDRRWLLLLLLLD WLLLLLLLDRRWLLLLLLLD WLLLLLLLDRRWLLLLLLLD WLLLLLLLLWWWLLLLLLLD
      WLLLLLLLLLLLLLLLLLLD WLLLLLLLLLLLLLLLLLLD WLLLLLLLLLLLLLLLLLLD LDDDDDDDDDDDDDDDDDDD)
shoot() { sleep 0.3; import -window root "$WORK/shot.png"; }
# Channel n's indicator in the last screenshot, as rows of letters: rows 0 to 17, those that
# its label does not cover.
picture_of() {
  read -r x y <<<"$(indicator "$1" 0 0)"
  convert "$WORK/shot.png" -crop "20x20+$x+$y" +repage -depth 8 txt:- |
    awk 'NR > 1 {
      split($1, at, /[,:]/)
      c = $3
      l = (c == "#FFFFFF") ? "W" : (c == "#C0C0C0") ? "L" : (c == "#808080") ? "D" : (c == "#000000") ? "K" : (c == "#FF0000") ? "R" : "?"
      row[at[2]] = row[at[2]] l
    } END { for (i = 0; i < 18; i++) printf "%s ", row[i] }'
}
check_picture() {  # NAME CHANNEL RING|PLUS
  local -n map=$3
  check "$1" "$(printf '%s ' "${map[@]:0:18}")" "$(picture_of "$2")"
}
# act NAME EXPECTED-LINES ACTION...: runs the action, then the log must have grown by exactly
# the expected lines ("" for none).
act() {
  local name=$1 expected=$2 before got
  shift 2
  before=$(log_count)
  "$@"
  if [ -n "$expected" ]; then wait_log $((before + $(grep -c . <<<"$expected"))); else sleep 0.6; fi
  got=$(tail -n +$((before + 1)) "$LOG")
  if [ "$got" == "$expected" ]; then pass "$name"; else
    fail "$name" "expected [$(tr '\n' ' ' <<<"$expected")] got [$(tr '\n' ' ' <<<"$got")]"
  fi
}
click_at() { xdotool mousemove $1 $2 click "${3:-1}"; }
double_click_at() { xdotool mousemove $1 $2 click --repeat 2 --delay 60 1; }
drag() { xdotool mousemove $1 $2 mousedown 1 mousemove $3 $4 mouseup 1; }
type_keys() { xdotool mousemove $((ox + 300)) $((oy + 14)) type --delay 40 "$1"; }
# --- Start-up failures: the error box, then the window as far as start-up got ------------------

BOARD=$(record 0x0E60 0x0000E001)

echo "== no driver key"
registry
start_karven
check_error_box "no key" "PCI-DIO24D/H not found." none
check_design_window "no key"
check "no key: no port access" "0" "$(log_count)"
IFS=, read -r ox oy <<<"$(field origin "$(driver form)")"
act "no key: a click on button A writes nothing" "" click_at $(button 0)
act "no key: typing writes nothing" "" type_keys 13+A
check "no key: the window is still there" "KARVEN" "$(field caption "$(driver form)")"
stop_karven "no key"

echo "== a record longer than NumDevices allows"
registry NumDevices REG_DWORD 1 PCICommonConfig REG_BINARY "$BOARD$BOARD"
start_karven
check_error_box "128 bytes for 1 record" "Invalid data type for 'PCICommonConfig'" none
check_design_window "128 bytes for 1 record"
check "128 bytes for 1 record: no port access" "0" "$(log_count)"
stop_karven "128 bytes for 1 record"

echo "== PCICommonConfig stored as a string"
registry NumDevices REG_DWORD 1 PCICommonConfig REG_SZ "$BOARD"
start_karven
check_error_box "REG_SZ records" "Invalid data type for 'PCICommonConfig'" none
check_design_window "REG_SZ records"
stop_karven "REG_SZ records"

echo "== port A never reads back its data byte"
registry NumDevices REG_DWORD 1 PCICommonConfig REG_BINARY "$BOARD"
start_karven readback=high
box=$(driver errorbox)
text=$(field text "$box")
check "read-back: the error box names bank 0" "Bank 0 " "${text:0:7}"
check "read-back: the message gets its full stop" "." "${text: -1}"
driver ok >/dev/null
form=$(driver form KARVEN)
check "read-back: caption stays KARVEN" "KARVEN" "$(field caption "$form")"
check "read-back: client area 720 x 280 after the grid was built" "720,280" "$(field client "$form")"
check "read-back: command box hidden" "hidden" "$(field edit "$form")"
first=$(head -4 "$LOG" | tr '\n' ' ')
check "read-back: InitPorts, then bank 0's data byte" "W $(port 3) 0x82 W $(port 0) 0xFF W $(port 2) 0x70 W $(port 0) 0xFF " "$first"
check "read-back: port A reads come back with the high byte set" "R $(port 0) 0x1FF" "$(sed -n 5p "$LOG")"
check "read-back: no strobe, no clock line, port A idle at the end" "W $(port 0) 0xFF" \
  "$(tail -n +5 "$LOG" | grep -v "^R $(port 0) 0x1FF$" | tr '\n' ' ' | sed 's/ $//')"
stop_karven "read-back"

echo "== a board after a record without an accepted Device ID"
registry NumDevices REG_DWORD 2 PCICommonConfig REG_BINARY "$(record 0x0E50 0x0000C001)$BOARD"
start_karven
form=$(driver form C=01110000)
check "second record: started on the second record's board" "$(startup_sequence | md5sum)" "$(md5sum <"$LOG")"
stop_karven "second record"

echo "== two boards: --board=2 drives the second, --list-boards redirected"
FIRST_BOARD=$(record 0x0C51 0x0000D001)
registry NumDevices REG_DWORD 3 PCICommonConfig REG_BINARY \
  "$FIRST_BOARD$(record 0x0E50 0x0000C001)$BOARD"
printf 'base=%s;log=ports.log\n' "$BASE" >ACCES32.cfg
rm -f "$LOG"
wine karven.exe --board=2 >/dev/null 2>&1 &
KARVEN_PID=$!
form=$(driver form C=01110000)
check "--board=2: the start-up sequence at the second board's base" "$(startup_sequence | md5sum)" \
  "$(md5sum <"$LOG")"
check "--board=2: no access at the first board's base" "0" "$(grep -c '^[RW] 0xD0' "$LOG")"
before=$(log_count)
wine karven.exe --list-boards >"$WORK/list" 2>"$WORK/list.err"
check "--list-boards redirected: exit status 0" "0" "$?"
check "--list-boards redirected: both boards, the second in use" \
  "1 0xD000 0x0C51|2 0xE000 0x0E60 in use" "$(tr -d '\r' <"$WORK/list" | paste -sd'|')"
check "--list-boards: no port access" "$before" "$(log_count)"
stop_karven "--board=2"
wine karven.exe --list-boards >"$WORK/list" 2>"$WORK/list.err"
check "--list-boards after it ended: both free" "1 0xD000 0x0C51|2 0xE000 0x0E60" \
  "$(tr -d '\r' <"$WORK/list" | paste -sd'|')"
registry NumDevices REG_DWORD 1 PCICommonConfig REG_BINARY "$(record 0x0E50 0x0000C001)"
wine karven.exe --list-boards >"$WORK/list" 2>"$WORK/list.err"
check "--list-boards without a board: exit status 1" "1" "$?"
check "--list-boards without a board: nothing on standard output" "0" "$(wc -c <"$WORK/list" | tr -d ' ')"
check "--list-boards without a board: the message on standard error" "PCI-DIO24D/H not found." \
  "$(tr -d '\r' <"$WORK/list.err")"

# --- A normal start and the operator's commands -------------------------------------------------

echo "== a board"
registry NumDevices REG_DWORD 1 PCICommonConfig REG_BINARY "$BOARD"
start_karven
form=$(driver form C=01110000)
if [ "$(field caption "$form")" != "C=01110000" ]; then
  fail "board: window with the status caption" "$(tr '\n' ' ' <<<"$form")"
fi
startup_sequence >"$WORK/expected.log"
if diff "$WORK/expected.log" "$LOG" >"$WORK/diff.txt"; then
  pass "board: start-up accesses exactly InitPorts, banks 0 to 23, clock lines 0 to 2, port C"
else
  fail "board: start-up access sequence" "$(head -5 "$WORK/diff.txt" | tr '\n' ' ')"
fi
IFS=, read -r sw sh <<<"$(field screen "$form")"
IFS=, read -r wx wy ww wh <<<"$(field outer "$form")"
IFS=, read -r ox oy <<<"$(field origin "$form")"
check "board: caption" "C=01110000" "$(field caption "$form")"
check "board: client area 720 x 280" "720,280" "$(field client "$form")"
check "board: outer size from AdjustWindowRectEx" "$(field adjusted "$form")" "$ww,$wh"
check "board: centred on the screen" "$(( (sw - ww) / 2 )),$(( (sh - wh) / 2 ))" "$wx,$wy"
check "board: no menu" "no" "$(field menu "$form")"
check "board: ControlPanel 720 x 28 at the top, DIOPanel 720 x 252 below" \
  "0,0,720,28;0,28,720,252" "$(field panels "$form")"
check "board: command box shown, empty" "visible:" "$(field edit "$form"):$(field editText "$form")"
check "board: the window is active, the focus in the command box" "yes:edit" \
  "$(field active "$form"):$(field focus "$form")"
# Wine hands the window class's icon to the X server: 32 x 32, then its ARGB pixels.
XID=$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "C=01110000".*/\1/p' | head -1)
shown_icon=$(xprop -id "${XID:-0}" -notype 32c _NET_WM_ICON 2>/dev/null |
             sed 's/^_NET_WM_ICON = //' | tr ',' '\n' | tr -d ' ' | head -1026 | md5sum)
designed_icon=$( (echo 32; echo 32
  convert "$HERE/../../app/icon/karven.ico" -depth 8 txt:- |
    sed -n 's/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\),*\([0-9]*\)).*/\1 \2 \3 \4/p' |
    awk '{ printf "%.0f\n", ($4 == "" ? 255 : $4) * 16777216 + $1 * 65536 + $2 * 256 + $3 }') | md5sum)
check "board: the window shows MAINICON, app/icon/karven.ico" "$designed_icon" "$shown_icon"

shoot
check_picture "board: channel 13 shows the plus at start" 13 PLUS
check_picture "board: channel 191 shows the plus at start" 191 PLUS

TIMER_A="W $(port 0x13)"
TIMER_B="W $(port 0x17)"

act "click on channel 13: bank 1 written with 0xDF" "$(bank_write 1 0xDF)" click_at $(indicator 13)
form=$(driver form)
check "after the click the focus is still in the command box" "edit" "$(field focus "$form")"
shoot
check_picture "channel 13 shows the ring after the click" 13 RING
check_picture "channel 12 still shows the plus" 12 PLUS

act "typing 13: nothing written" "" type_keys 13
act "then '-': bank 1 written with 0xDF" "$(bank_write 1 0xDF)" type_keys -
form=$(driver form)
check "'-' leaves 13 in the box, all of it selected" "13:0,2" "$(field editText "$form"):$(field editSelection "$form")"
act "then '+': bank 1 written with 0xFF" "$(bank_write 1 0xFF)" type_keys +
act "'A': clock line 0 low (0xB0)" "$TIMER_A 0xB0" type_keys A
act "'a': clock line 0 high again (0xB2)" "$TIMER_A 0xB2" type_keys a
form=$(driver form)
check "the clock letters leave the box as it was" "13:0,2" "$(field editText "$form"):$(field editSelection "$form")"

act "double-click on channel 13: two writes of bank 1, ending at level 1" \
  "$(bank_write 1 0xDF; bank_write 1 0xFF)" double_click_at $(indicator 13)
act "press on channel 20, release over channel 21: nothing" "" drag $(indicator 20) $(indicator 21)
act "click where channel 21's label covers its indicator: nothing" "" click_at $(indicator 21 10 18)
act "click on the row just above the label: channel 21 flips" "$(bank_write 2 0xDF)" click_at $(indicator 21 10 17)
act "right click on channel 21: nothing" "" click_at $(indicator 21) 3
act "middle click on channel 21: nothing" "" click_at $(indicator 21) 2
act "click on button B: clock line 1 low (0xB0)" "$TIMER_B 0xB0" click_at $(button 1)
act "press on button B, release beside it: nothing" "" drag $(button 1) $((ox + 300)) $((oy + 14))
act "double-click on button B: line 1 high, then low" "$TIMER_B 0xB2
$TIMER_B 0xB0" double_click_at $(button 1)
act "right click on button B: nothing" "" click_at $(button 1) 3
act "'b' after the clicks: line 1 high again" "$TIMER_B 0xB2" type_keys b
form=$(driver form)
check "after the button clicks the focus is still in the command box" "edit" "$(field focus "$form")"

echo "== a failure inside a command"
act "'q' replaces the selected number; nothing written" "" type_keys q
act "'+' on a text that is no number: nothing written" "" type_keys +
check_error_box "'q' then '+'" "'q' is not a valid integer value." KarvenForm
form=$(driver form)
check "after the error box the focus is back in the command box" "edit" "$(field focus "$form")"
check "the '+' never entered the box" "q" "$(field editText "$form")"
check "the caption never changes after start-up" "C=01110000" "$(field caption "$form")"
stop_karven "board"

source "$HERE/remote_tests.sh"
source "$HERE/scan_tests.sh"
source "$HERE/vxi11_tests.sh"
source "$HERE/discovery_tests.sh"
source "$HERE/web_tests.sh"
source "$HERE/web_tls_tests.sh"
source "$HERE/unattended_tests.sh"

echo "Wine tests took ${SECONDS}s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
