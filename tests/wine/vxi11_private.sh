#!/usr/bin/env bash
# Run by vxi11_tests.sh inside a network and mount namespace of its own (unshare -n -m), in
# the folder that holds karven.exe, with the Wine prefix of the Wine tests: loopback up, no
# portmapper, a wineserver and a display of this namespace. Prints ok/FAIL lines.
#   vxi11_private.sh WINE_TESTS_DIR
set -u
HERE=$1
PORTMAP="/usr/bin/python3 $HERE/../vxi11/portmap_client.py"
say() { if [ "$2" == "$3" ]; then echo "ok   private network: $1"; else echo "FAIL private network: $1: expected '$2', got '$3'"; fi; }
ip link set lo up
source "$HERE/namespace_display.sh"
private_display
say "a display of this namespace's own" "0" "$?"
desktop_up wine_driver.exe
say "the desktop of this namespace's wineserver is up" "0" "$?"
say "no portmapper answers" "none" "$($PORTMAP getport)"
wine karven.exe --vxi11 --remote=0 >vxi_private.out 2>vxi_private.err &
pid=$!
for _ in $(seq 600); do grep -q 'serves VXI-11' vxi_private.out 2>/dev/null && break; sleep 0.1; done
say "the VXI-11 line" "KARVEN serves VXI-11 as TCPIP::127.0.0.1::inst0::INSTR" \
  "$(tr -d '\r' <vxi_private.out | grep 'serves VXI-11')"
core=$($PORTMAP getport)
say "karven.exe answers port 111 itself" "yes" \
  "$([ "$core" != none ] && [ "$core" -gt 0 ] && echo yes || echo "no ($core; $(tr -d '\r' <vxi_private.err))")"
# Broadcast discovery asks over UDP: GETPORT of the core channel in one datagram; a datagram
# longer than a call may be gets no answer.
timeout 30 /usr/bin/python3 - "$core" <<'PYEOF'
import socket, struct, sys
def ask(padding):
    call = struct.pack(">10I", 0x4B56, 0, 2, 100000, 2, 3, 0, 0, 0, 0)
    call += struct.pack(">4I", 0x0607AF, 1, 6, 0) + bytes(padding)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(2)
        s.sendto(call, ("127.0.0.1", 111))
        try:
            reply = s.recv(2048)
        except socket.timeout:
            return None
    return struct.unpack(">7I", reply[:28]) if len(reply) >= 28 else reply
got = ask(0)
ok = got is not None and got[0] == 0x4B56 and got[5] == 0 and str(got[6]) == sys.argv[1]
print(("ok   " if ok else "FAIL ") + "private network: GETPORT over UDP answers the core channel " + repr(got))
got = ask(1100)
print(("ok   " if got is None else "FAIL ") + "private network: an oversized datagram gets no answer " + repr(got))
PYEOF
timeout 30 /usr/bin/python3 - <<'PYEOF'
import subprocess, pyvisa
inst = pyvisa.ResourceManager("@py").open_resource("TCPIP0::127.0.0.1::inst0::INSTR")
inst.read_termination = inst.write_termination = "\n"
inst.timeout = 5000
idn = inst.query("*IDN?")
print(("ok   " if idn == "KARVEN,PCI-DIO24D/H,0xE000,1.1.0" else "FAIL ") +
      "private network: pyvisa *IDN? through karven.exe's own port 111 " + idn)
inst.close()
done = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "-t", "5", "*IDN?"],
                      capture_output=True, text=True, timeout=20)
print(("ok   " if done.stdout.strip().startswith("KARVEN,") else "FAIL ") +
      "private network: lxi scpi *IDN? " + repr(done.stdout + done.stderr))
PYEOF
wine wine_driver.exe close >/dev/null 2>&1
wait "$pid"
say "closing the window: exit code" "0" "$?"
say "port 111 is free after the end" "none" "$($PORTMAP getport)"
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
rm -f vxi_private.out vxi_private.err
