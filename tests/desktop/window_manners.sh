#!/usr/bin/env bash
# Starts a KARVEN program on a private Xvfb with no window manager and checks what the
# desktop gets from its window without any help: the keyboard focus once it is shown (keys
# typed at once reach the command box) and MAINICON as the window's own icon.
#   window_manners.sh PROGRAM ICON.ico
# Without a board, karven first reports it in an error box; the box is closed with Return.
set -u
program=$1
icon=$2
source "$(dirname "$0")/../../scripts/common.sh"
passed=0
failed=0
check() {  # name, expected, actual
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $1: expected '$2', got '$3'"
  fi
}

start_xvfb || exit 1
"$program" &
pid=$!
trap 'kill "$pid" "$XVFB_PID" 2>/dev/null; wait 2>/dev/null' EXIT

# The main window: the one of the main form's client size; anything else is the error box.
win=""
for _ in $(seq 100); do
  for id in $(xdotool search --all --onlyvisible --pid "$pid" --name '^(KARVEN|C=[01]+)$' 2>/dev/null); do
    case $(xdotool getwindowgeometry "$id" 2>/dev/null | sed -n 's/.*Geometry: //p') in
      512x256 | 720x280) win=$id ;;
      *) xdotool key --window "$id" Return 2>/dev/null ;;
    esac
  done
  [ -n "$win" ] && break
  sleep 0.1
done
check "the main window appears" "yes" "$([ -n "$win" ] && echo yes || echo no)"
[ -n "$win" ] || { echo "$passed passed, $failed failed"; exit 1; }
sleep 0.3

check "the main window has the keyboard focus without a click" "$win" \
  "$(xdotool getwindowfocus 2>/dev/null)"

# _NET_WM_ICON: width, height, then the ARGB pixels; the icon file's pixels in the same form.
shown_icon=$(xprop -id "$win" -notype 32c _NET_WM_ICON 2>/dev/null |
             sed 's/^_NET_WM_ICON = //' | tr ',' '\n' | tr -d ' ' | head -1026 | md5sum)
designed_icon=$( (echo 32; echo 32
  convert "$icon" -depth 8 txt:- |
    sed -n 's/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\),*\([0-9]*\)).*/\1 \2 \3 \4/p' |
    awk '{ printf "%.0f\n", ($4 == "" ? 255 : $4) * 16777216 + $1 * 65536 + $2 * 256 + $3 }') |
  md5sum)
check "the window's own icon is MAINICON" "$designed_icon" "$shown_icon"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
