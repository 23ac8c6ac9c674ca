# Sourced by the scripts that run karven.exe on a wineserver of their own: waits until that
# server's desktop takes windows. A fresh server starts its desktop process with the first
# window asked for, and on a loaded machine that first window can be refused before the
# desktop is up ("Error creating window"), which is the machine's, not the program's.
#   desktop_up WINE_DRIVER_EXE   returns 1 when the desktop is still not up after 60 s
desktop_up() {
  local _
  for _ in $(seq 30); do
    wine "$1" desktop >/dev/null 2>&1 && return 0
    sleep 1
  done
  return 1
}
