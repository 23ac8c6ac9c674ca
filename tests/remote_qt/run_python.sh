#!/usr/bin/env bash
# Runs one of the remote-control tests in Debian's Python, where pyvisa lives; installs the
# client packages first where they are missing. Skips (77) when a tool cannot be had.
#   run_python.sh TEST.py ARGS...
set -u
here=$(dirname "$0")
source "$here/../../scripts/common.sh"
bash "$here/../../scripts/install-deps.sh" "${KARVEN_REMOTE_PACKAGES[@]}" >&2 ||
  { echo "SKIP: the remote-control client packages cannot be installed"; exit 77; }
case $1 in
  *desktop*)
    for tool in Xvfb xdotool import; do
      command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
    done ;;
esac
exec /usr/bin/python3 "$here/$1" "${@:2}"
