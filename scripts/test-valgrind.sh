#!/usr/bin/env bash
# Runs karven-sim under valgrind memcheck on a private Xvfb: start-up, a click on channel 13,
# "13+", "-" and "A" typed into the command box, each checked on the screen; then the program
# is ended and valgrind's report read. Fails on any memory error, or definite leak, that
# scripts/valgrind.supp does not suppress; that file covers only Qt, X11, glib, fontconfig
# and OpenGL start-up noise, never a stack whose allocating or faulting frame is KARVEN's.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
bash scripts/install-deps.sh "${KARVEN_BUILD_PACKAGES[@]}" "${KARVEN_DESKTOP_PACKAGES[@]}" valgrind \
  || exit 1

build=build-valgrind
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVEN_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j2 --target karven-sim >/dev/null || exit 1

log="$build/valgrind.log"
shot="$build/valgrind.png"
rm -f "$log"
passed=0
failed=0
check() {  # check DESCRIPTION RESULT (0 = pass)
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok   $1"; else failed=$((failed + 1)); echo "FAIL $1"; fi
}

# Xvfb picks a free display itself and names it once it accepts clients, so that runs side by
# side never share one; a display that then refuses a client is given up for another.
display_file="$build/xvfb.display"
XVFB_PID=""
trap 'kill $XVFB_PID 2>/dev/null' EXIT
for _ in 1 2 3 4 5; do
  : >"$display_file"
  # -noreset: see start_xvfb in scripts/common.sh; xdpyinfo below is the last client to leave
  # before karven-sim connects.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$display_file")"
  [ -s "$display_file" ] && xdpyinfo >/dev/null 2>&1 && break
  kill "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
done
[ -n "$XVFB_PID" ] || { echo "Xvfb did not start" >&2; exit 1; }
export XDG_RUNTIME_DIR="$PWD/$build/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# Qt's accessibility bridge waits, before the window shows, on whatever session bus the
# environment names; a bus that accepts and never answers holds the start-up for good. The
# program gets a bus address where nothing listens, which it gives up at once.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/no-bus"
unset AT_SPI_BUS_ADDRESS
valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  --child-silent-after-fork=yes --num-callers=40 --suppressions=scripts/valgrind.supp \
  --gen-suppressions=all --log-file="$log" "$build/app/karven-sim" >"$build/karven-sim.out" 2>&1 &
vg_pid=$!
trap 'kill "$vg_pid" $XVFB_PID 2>/dev/null; wait 2>/dev/null' EXIT

# Start-up under valgrind takes some seconds alone, and minutes on a machine busy with other
# work; the wait is bounded and ends early when the program has gone.
started=$SECONDS
win=$(wait_window '^C=01110000$' 300 "$vg_pid")
[ -n "$win" ] && echo "     (the window appeared after $((SECONDS - started)) s)"
check "the window appears with the caption C=01110000" "$([ -n "$win" ]; echo $?)"
if [ -z "$win" ]; then
  # What a failed start leaves to look at: is it still running, where does it wait, what did
  # it and valgrind print.
  if kill -0 "$vg_pid" 2>/dev/null; then
    echo "     karven-sim is still starting; it waits in $(cat "/proc/$vg_pid/wchan" 2>/dev/null)," \
      "state $(awk '{print $3}' "/proc/$vg_pid/stat" 2>/dev/null); load: $(cat /proc/loadavg)"
  else
    echo "     karven-sim ended before its window appeared"
  fi
  sed 's/^/     out: /' "$build/karven-sim.out" | tail -n 20
  grep -v '^==[0-9]*== *$' "$log" | sed 's/^/     log: /' | head -n 30
fi

if [ -n "$win" ]; then
  # Pixel (6, 9) of channel 13's picture, at (35, 185) of the client area: red in the plus,
  # light grey in the ring.
  pixel() {
    import -window "$win" "$shot" 2>/dev/null
    convert "$shot" -crop "1x1+41+194" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n1
  }
  shows() {  # shows COLOUR: waits until channel 13 shows it
    local until=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$until" ]; do
      [ "$(pixel)" = "$1" ] && return 0
      sleep 0.25
    done
    return 1
  }
  shows "#FF0000"; check "channel 13 starts with the plus" $?
  xdotool mousemove --window "$win" 45 195 click 1
  shows "#C0C0C0"; check "a click on channel 13 shows the ring" $?
  xdotool type --window "$win" --delay 100 "13+"
  shows "#FF0000"; check "13 then + shows the plus" $?
  xdotool type --window "$win" --delay 100 "-"
  shows "#C0C0C0"; check "a further - shows the ring" $?
  face() { import -window "$win" "$shot" 2>/dev/null; convert "$shot" -crop 21x21+64+4 -depth 8 rgb:- 2>/dev/null | md5sum; }
  before=$(face)
  xdotool type --window "$win" --delay 100 "A"
  changed=1
  until=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$until" ]; do
    [ "$(face)" != "$before" ] && { changed=0; break; }
    sleep 0.25
  done
  check "A latches the clock button down" "$changed"
fi

# The program has no way out but closing its window, which needs a window manager; end it
# with SIGTERM once it is idle: valgrind still makes its leak check, with every live object
# reachable.
sleep 2
kill -TERM "$vg_pid" 2>/dev/null
wait "$vg_pid" 2>/dev/null
trap 'kill $XVFB_PID 2>/dev/null' EXIT

summary=$(grep -E '^==[0-9]+== ERROR SUMMARY' "$log" | tail -n1)
echo "valgrind: ${summary#*== }"
errors=$(sed -E 's/.*ERROR SUMMARY: ([0-9]+) errors.*/\1/' <<<"$summary")
check "valgrind reports no unsuppressed error (see $log)" "$([ -n "$summary" ] && [ "${errors:-1}" -eq 0 ]; echo $?)"
grep -E '^==[0-9]+== +(definitely|indirectly|possibly) lost' "$log" | sed 's/^==[0-9]*== */  /'
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
