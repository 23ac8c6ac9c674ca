#!/usr/bin/env bash
# Runs vxi11_test.py --private in a network namespace of its own, with only loopback up: no
# portmapper of the machine is seen there. Skips (77) without the privilege to make one.
#   private_network.sh KARVEN_SIM
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/common.sh"
bash "$here/../../scripts/install-deps.sh" "${KARVEN_REMOTE_PACKAGES[@]}" >&2 ||
  { echo "SKIP: the remote-control client packages cannot be installed"; exit 77; }
command -v unshare >/dev/null && command -v ip >/dev/null || { echo "SKIP: no unshare or ip"; exit 77; }
unshare -n true 2>/dev/null || { echo "SKIP: no network namespace can be made here"; exit 77; }
exec unshare -n bash -c 'ip link set lo up && exec /usr/bin/python3 "$0" --private "$1"' \
  "$here/vxi11_test.py" "$1"
