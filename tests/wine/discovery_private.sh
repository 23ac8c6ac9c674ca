#!/usr/bin/env bash
# Run by discovery_tests.sh inside a network and mount namespace of its own (unshare -n -m)
# with the Wine prefix of the Wine tests: loopback up, a wineserver and a display of this
# namespace, the stand-in dnsapi.dll preferred to Wine's own. Prints ok/FAIL lines.
#   discovery_private.sh WORK
set -u
WORK=$1
say() { if [ "$2" == "$3" ]; then echo "ok   dnssd: $1"; else echo "FAIL dnssd: $1: expected '$2', got '$3'"; fi; }
ip link set lo up
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};dnsapi=n"
host=$(hostname)
name="KARVEN PCI-DIO24D/H 0xE000 on ${host%%.*}"
wait_line() {  # FILE PATTERN SECONDS
  for _ in $(seq $(($3 * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
idn() {
  timeout 10 /usr/bin/python3 -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
s.sendall(b"*IDN?\n")
a = b""
while not a.endswith(b"\n"):
    c = s.recv(64)
    if not c: break
    a += c
print(a.decode().strip())' "$1"
}

cd "$WORK/dnssd_recording" || exit 1
source "$(dirname "$0")/namespace_display.sh"
private_display
say "a display of this namespace's own" "0" "$?"
desktop_up wine_driver.exe
say "the desktop of this namespace's wineserver is up" "0" "$?"
rm -f dnsapi.log
wine karven.exe --remote=0.0.0.0:5025 --vxi11=0.0.0.0 >out 2>err &
pid=$!
wait_line out 'announced on the network' 60
say "the name registered is said" "KARVEN is announced on the network as \"$name\"" \
  "$(tr -d '\r' <out | grep 'announced on the network')"
say "the serves line names the host" "KARVEN serves VXI-11 as TCPIP::$host::inst0::INSTR" \
  "$(tr -d '\r' <out | grep 'serves VXI-11')"
# Each record's keys in the order they go out: txtvers first.
txt="txtvers=1,Manufacturer=KARVEN,Model=PCI-DIO24D/H,SerialNumber=0xE000,FirmwareVersion=1.1.0"
say "raw SCPI registered" "register $name._scpi-raw._tcp.local host=${host}.local port=5025 txt=$txt" \
  "$(grep '_scpi-raw' dnsapi.log | grep '^register')"
say "VXI-11 registered on port 111, with its address" \
  "register $name._vxi-11._tcp.local host=${host}.local port=111 txt=$txt,Address=TCPIP::${host%%.*}.local::inst0::INSTR" \
  "$(grep '_vxi-11' dnsapi.log | grep '^register')"
say "served while announced" "KARVEN,PCI-DIO24D/H,0xE000,1.1.0" "$(idn 5025)"
wine wine_driver.exe close >/dev/null 2>&1
wait "$pid"
say "closing the window: exit code" "0" "$?"
say "both withdrawn at the end" \
  "deregister $name._scpi-raw._tcp.local|deregister $name._vxi-11._tcp.local" \
  "$(grep '^deregister' dnsapi.log | sort | paste -sd '|')"
say "nothing said on standard error" "" "$(tr -d '\r' <err | grep -v '^fixme\|^err:\|^wine:')"

# The description set on the LAN page: announced again at once, kept in the board's setups
# file across a restart, back to the default with spaces; announcing turned off there.
# The page on loopback, where it acts without a password.
lan() {  # DESCRIPTION ANNOUNCE: the status of the LAN page's action
  timeout 10 /usr/bin/python3 -c '
import http.client, json, sys
c = http.client.HTTPConnection("127.0.0.1", 8090, timeout=5)
c.request("POST", "/action", body=json.dumps({"action": "lan", "description": sys.argv[1],
                                              "announce": int(sys.argv[2])}),
          headers={"Content-Type": "application/json"})
print(c.getresponse().status)' "$1" "$2"
}
registered() {  # the instance names registered for raw SCPI, in order
  grep '^register .*_scpi-raw' dnsapi.log | sed 's/^register \(.*\)\._scpi-raw.*/\1/' | paste -sd '|'
}
wait_registered() {  # NAMES: until registered says NAMES, 10 s at most
  for _ in $(seq 100); do [ "$(registered)" == "$1" ] && return 0; sleep 0.1; done
  return 1
}
rm -f dnsapi.log
wine karven.exe --remote=0.0.0.0:5027 --web=127.0.0.1:8090 >out 2>err &
pid=$!
wait_line out 'announced on the network' 60
say "LAN page: the description is taken" "200" "$(lan 'Relay rack 3' 1)"
wait_line dnsapi.log '^register Relay rack 3\._scpi-raw' 10
say "LAN page: the old name withdrawn, the description announced at once" \
  "deregister $name._scpi-raw._tcp.local|register Relay rack 3._scpi-raw._tcp.local" \
  "$(grep '_scpi-raw' dnsapi.log | tail -n +2 | sed 's/ host=.*//' | paste -sd '|')"
wine wine_driver.exe close >/dev/null 2>&1
wait "$pid"
kept=$(grep -rl 'description "Relay rack 3"' "$WINEPREFIX/drive_c/users" 2>/dev/null | grep -c '\.setups$')
say "LAN page: kept in the board's setups file" "1" "$kept"
rm -f dnsapi.log
wine karven.exe --remote=0.0.0.0:5027 --web=127.0.0.1:8090 >out 2>err &
pid=$!
wait_line out 'announced on the network' 60
say "LAN page: after a restart, announced under the description" \
  "KARVEN is announced on the network as \"Relay rack 3\"" \
  "$(tr -d '\r' <out | grep 'announced on the network')"
say "LAN page: spaces only reset the default" "200" "$(lan '   ' 1)"
wait_registered "Relay rack 3|$name"
say "LAN page: announced again under the default name" "Relay rack 3|$name" "$(registered)"
say "LAN page: announcing turned off" "200" "$(lan '' 0)"
wait_line dnsapi.log "^deregister $name\._scpi-raw" 10
say "LAN page: withdrawn" "deregister $name._scpi-raw._tcp.local" \
  "$(grep '_scpi-raw' dnsapi.log | tail -1)"
say "LAN page: announcing on again" "200" "$(lan '' 1)"
wait_registered "Relay rack 3|$name|$name"
say "LAN page: announced again" "Relay rack 3|$name|$name" "$(registered)"
wine wine_driver.exe close >/dev/null 2>&1
wait "$pid"
say "LAN page: the defaults leave the setups file no LAN line" "" \
  "$(grep -rlE '^(description|announce) ' "$WINEPREFIX/drive_c/users" 2>/dev/null | grep '\.setups$')"

cd "$WORK/dnssd_old" || exit 1
rm -f dnsapi.log
wine karven.exe --remote=0.0.0.0:5026 >out 2>err &
pid=$!
wait_line err 'not announced' 60
say "without DnsServiceRegister: said on standard error" \
  "karven.exe: KARVEN is not announced on the network: this Windows has no DNS-SD service registration (DnsServiceRegister of dnsapi.dll, Windows 10 1809 and later)" \
  "$(tr -d '\r' <err | grep 'not announced')"
say "without DnsServiceRegister: it serves" "KARVEN,PCI-DIO24D/H,0xE000,1.1.0" "$(idn 5026)"
say "without DnsServiceRegister: nothing registered" "no" "$([ -s dnsapi.log ] && echo yes || echo no)"
wine wine_driver.exe close >/dev/null 2>&1
wait "$pid"
say "without DnsServiceRegister: closing the window: exit code" "0" "$?"
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
