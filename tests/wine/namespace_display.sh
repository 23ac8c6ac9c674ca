# Sourced by the scripts that run karven.exe in a network namespace of their own (unshare -n
# -m) on a wineserver of their own, and by those that start the run's wineserver again after.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

# private_display: an X server of the namespace's own, its socket file in a folder that only
# this mount namespace sees. From another network namespace an X server is reached through
# its socket file alone, and an X server started in some other network namespace finds the
# display number free there, takes that file and deletes it at its end: the run's display
# would be gone for this namespace. Sets DISPLAY; the server ends with the script.
private_display() {
  mount -t tmpfs tmpfs /tmp/.X11-unix || return 1
  start_xvfb || return 1
  trap 'kill "$XVFB_PID" 2>/dev/null' EXIT
}

# desktop_up WINE_DRIVER_EXE: waits until the wineserver's desktop takes windows. A fresh
# server starts its desktop process with the first window asked for, and on a loaded machine
# that first window can be refused before the desktop is up ("Error creating window"), which
# is the machine's, not the program's. Returns 1 when it is still not up after 30 tries.
desktop_up() {
  local _
  for _ in $(seq 30); do
    wine "$1" desktop >/dev/null 2>&1 && return 0
    sleep 1
  done
  echo "     DISPLAY=$DISPLAY; $(ls /tmp/.X11-unix | tr '\n' ' ')"
  WINEDEBUG=err+all wine "$1" desktop 2>&1 | grep -v '^fixme' | tail -8 | sed 's/^/     /'
  return 1
}
