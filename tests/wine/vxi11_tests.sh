# VXI-11 of karven.exe under Wine, sourced by wine_tests.sh after the remote tests: it uses that
# script's prefix, folder, helpers and counts.
#
# karven.exe --vxi11 registering with the machine's portmapper (rpcbind, started here when none
# runs and stopped again), pyvisa and lxi-tools through it, the registration gone once the
# window is closed; then, in a network namespace of its own with no portmapper and a wineserver
# of its own there, karven.exe answering port 111 itself.

PORTMAP="/usr/bin/python3 $HERE/../vxi11/portmap_client.py"
VXI11_LINE='KARVEN serves VXI-11 as TCPIP::127.0.0.1::inst0::INSTR'

# Reads ok/FAIL lines of a client into the counts.
count_lines() {
  local line
  while read -r line; do
    case "$line" in ok*) pass "${line#ok   }" ;; FAIL*) fail "${line#FAIL }" ;; *) echo "     $line" ;; esac
  done
}

# The clients' checks against karven.exe's VXI-11, as ok/FAIL lines: prefix, IDN expected.
vxi11_clients() {
  timeout 60 /usr/bin/python3 - "$1" <<'PYEOF'
import subprocess, sys, pyvisa
prefix = sys.argv[1]
def say(ok, name, detail=""):
    print(("ok   " if ok else "FAIL ") + prefix + ": " + name + ("" if ok else " " + detail))
inst = pyvisa.ResourceManager("@py").open_resource("TCPIP0::127.0.0.1::inst0::INSTR")
inst.read_termination = inst.write_termination = "\n"
inst.timeout = 5000
idn = inst.query("*IDN?")
say(idn == "KARVEN,PCI-DIO24D/H,0xE000,1.1.0", "pyvisa *IDN? over VXI-11", idn)
inst.write("CHAN 0,(@13)")
say(inst.query("CHAN? (@13)") == "0", "pyvisa: a channel set and queried")
inst.write("CHAN 7,(@13)")
stb = inst.read_stb()
say(stb & 4 == 4, "read_stb after an error: bit 2", str(stb))
inst.write("SYST:ERR?")
say(inst.read_stb() & 16 == 16, "read_stb with an answer unread: MAV")
inst.clear()
say(inst.query("CHAN 1,(@13);CHAN? (@13)") == "1", "clear() drops the unread answer")
inst.close()
done = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "-t", "5", "*IDN?"],
                      capture_output=True, text=True, timeout=20)
say(done.stdout.strip() == "KARVEN,PCI-DIO24D/H,0xE000,1.1.0", "lxi scpi *IDN?",
    f"({done.returncode}: {done.stdout!r} {done.stderr!r})")
PYEOF
}

# Waits up to $2 seconds for the VXI-11 line in file $1.
wait_vxi11_line() {
  local until=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$until" ]; do
    grep -q 'serves VXI-11' "$1" 2>/dev/null && break
    sleep 0.1
  done
  tr -d '\r' <"$1" | grep 'serves VXI-11'
}

echo "== karven.exe --vxi11 with the machine's portmapper"
RPCBIND_PID=""
if [ "$($PORTMAP getport)" = none ] && [ "$(id -u)" -eq 0 ] && command -v rpcbind >/dev/null; then
  rpcbind -f &
  RPCBIND_PID=$!
  for _ in $(seq 100); do [ "$($PORTMAP getport)" != none ] && break; sleep 0.1; done
fi
if [ "$($PORTMAP getport)" = none ]; then
  fail "vxi11: a portmapper runs (rpcbind could not be started)"
else
  printf 'base=%s;log=ports.log\n' "$BASE" >ACCES32.cfg
  rm -f "$LOG"
  wine karven.exe --vxi11 --remote=0 >"$WORK/vxi.out" 2>"$WORK/vxi.err" &
  KARVEN_PID=$!
  check "vxi11: the VXI-11 line" "$VXI11_LINE" "$(wait_vxi11_line "$WORK/vxi.out" 60)"
  core=$($PORTMAP getport)
  check "vxi11: registered with the host's portmapper" "yes" \
    "$([ "$core" != none ] && [ "$core" -gt 0 ] && echo yes || echo "no ($core)")"
  count_lines < <(vxi11_clients "vxi11" 2>&1)
  stop_karven "vxi11"
  check "vxi11: the registration is gone once the window is closed" "0" "$($PORTMAP getport)"
fi
if [ -n "$RPCBIND_PID" ]; then
  kill "$RPCBIND_PID"
  wait "$RPCBIND_PID" 2>/dev/null
fi

echo "== karven.exe --vxi11 in a private network without a portmapper"
if ! unshare -n true 2>/dev/null || ! command -v ip >/dev/null; then
  echo "     skipped: no network namespace can be made here"
else
  # Wine's sockets are the wineserver's: the one of the whole run is stopped, and a fresh one
  # starts inside the namespace and is stopped there.
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  printf 'base=%s;log=ports.log\n' "$BASE" >ACCES32.cfg
  rm -f "$LOG"
  count_lines < <(timeout 240 unshare -n -m bash "$HERE/vxi11_private.sh" "$HERE" 2>&1)
  wineserver -p  # the rest of the run keeps its server up again
  source "$HERE/namespace_display.sh"
  desktop_up "$RUN/wine_driver.exe" || fail "the desktop of the run's wineserver came back up"
fi
