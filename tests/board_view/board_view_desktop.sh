#!/usr/bin/env bash
# karven-sim on a private Xvfb with no window manager, its screen WIDTHxHEIGHT: the "Simulated
# board" window opens beside KARVEN's without covering it (to its right on 1920 x 1080, below
# it on 1280 x 1024, where the right is too narrow), and the keyboard stays with KARVEN's command box from start-up on, also
# after a click on the board window. Real key events go to whatever window has the X focus.
# Skips (77) where Xvfb, xdotool or ImageMagick are missing.
set -u
sim=$1
out=$2
screen=${3:-1920x1080}
sw=${screen%x*}
sh=${screen#*x}
for tool in Xvfb xdotool xwininfo import convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
done
passed=0
failed=0
check() {  # name, condition result (0 = pass)
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $1"; fi
}

# Xvfb picks a free display and writes its number.
display_file=$out/board_view_display
: >"$display_file"
# -noreset: see start_xvfb in scripts/common.sh.
Xvfb -displayfd 3 -screen 0 ${screen}x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
sim_pid=""
trap 'kill $sim_pid "$xvfb_pid" 2>/dev/null; wait 2>/dev/null' EXIT
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"

"$sim" &
sim_pid=$!
find_window() {  # the id of the window with this exact name
  local id=""
  for _ in $(seq 100); do
    id=$(xwininfo -root -tree | awk -v name="\"$1\"" 'index($0, " " name ": ") {print $1; exit}')
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}
win=$(find_window 'C=01110000')
board=$(find_window 'Simulated board')
check "both windows appear" "$([ -n "$win" ] && [ -n "$board" ]; echo $?)"
[ -n "$win" ] && [ -n "$board" ] || { echo "$passed passed, $failed failed"; exit 1; }
sleep 0.5

geometry() {  # window id: left top width height
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
read -r mx my mw mh < <(geometry "$win")
read -r bx by bw bh < <(geometry "$board")
check "KARVEN's window is centred" "$([ $((mx + mw / 2)) -eq $((sw / 2)) ] && [ $((my + mh / 2)) -eq $((sh / 2)) ]; echo $?)"
check "the board window does not cover KARVEN's" \
  "$([ "$bx" -ge $((mx + mw)) ] || [ $((bx + bw)) -le "$mx" ] || [ "$by" -ge $((my + mh)) ] || [ $((by + bh)) -le "$my" ]; echo $?)"
if [ "$sw" -ge 1920 ]; then
  check "the board window is to the right of KARVEN's" "$([ "$bx" -ge $((mx + mw)) ]; echo $?)"
  check "the top edges are level" "$([ "$by" -eq "$my" ]; echo $?)"
else
  check "the board window is below KARVEN's, left edges level" "$([ "$by" -ge $((my + mh)) ] && [ "$bx" -eq "$mx" ]; echo $?)"
fi
check "the board window is on the screen" "$([ "$bx" -ge 0 ] && [ "$by" -ge 0 ] && [ $((bx + bw)) -le "$sw" ] && [ $((by + bh)) -le "$sh" ]; echo $?)"
# The whole screen, to be looked at.
import -window root "$out/board_view_screen_$screen.png" 2>/dev/null

focused() { xdotool getwindowfocus getwindowname 2>/dev/null; }
check "KARVEN's window has the focus after start-up" "$([ "$(focused)" = "C=01110000" ]; echo $?)"

shot=$out/board_view_desktop_$screen.png
pixel() {
  import -window "$win" "$shot" 2>/dev/null
  convert "$shot" -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n1
}
# Channel 13's picture sits at (35, 185) of KARVEN's client area. Pixel (6, 9) of the picture
# is red in the plus and light grey in the ring; (4, 9) dark grey and black.
x6=$((35 + 6)); x4=$((35 + 4)); y9=$((28 + 157 + 9))
is_plus() { [ "$(pixel $x6 $y9)" = "#FF0000" ] && [ "$(pixel $x4 $y9)" = "#808080" ]; }
is_ring() { [ "$(pixel $x6 $y9)" = "#C0C0C0" ] && [ "$(pixel $x4 $y9)" = "#000000" ]; }

# The pointer over the board window: without a window manager the keys still go to the focus.
xdotool mousemove --window "$board" 100 $((bh - 60))
xdotool type --delay 50 "13-"
sleep 0.3
is_ring; check "13- typed after start-up sets channel 13 to 0" $?

xdotool click 1
sleep 0.3
check "a click on the board window leaves the focus with KARVEN" "$([ "$(focused)" = "C=01110000" ]; echo $?)"
xdotool type --delay 50 "+"
sleep 0.3
is_plus; check "a + typed after that click sets channel 13 to 1" $?

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
