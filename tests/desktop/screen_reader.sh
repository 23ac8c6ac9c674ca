#!/usr/bin/env bash
# karven-sim under a screen reader's eyes: on a private Xvfb, a private D-Bus session and its
# accessibility bus, screen_reader.py reads the window's tree over AT-SPI and clicks channel 13.
#
#   screen_reader.sh KARVEN_SIM
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=$1
source "$root/scripts/common.sh"

if [ "${2:-}" != --in-session ]; then
  bash "$root/scripts/install-deps.sh" "${KARVEN_DESKTOP_PACKAGES[@]}" \
    "${KARVEN_SCREEN_READER_PACKAGES[@]}" || exit 1
  # A display that refuses its first client (a server of the test before going away as this one
  # starts) is given up for another.
  for _ in 1 2 3 4 5; do
    start_xvfb || exit 1
    for _ in $(seq 30); do
      xdpyinfo >/dev/null 2>&1 && break
      sleep 0.1
    done
    xdpyinfo >/dev/null 2>&1 && break
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
  done
  [ -n "$XVFB_PID" ] || { echo "FAIL no X display accepted a client"; exit 1; }
  work=$(mktemp -d)
  trap 'kill $XVFB_PID 2>/dev/null; wait $XVFB_PID 2>/dev/null; rm -rf "$work"' EXIT
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  # A session bus of its own, gone with the test.
  dbus-run-session -- bash "$0" "$program" --in-session
  exit $?
fi

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
trap 'kill $sim $launcher 2>/dev/null; wait 2>/dev/null' EXIT
# Qt bridges to AT-SPI only where assistive technology is said to be on.
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null 2>&1 && break
  sleep 0.1
done

# A label kept from an earlier run, which the program reads after its start-up.
export XDG_CONFIG_HOME="$XDG_RUNTIME_DIR/config"
mkdir -p "$XDG_CONFIG_HOME/karven"
printf 'KARVEN setups 1\nlabel 40 "DUT power, rail 2"\n' >"$XDG_CONFIG_HOME/karven/SIM.setups"
"$program" >"$XDG_RUNTIME_DIR/program.log" 2>&1 &
sim=$!
win=$(wait_window '^C=01110000$' 10 "$sim")
[ -n "$win" ] || { echo "FAIL the window did not appear"; cat "$XDG_RUNTIME_DIR/program.log"; exit 1; }
sleep 0.5
/usr/bin/python3 "$here/screen_reader.py" "$(basename "$program")"
