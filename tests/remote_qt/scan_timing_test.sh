#!/usr/bin/env bash
# Runs the scan timing test with its window shown on a private Xvfb. Skips (77) without Xvfb.
#   scan_timing_test.sh TEST-BINARY
set -u
command -v Xvfb >/dev/null || { echo "SKIP: no Xvfb"; exit 77; }
source "$(dirname "$0")/../../scripts/common.sh"
start_xvfb || exit 1
trap 'kill "$XVFB_PID" 2>/dev/null; wait 2>/dev/null' EXIT
QT_QPA_PLATFORM=xcb "$1"
