#!/usr/bin/env bash
# Installs what is needed, builds karven-sim and starts it. Without a display it runs on a
# virtual X server, writes a screenshot of the window and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
bash scripts/install-deps.sh "${KARVEN_BUILD_PACKAGES[@]}" "${KARVEN_DESKTOP_PACKAGES[@]}"
cmake -S . -B build-sim -DCMAKE_BUILD_TYPE=Release -DKARVEN_TESTS=OFF -DKARVEN_BENCH=OFF >/dev/null
cmake --build build-sim -j2 --target karven-sim

if [ -n "${DISPLAY:-}" ]; then
  exec build-sim/app/karven-sim
fi

start_xvfb
# The program ends first, and is waited for, before its display goes: a display that goes
# first leaves it to die on a broken X connection.
SIM_PID=
stop() {
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
  fi
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
}
trap stop EXIT
build-sim/app/karven-sim &
SIM_PID=$!
for _ in $(seq 100); do
  xdotool search --name '^C=' >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 0.5
shot="$PWD/build-sim/karven-sim.png"
import -window root "$shot"
echo "karven-sim ran on a virtual display; screenshot: $shot"
