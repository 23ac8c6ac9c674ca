#!/usr/bin/env bash
# Starts karven-sim on a private Xvfb, clicks and types with xdotool, and reads the window's
# pixels back from screenshots.
set -u
sim=$1
out=$2
source "$(dirname "$0")/../../scripts/common.sh"
passed=0
failed=0
check() {  # name, condition result (0 = pass)
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $1"; fi
}

start_xvfb || exit 1
"$sim" &
sim_pid=$!
trap 'kill "$sim_pid" "$XVFB_PID" 2>/dev/null; wait 2>/dev/null' EXIT

win=$(wait_window '^C=01110000$' 10 "$sim_pid")
check "the window appears with the caption C=01110000" "$([ -n "$win" ]; echo $?)"
[ -n "$win" ] || { echo "$passed passed, $failed failed"; exit 1; }
sleep 0.5

shot=$out/desktop.png
# Colour of a pixel of the window's client area, as #RRGGBB.
pixel() {
  import -window "$win" "$shot" 2>/dev/null
  convert "$shot" -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n1
}
# Channel 13 sits in column 1, row 5: its picture at (35, 185) of the client area. Pixel (6, 9)
# of the picture is red in the plus and light grey in the ring; (4, 9) dark grey and black.
x6=$((35 + 6)); x4=$((35 + 4)); y9=$((28 + 157 + 9))
is_plus() { [ "$(pixel $x6 $y9)" = "#FF0000" ] && [ "$(pixel $x4 $y9)" = "#808080" ]; }
is_ring() { [ "$(pixel $x6 $y9)" = "#C0C0C0" ] && [ "$(pixel $x4 $y9)" = "#000000" ]; }

is_plus; check "channel 13 starts at level 1 (plus)" $?

xdotool mousemove --window "$win" 45 195 click 1
sleep 0.3
is_ring; check "a click on channel 13 shows the ring" $?

xdotool type --window "$win" --delay 50 "13+"
sleep 0.3
is_plus; check "13 then + shows the plus again" $?

xdotool type --window "$win" --delay 50 "-"
sleep 0.3
is_ring; check "a further - acts on the selected 13 again" $?

# The A button's whole face (21 x 21 at (64, 4)), as a checksum of its pixels.
button_a() {
  import -window "$win" "$shot" 2>/dev/null
  convert "$shot" -crop 21x21+64+4 -depth 8 rgb:- | md5sum
}
before=$(button_a)
xdotool type --window "$win" --delay 50 "A"
sleep 0.3
after=$(button_a)
check "A latches the clock button down (its face changes)" "$([ "$before" != "$after" ]; echo $?)"
check "the caption stays C=01110000" "$([ "$(xdotool getwindowname "$win")" = "C=01110000" ]; echo $?)"

cp "$shot" "$out/desktop-final.png"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
