#!/usr/bin/env bash
# Runs web_tls_test.py inside a network namespace of its own, whose loopback interface also
# carries an address other machines would reach (10.238.0.1), so the page beyond loopback is
# served and refused as on a lab's network while nothing leaves the namespace. The namespace
# and everything in it go at the end, also after a failure. Skips (77) without the privilege.
#   web_tls_network.sh KARVEN_SIM
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/common.sh"
bash "$here/../../scripts/install-deps.sh" "${KARVEN_REMOTE_PACKAGES[@]}" >&2 ||
  { echo "SKIP: the test's packages cannot be installed"; exit 77; }
for tool in ip openssl; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
done
[ "$(id -u)" = 0 ] || { echo "SKIP: making a network namespace needs root"; exit 77; }

ns="karven-tls-$$"
cleanup() {
  ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null
  ip netns del "$ns" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 1' INT TERM
ip netns add "$ns" || { echo "SKIP: no network namespace can be made here"; exit 77; }
ip -n "$ns" link set lo up && ip -n "$ns" addr add 10.238.0.1/32 dev lo ||
  { echo "FAIL: the namespace's addresses could not be made"; exit 1; }
ip netns exec "$ns" /usr/bin/python3 "$here/web_tls_test.py" "$1" 10.238.0.1
