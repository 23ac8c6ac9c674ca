#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are not installed yet.
set -euo pipefail
missing=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
# avahi-daemon is installed for the discovery test, which starts its own inside network
# namespaces of its own: the package must not start one that announces on this machine's own
# interfaces. Where no policy says otherwise, a policy of our own keeps it stopped while it is
# installed (systemd units included), and goes again afterwards.
policy=/usr/sbin/policy-rc.d
own_policy=no
if [ ! -e "$policy" ] && printf '%s\n' "${missing[@]}" | grep -qx avahi-daemon; then
  $SUDO sh -c "printf '%s\n' '#!/bin/sh' 'for a; do case \$a in avahi-daemon*) exit 101;; esac; done' 'exit 0' >$policy && chmod 755 $policy"
  own_policy=yes
fi
status=0
# Two installs at once (tests or builds started together) wait for each other's lock.
lock=(-o DPkg::Lock::Timeout=900)
$SUDO apt-get "${lock[@]}" update -qq &&
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
  status=$?
[ "$own_policy" = yes ] && $SUDO rm -f "$policy"
exit "$status"
