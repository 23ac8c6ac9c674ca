#!/usr/bin/env bash
# Runs discovery_test.py between two network namespaces of its own joined by a veth pair, with
# addresses of its own: KARVEN's side and the browsers' side. Multicast and broadcast never
# leave them. The namespaces and everything in them go at the end, also after a failure.
# Skips (77) without the privilege to make them.
#   discovery_network.sh KARVEN_SIM
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/common.sh"
bash "$here/../../scripts/install-deps.sh" "${KARVEN_REMOTE_PACKAGES[@]}" \
  "${KARVEN_DISCOVERY_PACKAGES[@]}" "${KARVEN_DESKTOP_PACKAGES[@]}" >&2 ||
  { echo "SKIP: the discovery test's packages cannot be installed"; exit 77; }
for tool in ip unshare dbus-daemon avahi-daemon avahi-browse lxi rpcbind Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
done
[ "$(id -u)" = 0 ] || { echo "SKIP: making network namespaces needs root"; exit 77; }

karven_ns="karven-dd-$$"
browser_ns="browser-dd-$$"
XVFB_PID=""
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  for ns in "$karven_ns" "$browser_ns"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null
    ip netns del "$ns" 2>/dev/null
  done
}
trap cleanup EXIT
trap 'exit 1' INT TERM
ip netns add "$karven_ns" && ip netns add "$browser_ns" ||
  { echo "SKIP: no network namespace can be made here"; exit 77; }
ip link add kd$$a type veth peer name kd$$b &&
  ip link set kd$$a netns "$karven_ns" && ip link set kd$$b netns "$browser_ns" &&
  ip -n "$karven_ns" addr add 10.231.0.1/24 brd + dev kd$$a valid_lft 3600 preferred_lft 3600 &&
  ip -n "$browser_ns" addr add 10.231.0.2/24 brd + dev kd$$b &&
  ip -n "$karven_ns" link set lo up && ip -n "$browser_ns" link set lo up &&
  ip -n "$karven_ns" link set kd$$a up && ip -n "$browser_ns" link set kd$$b up &&
  ip -n "$karven_ns" route add default via 10.231.0.254 ||
  { echo "FAIL: the namespaces' network could not be made"; exit 1; }
# KARVEN's address is leased (it has a lifetime, as DHCP gives it) and it has a default
# gateway: its identification document shows both as ip does.
# The display for the window case starts here, in the machine's own network namespace. An X
# server started inside a namespace finds its abstract socket name free there, takes the socket
# file of the same display number from the X server outside that has it and deletes it at its
# end: every client of that display in any other namespace would lose it.
start_xvfb || { echo "FAIL: Xvfb did not start"; exit 1; }
# The browsers' side runs the test itself; KARVEN's side is reached with ip netns exec.
ip netns exec "$browser_ns" /usr/bin/python3 "$here/discovery_test.py" "$1" \
  "$karven_ns" kd$$a "$browser_ns" kd$$b
