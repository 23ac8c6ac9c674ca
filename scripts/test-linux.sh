#!/usr/bin/env bash
# Builds the Debian package, checks its contents and what Debian's own checkers say of it
# (lintian, desktop-file-validate, appstreamcli, man), installs it, starts karven and
# karven-sim from their desktop entries on a private virtual display, checks that each shows
# its window, and removes the package again. Ends with "N passed, M failed".
#   test-linux.sh [BUILD-FOLDER]     (build-linux/deb by default)
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
bash scripts/install-deps.sh "${KARVEN_BUILD_PACKAGES[@]}" "${KARVEN_DESKTOP_PACKAGES[@]}" \
  dpkg-dev file desktop-file-utils udev lintian appstream man-db groff-base libcap2-bin \
  util-linux python3 || exit 1

build=${1:-build-linux/deb}
source scripts/checks.sh
version=$KARVEN_VERSION

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKARVEN_TESTS=OFF >/dev/null &&
  cmake --build "$build" -j2 >/dev/null &&
  (cd "$build" && cpack -G DEB >/dev/null)
check "the package builds" test $? -eq 0
deb="$build/karven_${version}_$(dpkg --print-architecture).deb"
check "the package is named after the project's version $version" test -f "$deb"
[ -f "$deb" ] || finish
echo "package: $deb"
check "the package's version is $version" test "$(dpkg-deb -f "$deb" Version)" = "$version"

# Debian's own verdict: no error and no warning (the informational tags are printed too).
lintian_output=$(lintian --display-info --fail-on error,warning "$deb" 2>&1)
lintian_status=$?
echo "lintian ($(grep -cv '^running with root' <<<"$lintian_output") lines):"
grep -v '^running with root' <<<"$lintian_output" | sed 's/^/  /'
check "lintian reports no error and no warning" test "$lintian_status" -eq 0

# Contents.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
expect_file() { grep -qx "./$1" <<<"$contents"; }
for program in karven karven-sim; do
  check "/usr/bin/$program" expect_file "usr/bin/$program"
  check "desktop entry of $program" expect_file "usr/share/applications/$program.desktop"
  for size in 32 48 64 128 256; do
    check "$program icon ${size}x$size" \
      expect_file "usr/share/icons/hicolor/${size}x$size/apps/$program.png"
  done
done
check "udev rule" expect_file "usr/lib/udev/rules.d/60-karven.rules"
check "the service's unit" expect_file "usr/lib/systemd/system/karven.service"
check "the service's user, for sysusers.d" expect_file "usr/lib/sysusers.d/karven.conf"
check "the service's options" expect_file "etc/default/karven"
check "copyright file" expect_file "usr/share/doc/karven/copyright"
check "changelog" expect_file "usr/share/doc/karven/changelog.gz"
for program in karven karven-sim; do
  check "manual page of $program" expect_file "usr/share/man/man1/$program.1.gz"
done
metainfo=$(grep -x '\./usr/share/metainfo/.*\.metainfo\.xml' <<<"$contents")
check "AppStream metainfo for both programs" test "$(wc -l <<<"$metainfo")" -eq 2

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
dpkg-deb -e "$deb" "$unpacked/DEBIAN"
for program in karven karven-sim; do
  entry="$unpacked/usr/share/applications/$program.desktop"
  check "desktop entry of $program is valid" desktop-file-validate "$entry"
  check "desktop entry of $program starts $program" grep -qx "Exec=$program" "$entry"
  check "desktop entry of $program names its icon" grep -qx "Icon=$program" "$entry"
  for size in 32 48 64 128 256; do
    check "$program icon ${size}x$size is a ${size} x $size PNG" \
      sh -c "file '$unpacked/usr/share/icons/hicolor/${size}x$size/apps/$program.png' |
             grep -q 'PNG image data, $size x $size'"
  done
done
for program in karven karven-sim; do
  for size in 32 48 64 128 256; do
    icon="$unpacked/usr/share/icons/hicolor/${size}x$size/apps/$program.png"
    check "$program icon ${size}x$size is under 16 KB" test "$(stat -c %s "$icon")" -lt 16384
  done
done
for file in $metainfo; do
  check "appstreamcli accepts $(basename "$file")" appstreamcli validate --no-net "$unpacked/$file"
  check "$(basename "$file") names release $version" \
    grep -q "<release version=\"$version\"" "$unpacked/$file"
done
docs="$unpacked/usr/share/doc/karven"
check "copyright file is machine-readable" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$docs/copyright"
check "copyright file grants the MIT (Expat) licence" grep -qx 'License: Expat' "$docs/copyright"
check "changelog's latest entry is $version" \
  sh -c "zcat '$docs/changelog.gz' | head -1 | grep -q '^karven ($version) '"
check "changelog has an entry for 1.0.0" sh -c "zcat '$docs/changelog.gz' | grep -q '^karven (1.0.0) '"
renders() {  # renders PAGE: man renders it without a warning, with every section
  local page=$1 warnings text
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$warnings" >&2; return 1; }
  text=$(MANWIDTH=80 man -l "$page" 2>&1) || return 1
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "REMOTE CONTROL" FILES "EXIT STATUS"; do
    grep -qx "$section" <<<"$text" || { echo "$page: no $section" >&2; return 1; }
  done
  grep -q "KARVEN $version" <<<"$text"
}
for program in karven karven-sim; do
  check "man renders the manual page of $program" renders "$unpacked/usr/share/man/man1/$program.1.gz"
done
check "karven's menu entry runs one KARVEN per board, each with its own port" \
  grep -qx "Exec=karven --board=2 --remote=5026" "$unpacked/usr/share/applications/karven.desktop"
check "karven's manual page shows one KARVEN per board" sh -c \
  "MANWIDTH=80 man -l '$unpacked/usr/share/man/man1/karven.1.gz' 2>/dev/null | grep -qF 'karven --board=2 --remote=5026'"
rule="$unpacked/usr/lib/udev/rules.d/60-karven.rules"
for id in 0x0c50 0x0c51 0x0e51 0x0e52 0x0e60; do
  check "udev rule matches Device ID $id" grep -q "ATTR{device}==\"[^\"]*$id" "$rule"
done
check "udev rule gives the group karven the board's registers, mode 0660" sh -c \
  "grep -qF 'RUN+=\"/bin/chgrp karven /sys%p/resource2\"' '$rule' &&
   grep -qF 'RUN+=\"/bin/chmod 0660 /sys%p/resource2\"' '$rule'"
check "udev rule touches no file but resource2" sh -c "! grep -o '/sys%p/[a-z0-9]*' '$rule' | grep -vqx '/sys%p/resource2'"
check "udev rule asks for an I/O region in Base Address Register 2" grep -q 'ATTR{resource}==' "$rule"
check "postinst creates the group karven" grep -q "groupadd --system karven" "$unpacked/DEBIAN/postinst"
check "postinst is executable" test -x "$unpacked/DEBIAN/postinst"
check "the service's options are a conffile" grep -qx /etc/default/karven "$unpacked/DEBIAN/conffiles"
check "postinst enables no service" sh -c "! grep -Eq '(systemctl|deb-systemd-helper) +enable' '$unpacked/DEBIAN/postinst'"
check "postrm is executable" test -x "$unpacked/DEBIAN/postrm"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libavahi-client3; do
  check "depends on $lib" grep -q "$lib" <<<"$depends"
done
check "recommends rpcbind and avahi-daemon, where clients find the program" \
  test "$(dpkg-deb -f "$deb" Recommends)" = "rpcbind, avahi-daemon"
check "the manual pages name the VXI-11 resource and the portmapper" sh -c \
  "MANWIDTH=80 man -l '$unpacked/usr/share/man/man1/karven-sim.1.gz' 2>/dev/null |
   grep -qF 'TCPIP::127.0.0.1::inst0::INSTR' &&
   MANWIDTH=80 man -l '$unpacked/usr/share/man/man1/karven.1.gz' 2>/dev/null | grep -qF rpcbind"

# Installation.
dpkg -i "$deb" >/dev/null 2>&1 || DEBIAN_FRONTEND=noninteractive apt-get -f install -y -qq >/dev/null
check "the package installs" sh -c "dpkg-query -W -f='\${Status}' karven | grep -q 'install ok installed'"
check "the group karven exists" getent group karven
for program in karven karven-sim; do
  check "$program --version prints KARVEN $version" \
    sh -c "test \"\$(QT_QPA_PLATFORM=offscreen timeout 10 $program --version)\" = 'KARVEN $version'"
done

# The installed rule, with its first Device ID replaced by that of a PCI function of this
# machine, tried with udevadm test on that function while a private mount namespace shows a
# resource table of our own in its place: one whose Base Address Register 2 is an I/O region
# (the rule opens resource2 to the group), one where it is a memory region (the rule does not
# apply).
resource_table() {  # resource_table FLAGS-OF-LINE-2: a resource table as the kernel writes it
  local zero=0x0000000000000000
  printf '%s %s %s\n' 0x00000000fe000000 0x00000000fe00007f 0x0000000000040200 \
    0x000000000000d000 0x000000000000d07f 0x0000000000040101 \
    0x000000000000e000 0x000000000000e01f "$1"
  for _ in $(seq 10); do printf '%s %s %s\n' $zero $zero $zero; done
}
function=$(ls -d /sys/bus/pci/devices/* 2>/dev/null | head -1)
if [ -n "$function" ] && [ -d /run ]; then
  folder=$(realpath "$function")
  mkdir -p /run/udev/rules.d
  sed "s/0x0c50/$(cat "$function/device")/" /usr/lib/udev/rules.d/60-karven.rules \
    >/run/udev/rules.d/61-karven-check.rules
  table=$(mktemp)
  simulated=$(mktemp)
  for bar2 in io:0x0000000000040101 memory:0x0000000000040200 prefetchable:0x000000000014220c; do
    resource_table "${bar2#*:}" >"$table"
    unshare --mount sh -c "mount --bind '$table' '$folder/resource' &&
                           udevadm test --action=add '$folder'" >"$simulated" 2>&1
    if [ "${bar2%%:*}" = io ]; then
      check "udev rule gives the group karven resource2 where BAR2 is an I/O region" sh -c \
        "grep -qxF \"run: '/bin/chgrp karven $folder/resource2'\" '$simulated' &&
         grep -qxF \"run: '/bin/chmod 0660 $folder/resource2'\" '$simulated'"
    else
      check "udev rule leaves resource2 alone where BAR2 is a ${bar2%%:*} region" sh -c \
        "grep -q 'Reading rules file: /run/udev/rules.d/61-karven-check.rules' '$simulated' &&
         grep -q '^run: ' '$simulated' && ! grep -q 'resource2' '$simulated'"
    fi
  done
  # And the machine's own table as it is: the rule decides on it without failing.
  check "udev test of the rule on $folder itself runs" sh -c \
    "udevadm test --action=add '$folder' >/dev/null 2>&1"
  rm -f /run/udev/rules.d/61-karven-check.rules "$table" "$simulated"
fi

# The postrm gives a resource2 that the rule opened to the group back to root alone; a
# private mount namespace shows it a devices folder of our own.
devices=$(mktemp -d)
mkdir -p "$devices/0000:05:00.0" "$devices/0000:06:00.0"
touch "$devices/0000:05:00.0/resource2" "$devices/0000:06:00.0/resource2"
chgrp karven "$devices/0000:05:00.0/resource2" && chmod 0660 "$devices/0000:05:00.0/resource2"
chmod 0640 "$devices/0000:06:00.0/resource2"  # not the rule's: left as it is
unshare --mount sh -c "mount --bind '$devices' /sys/bus/pci/devices &&
                       '$unpacked/DEBIAN/postrm' remove" >/dev/null 2>&1
check "postrm gives the board's registers back to root alone" sh -c \
  "[ \"\$(stat -c %G:%a '$devices/0000:05:00.0/resource2')\" = root:600 ] &&
   [ \"\$(stat -c %G:%a '$devices/0000:06:00.0/resource2')\" = root:640 ]"
rm -rf "$devices"

# A copy of karven with a file capability, run by an account without privileges, refuses
# before Qt loads anything. The copy goes where file capabilities take effect.
refusal="karven must not be given extra privileges; give the operator the karven group instead."
copy_dir=""
for parent in /var/tmp "$PWD/build-linux" /tmp; do
  findmnt -no OPTIONS -T "$parent" 2>/dev/null | grep -qw nosuid && continue
  dir=$(mktemp -d -p "$parent" 2>/dev/null) || continue
  chmod 0755 "$dir"
  cp /usr/bin/karven "$dir/karven"
  if setcap cap_sys_rawio+ep "$dir/karven" 2>/dev/null &&
    setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$dir/karven"; then
    copy_dir=$dir
    break
  fi
  rm -rf "$dir"
done
check "a file system here takes file capabilities" test -n "$copy_dir"
if [ -n "$copy_dir" ]; then
  QT_QPA_PLATFORM=offscreen timeout 20 setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "$copy_dir/karven" >"$copy_dir/out" 2>"$copy_dir/err"
  status=$?
  echo "karven with cap_sys_rawio+ep as nobody: exit $status, stderr: $(cat "$copy_dir/err")"
  check "karven with a file capability exits with status 1" test "$status" -eq 1
  check "karven with a file capability says why on standard error" grep -qxF "$refusal" "$copy_dir/err"
  check "karven with a file capability prints nothing on standard output" test ! -s "$copy_dir/out"
  # The same copy without the capability does not refuse: it starts (and is stopped here).
  setcap -r "$copy_dir/karven"
  QT_QPA_PLATFORM=offscreen timeout 3 setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "$copy_dir/karven" >/dev/null 2>"$copy_dir/err"
  status=$?
  check "karven without the capability starts (stopped after 3 s)" sh -c \
    "[ $status -eq 124 ] && ! grep -qF 'extra privileges' '$copy_dir/err'"
  rm -rf "$copy_dir"
fi

# The system service. systemd is not the first process here, so the unit is checked with
# systemd-analyze, and its command is run as the unit runs it: as the user karven with the one
# capability, without a display, with the shipped options, in a private network namespace
# (whose addresses are its own, so the page's wildcard address reaches nothing else).
unit=/usr/lib/systemd/system/karven.service
verify=$(systemd-analyze verify "$unit" 2>&1)
echo "systemd-analyze verify: ${verify:-(nothing)}"
check "systemd-analyze verify finds nothing in the unit" test -z "$verify"
exposure=$(systemd-analyze security --offline=yes "$unit" 2>/dev/null |
  sed -n 's/.*Overall exposure level for karven.service: \([0-9.]*\) \([A-Z]*\).*/\1 \2/p')
echo "systemd-analyze security: exposure ${exposure:-unknown}"
check "systemd-analyze security rates the unit OK or better" \
  sh -c "echo '$exposure' | grep -Eq ' (OK|SAFE|PERFECT)$'"
check "the user karven exists, in the group karven, with no login" sh -c \
  "[ \"\$(id -gn karven)\" = karven ] && getent passwd karven | grep -q ':/usr/sbin/nologin$'"
check "the service is not enabled" test ! -e /etc/systemd/system/multi-user.target.wants/karven.service
check "the unit runs karven --no-window with the options of /etc/default/karven" sh -c \
  "grep -qx 'ExecStart=/usr/bin/karven --no-window \$KARVEN_OPTIONS' '$unit' &&
   grep -qx 'EnvironmentFile=-/etc/default/karven' '$unit'"
check "the shipped options serve the page on port 443" \
  sh -c ". /etc/default/karven && echo \"\$KARVEN_OPTIONS\" | grep -q -- '--web=[^ ]*:443'"
service_dir=$(mktemp -d)
chmod 0755 "$service_dir"
install -d -o karven -g karven -m 0700 "$service_dir/state"
cat >"$service_dir/run.sh" <<'SERVICE'
# In the namespace: the unit's command as the unit runs it, then a raw *IDN? and the page's port.
set -u
dir=$1
ip link set lo up
. /etc/default/karven
command=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/system/karven.service)
command=${command//\$KARVEN_OPTIONS/$KARVEN_OPTIONS}
# shellcheck disable=SC2086
env -i PATH=/usr/bin:/bin STATE_DIRECTORY="$dir/state" \
  setpriv --reuid=karven --regid=karven --init-groups --inh-caps=-all,+net_bind_service \
  --ambient-caps=-all,+net_bind_service --bounding-set=-all,+net_bind_service --no-new-privs \
  $command >"$dir/out" 2>"$dir/err" &
pid=$!
for _ in $(seq 100); do grep -q 'listens for SCPI commands on 127.0.0.1:5025' "$dir/out" && break; sleep 0.1; done
grep CapEff "/proc/$pid/status" | awk '{print $2}' >"$dir/caps"
stat -c %U "/proc/$pid" >"$dir/user"
if exec 3<>/dev/tcp/127.0.0.1/5025; then
  printf '*IDN?\n' >&3
  IFS= read -r -t 5 answer <&3 && echo "$answer" >"$dir/idn"
  exec 3<&-
fi
(exec 4<>/dev/tcp/127.0.0.1/443) 2>/dev/null && echo yes >"$dir/page"
# The page on the network: HTTPS with the certificate the service keeps, view-only without a
# password.
python3 - "$dir/state/web-certificate.pem" >"$dir/https" 2>&1 <<'PYTHON'
import http.client, ssl, sys
context = ssl.create_default_context(cafile=sys.argv[1])
c = http.client.HTTPSConnection("127.0.0.1", 443, context=context, timeout=10)
c.request("POST", "/action", body='{"action": "channel", "channel": 13}',
          headers={"Content-Type": "application/json", "Origin": "https://127.0.0.1"})
print(c.getresponse().status, c.sock.version())
PYTHON
stat -c '%U %a' "$dir/state/web-key.pem" >"$dir/key" 2>&1
kill "$pid"
wait "$pid"
echo $? >"$dir/status"
# The state folder that systemd names is where setups go: karven-sim, whose start-up succeeds.
env -i PATH=/usr/bin:/bin STATE_DIRECTORY="$dir/state" setpriv --reuid=karven --regid=karven \
  --init-groups karven-sim --no-window --remote=5026 >"$dir/sim.out" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q 'listens for SCPI commands' "$dir/sim.out" && break; sleep 0.1; done
if exec 3<>/dev/tcp/127.0.0.1/5026; then
  printf '*SAV 1;*OPC?\n' >&3
  IFS= read -r -t 5 answer <&3
  exec 3<&-
fi
kill "$pid"
wait "$pid"
SERVICE
unshare --net bash "$service_dir/run.sh" "$service_dir"
echo "the unit's command: stdout: $(cat "$service_dir/out"); stderr: $(cat "$service_dir/err")"
check "the unit's command runs as karven" test "$(cat "$service_dir/user" 2>/dev/null)" = karven
check "the unit's command holds CAP_NET_BIND_SERVICE alone" \
  test "$(cat "$service_dir/caps" 2>/dev/null)" = 0000000000000400
check "the unit's command answers *IDN? with no display" grep -q '^KARVEN,' "$service_dir/idn"
check "the unit's command serves the page on port 443" test -f "$service_dir/page"
check "the unit's command serves the page over HTTPS, view-only without a password" \
  test "$(cat "$service_dir/https" 2>/dev/null)" = "403 TLSv1.3"
check "the service's key is its user's alone" test "$(cat "$service_dir/key" 2>/dev/null)" = "karven 600"
check "the unit's command says on standard error why start-up failed (no board here)" \
  sh -c "karven --list-boards >/dev/null 2>&1 || grep -qx 'karven: PCI-DIO24D/H .*not found\.' '$service_dir/err'"
check "the unit's command ends on SIGTERM with status 0" test "$(cat "$service_dir/status" 2>/dev/null)" = 0
check "setups saved under the service go to its state folder" test -f "$service_dir/state/SIM.setups"
rm -rf "$service_dir"

# Starting both programs as their desktop entries do.
start_xvfb || finish
programs=()
cleanup() {
  for pid in "${programs[@]}"; do kill "$pid" 2>/dev/null; done
  kill "$XVFB_PID" 2>/dev/null
  rm -rf "$unpacked"
}
trap cleanup EXIT
launch() {  # launch DESKTOP-ENTRY: runs its Exec line, sets LAUNCHED
  local command
  command=$(sed -n 's/^Exec=//p' "/usr/share/applications/$1" | head -1 | sed 's/ %[fFuUick]//g')
  sh -c "exec $command" >/dev/null 2>&1 &
  LAUNCHED=$!
  programs+=("$LAUNCHED")
}
program_window() {  # program_window PID NAME-REGEX: prints the id of the program's visible window
  for _ in $(seq 100); do
    local id
    id=$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

launch karven-sim.desktop
check "karven-sim shows its window (C=01110000)" program_window "$LAUNCHED" '^C=01110000$'

# Without a board karven first reports it in an error box, titled KARVEN like the window; the
# window follows once the box is closed.
# On a machine with the board the caption is the status caption instead.
main_window() {  # main_window PID: a visible window of the main form's size
  for _ in $(seq 100); do
    for id in $(xdotool search --all --onlyvisible --pid "$1" --name '^(KARVEN|C=[01]+)$' 2>/dev/null); do
      case $(xdotool getwindowgeometry "$id" 2>/dev/null | sed -n 's/.*Geometry: //p') in
        512x256 | 720x280)
          echo "karven's window: $(xdotool getwindowname "$id")" >&2
          return 0 ;;
        *)  # the error box: OK
          echo "karven's error box: $(xdotool getwindowname "$id")" >&2
          xdotool key --window "$id" Return 2>/dev/null ;;
      esac
    done
    sleep 0.1
  done
  return 1
}
launch karven.desktop
check "karven shows its window (KARVEN)" main_window "$LAUNCHED"

for pid in "${programs[@]}"; do kill "$pid" 2>/dev/null; done
programs=()

# Removal.
dpkg -r karven >/dev/null 2>&1
check "the package is removed" sh -c "! test -e /usr/bin/karven && ! test -e /usr/bin/karven-sim"

finish
