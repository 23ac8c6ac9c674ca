#!/usr/bin/env bash
# Runs the click-during-a-flood test on a private Xvfb. Skips (77) without Xvfb or xdotool.
#   click_flood_test.sh TEST-BINARY
set -u
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
done
source "$(dirname "$0")/../../scripts/common.sh"
start_xvfb || exit 1
trap 'kill "$XVFB_PID" 2>/dev/null; wait 2>/dev/null' EXIT
QT_QPA_PLATFORM=xcb "$1"
