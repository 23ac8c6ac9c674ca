#!/usr/bin/env bash
# Runs a browser test in Debian's Python, where selenium lives; installs Chromium, its
# WebDriver and selenium first where they are missing. Skips (77) when they cannot be had.
#   run_browser.sh TEST.py ARGS...
set -u
here=$(dirname "$0")
source "$here/../../scripts/common.sh"
bash "$here/../../scripts/install-deps.sh" "${KARVEN_BROWSER_PACKAGES[@]}" >&2 ||
  { echo "SKIP: the browser packages cannot be installed"; exit 77; }
for tool in chromium chromedriver; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
done
exec /usr/bin/python3 "$here/$1" "${@:2}"
