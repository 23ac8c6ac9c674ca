# Remote control of karven.exe under Wine, sourced by wine_tests.sh after its own tests: it
# uses that script's prefix, folder, board registry data, helpers and counts.
#
# The command line with and without redirected output; the Win32 listener alone (an echo
# probe); karven.exe --remote=0 driven by pyvisa from the Linux side over loopback, checked
# against the simulated ACCES32.dll's access log and the screen; a second program on the same
# board; a flooding client beside a real click; hostile clients; the program's top-level
# windows.

PY=/usr/bin/python3
CLIENT="$HERE/remote_client.py"

# remote_karven OUT ERR ARGS...: karven.exe with its output in files; sets REMOTE_PID.
remote_karven() {
  local out=$1 err=$2
  shift 2
  # Emptied before the program starts: the line of a program before it must not be read.
  : >"$out"
  : >"$err"
  wine karven.exe "$@" >"$out" 2>"$err" &
  REMOTE_PID=$!
}
# Waits for the "listens" line in file OUT and prints the port.
listening_port() {
  local i
  for i in $(seq 200); do
    grep -q 'listens for SCPI commands on' "$1" 2>/dev/null && break
    sleep 0.05
  done
  tr -d '\r' <"$1" | sed -n 's/^KARVEN listens for SCPI commands on 127\.0\.0\.1:\([0-9]*\)$/\1/p'
}
banks_with() {  # the bank writes of banks 0 to 23, every one with data byte $1
  local bank
  for bank in $(seq 0 23); do bank_write "$bank" "$1"; done
}
scpi() { "$PY" "$CLIENT" send "$REMOTE_PORT" "$@"; }
scpi_quiet() { scpi "$@" >/dev/null; }

# --- The command line --------------------------------------------------------------------------

echo "== command line, output redirected"
printf 'base=%s;log=ports.log\n' "$BASE" >ACCES32.cfg
rm -f "$LOG"
wine karven.exe --help >"$WORK/out" 2>"$WORK/err"
check "--help: exit code" "0" "$?"
check "--help: usage on standard output" "Usage: karven.exe [--remote[=PORT|=HOST:PORT]] [--help] [--version]" \
  "$(head -1 "$WORK/out" | tr -d '\r')"
check "--help: names the remote commands" "yes" "$(grep -q 'CHANnel\[:LEVel\]' "$WORK/out" && echo yes || echo no)"
check "--help: nothing on standard error" "0" "$(wc -c <"$WORK/err" | tr -d ' ')"
wine karven.exe --version >"$WORK/out" 2>"$WORK/err"
check "--version: exit code" "0" "$?"
check "--version: the version" "KARVEN 1.1.0" "$(tr -d '\r' <"$WORK/out")"
for bad in --bogus --remote=1.2.3:5025 --remote=70000 --remote=[::1] --vxi11=1.2.3 --vxi11=[::1]:111; do
  wine karven.exe "$bad" >"$WORK/out" 2>"$WORK/err"
  check "$bad: exit code 2" "2" "$?"
  first=$(head -1 "$WORK/err" | tr -d '\r')
  check "$bad: a one-line error naming it" "yes" \
    "$([[ "$first" == "karven.exe: "*"'"*"'"* ]] && echo yes || echo "no ($first)")"
  check "$bad: the usage follows on standard error" "yes" \
    "$(grep -q '^Usage: karven.exe' "$WORK/err" && echo yes || echo no)"
  check "$bad: nothing on standard output" "0" "$(wc -c <"$WORK/out" | tr -d ' ')"
done
check "option errors: no port access" "0" "$(log_count)"

echo "== command line, no output to write to: message boxes"
# start hands the program no standard handles, as the desktop does when it starts a program.
start_boxed() {
  (wine start /wait karven.exe "$@" >/dev/null 2>&1; echo $? >"$WORK/boxed.rc") &
  BOXED_PID=$!
}
start_boxed --help
box=$(driver errorbox)
check "--help: box title" "KARVEN" "$(field title "$box")"
check "--help: box shows the usage" "Usage: karven.exe [--remote[=PORT|=HOST:PORT]] [--help] [--version]" \
  "$(field text "$box" | head -1)"
driver ok >/dev/null
wait "$BOXED_PID"
check "--help in a box: exit code" "0" "$(cat "$WORK/boxed.rc")"
start_boxed --bogus
box=$(driver errorbox)
check "--bogus: box title" "KARVEN" "$(field title "$box")"
check "--bogus: box names the option" "karven.exe: unknown option '--bogus'" "$(field text "$box" | head -1)"
driver ok >/dev/null
wait "$BOXED_PID"
check "--bogus in a box: exit code 2" "2" "$(cat "$WORK/boxed.rc")"
check "boxed options: no port access" "0" "$(log_count)"

# --- The listener alone --------------------------------------------------------------------------

echo "== the Win32 listener: an echo probe"
wine listener_probe.exe 127.0.0.1 0 >"$WORK/probe.out" 2>&1 &
PROBE_PID=$!
for _ in $(seq 200); do grep -q '^listening' "$WORK/probe.out" && break; sleep 0.05; done
PROBE_PORT=$(tr -d '\r' <"$WORK/probe.out" | sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p')
check "probe: listens on 127.0.0.1 with a port the system chose" "yes" \
  "$([ -n "$PROBE_PORT" ] && [ "$PROBE_PORT" -gt 0 ] && echo yes || echo "no ($(cat "$WORK/probe.out"))")"
while read -r line; do
  case "$line" in ok*) pass "probe: ${line#ok   }" ;; FAIL*) fail "probe: ${line#FAIL }" ;; *) echo "     $line" ;; esac
done < <(timeout 120 "$PY" - "$PROBE_PORT" <<'EOF'
import os, socket, struct, sys, threading, time
port = int(sys.argv[1])
def say(ok, name, detail=""):
    print(("ok   " if ok else "FAIL ") + name)
    if not ok and detail: print(detail)
def connect():
    return socket.create_connection(("127.0.0.1", port), timeout=10)
def read_all(s, n):
    got = bytearray()
    while len(got) < n:
        b = s.recv(1 << 16)
        if not b: break
        got.extend(b)
    return bytes(got)
# 4 MiB sent before anything is read back: the probe's send queue fills, its reading pauses,
# and a posted task resumes it as the system takes the queue.
s = connect()
data = os.urandom(4 << 20)
writer = threading.Thread(target=s.sendall, args=(data,))
start = time.monotonic()
writer.start()
time.sleep(1.0)
got = read_all(s, len(data))
writer.join(10)
say(got == data, "4 MiB sent before reading come back whole and in order",
    f"{len(got)} bytes back")
print(f"     4 MiB echo: {time.monotonic() - start:.2f} s")
# A peer that sends and closes its side still gets everything back before the close.
s.shutdown(socket.SHUT_WR)
say(s.recv(1) == b"", "after the peer's close the probe closes too")
s.close()
h = connect(); h.sendall(b"x" * 100000); h.shutdown(socket.SHUT_WR)
say(read_all(h, 100001) == b"x" * 100000, "bytes sent just before a close are all delivered")
h.close()
# A reset mid-stream costs only that connection.
r = connect(); r.sendall(b"half a line")
r.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0)); r.close()
# A reset before a byte was sent: there is nothing to read, only the close to find.
q = connect()
q.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0)); q.close()
# Twenty clients at once, each served its own bytes.
clients = [connect() for _ in range(20)]
for i, c in enumerate(clients): c.sendall(f"client {i}\n".encode())
answers = [read_all(c, len(f"client {i}\n")) for i, c in enumerate(clients)]
say(all(a == f"client {i}\n".encode() for i, a in enumerate(answers)),
    "twenty clients at once each get their own bytes back")
for c in clients: c.close()
time.sleep(0.5)
s = connect(); s.sendall(b"still here\n")
say(read_all(s, 11) == b"still here\n", "after a reset and twenty closes the probe still serves")
s.close()
EOF
)
for _ in $(seq 100); do [ "$(grep -c '^closed' "$WORK/probe.out")" -ge 25 ] && break; sleep 0.05; done
check "probe: every connection's close reported" "25" "$(grep -c '^closed' "$WORK/probe.out")"
check "probe: each connection's close reported once" \
  "$(tr -d '\r' <"$WORK/probe.out" | sed -n 's/^connected //p' | sort -n | tr '\n' ' ')" \
  "$(tr -d '\r' <"$WORK/probe.out" | sed -n 's/^closed //p' | sort -n | tr '\n' ' ')"
wine listener_probe.exe 127.0.0.1 "$PROBE_PORT" >"$WORK/probe2.out" 2>&1
check "probe: a port in use is named with the reason" "Port $PROBE_PORT on 127.0.0.1 is in use" \
  "$(tr -d '\r' <"$WORK/probe2.out")"
wine listener_probe.exe 192.0.2.1 0 >"$WORK/probe2.out" 2>&1
check "probe: an address of no interface" \
  "Port 0 on 192.0.2.1 cannot be taken: 192.0.2.1 is not an address of this machine" \
  "$(tr -d '\r' <"$WORK/probe2.out")"
driver close "listener probe" >/dev/null
wait "$PROBE_PID"
wine listener_probe.exe ::1 0 >"$WORK/probe6.out" 2>&1 &
PROBE_PID=$!
for _ in $(seq 200); do grep -q '^listening' "$WORK/probe6.out" && break; sleep 0.05; done
PROBE6=$(tr -d '\r' <"$WORK/probe6.out" | sed -n 's/^listening //p')
check "probe: IPv6 loopback, the address in brackets" "yes" \
  "$([[ "$PROBE6" =~ ^\[::1\]:[1-9][0-9]*$ ]] && echo yes || echo "no ($PROBE6)")"
echo6=$("$PY" -c '
import socket, sys
s = socket.create_connection(("::1", int(sys.argv[1])), timeout=5)
s.sendall(b"six\n"); print(s.recv(10).decode().strip())' "${PROBE6##*:}" 2>&1)
check "probe: IPv6 loopback echoes" "six" "$echo6"
driver close "listener probe" >/dev/null
wait "$PROBE_PID"
wine listener_probe.exe timers >"$WORK/timers.out" 2>&1
check "probe: timed tasks run in the order they fall due, none early" "timers 0ab on time" \
  "$(tr -d '\r' <"$WORK/timers.out")"
# The precise timers of a scan's steps, with the high-resolution waitable timer and as on a
# Windows without one: the system's timer period set to 1 ms while one waits, given back after.
for mode in high fallback; do
  wine listener_probe.exe precise $([ $mode = fallback ] && echo fallback) 2>&1 | tr -d '\r' \
    >"$WORK/precise.out"
  sed -n 's/^\([0-9]* ms: \)/     precise timers ('"$mode"'): \1/p' "$WORK/precise.out"
  if [ $mode = fallback ]; then
    check "precise timers without high resolution: a plain timer, the period at 1 ms meanwhile" \
      "precise: plain waitable timer, timer period 1 ms while waiting" "$(head -1 "$WORK/precise.out")"
  fi
  check "precise timers ($mode): none ran early" "none early" "$(sed -n 4p "$WORK/precise.out")"
  check "precise timers ($mode): the timer period given back once none waits" \
    "timer period given back once none waits" "$(sed -n 5p "$WORK/precise.out")"
  for wait in 10 1; do
    median=$(sed -n "s/^$wait ms: [0-9]* waits, late median \([0-9.]*\),.*/\1/p" "$WORK/precise.out")
    check "precise timers ($mode): $wait ms waits late by at most 2 ms at the median" "yes" \
      "$("$PY" -c "import sys; print('yes' if sys.argv[1] and float(sys.argv[1]) <= 2 else 'no (' + sys.argv[1] + ')')" "$median")"
  done
done

# --- karven.exe --remote ----------------------------------------------------------------------------

echo "== karven.exe --remote=0"
printf 'base=%s;log=ports.log\n' "$BASE" >ACCES32.cfg
rm -f "$LOG"
remote_karven "$WORK/remote.out" "$WORK/remote.err" --remote=0
KARVEN_PID=$REMOTE_PID
REMOTE_PORT=$(listening_port "$WORK/remote.out")
check "remote: the listens line with the port the system chose" "yes" \
  "$([ -n "$REMOTE_PORT" ] && echo yes || echo "no: $(cat "$WORK/remote.out" "$WORK/remote.err")")"
form=$(driver form C=01110000)
IFS=, read -r ox oy <<<"$(field origin "$form")"
check "remote: start-up as without the option" "$(startup_sequence | md5sum)" "$(md5sum <"$LOG")"

windows=$(driver windows)
check "windows: the application window KARVEN, shown without area, owned by nobody" \
  "top=KarvenApplication:KARVEN|shown|0x0|owner=none|plain" "$(grep '^top=KarvenApplication' <<<"$windows")"
check "windows: the form keeps its caption and is owned by the application window" \
  "top=KarvenForm:C=01110000|shown|$(field outer "$form" | cut -d, -f3)x$(field outer "$form" | cut -d, -f4)|owner=KarvenApplication:KARVEN|plain" \
  "$(grep '^top=KarvenForm' <<<"$windows")"
check "windows: the sockets' message-only window" "message=KarvenMessages:" \
  "$(grep KarvenMessages <<<"$windows")"
check "windows: no other shown top-level window" "2" "$(grep '^top=' <<<"$windows" | grep -c '|shown|')"
echo "$windows" | sed 's/^/     /'

# The form's minimise button hides the form and minimises the application window, whose task
# bar button gives the form back; the program serves its clients meanwhile.
state=$(driver minimise)
check "minimise: the form is hidden" "hidden,normal" "$(field form "$state")"
check "minimise: the application window is minimised onto the task bar" "shown,minimised" \
  "$(field application "$state")"
act "minimise: remote lines still reach the board" "$(bank_write 1 0xDF)" scpi "CHAN 0,(@13)"
state=$(driver restore)
check "restore: the form is shown again" "shown,normal" "$(field form "$state")"
check "restore: the application window is no longer minimised" "shown,normal" \
  "$(field application "$state")"
check "restore: the form is the foreground window" "KarvenForm:C=01110000" "$(field foreground "$state")"
form=$(driver form C=01110000)
check "restore: the form where it was" "$ox,$oy" "$(field origin "$form")"
check "restore: the focus in the command box" "edit" "$(field focus "$form")"
shoot
check_picture "restore: channel 13 shows the ring on the screen" 13 RING
act "restore: the operator's click reaches the board" "$(bank_write 1 0xFF)" click_at $(indicator 13)

while read -r line; do
  case "$line" in ok*) pass "${line#ok   }" ;; FAIL*) fail "${line#FAIL }" ;; *) echo "$line" ;; esac
done < <(timeout 180 "$PY" "$CLIENT" table "$REMOTE_PORT" 0xE000 2>&1)
while read -r line; do
  case "$line" in ok*) pass "${line#ok   }" ;; FAIL*) fail "${line#FAIL }" ;; *) echo "$line" ;; esac
done < <(timeout 60 "$PY" "$CLIENT" limit "$REMOTE_PORT" 2>&1)
while read -r line; do
  case "$line" in ok*) pass "${line#ok   }" ;; FAIL*) fail "${line#FAIL }" ;; *) echo "$line" ;; esac
done < <(timeout 60 "$PY" "$CLIENT" status "$REMOTE_PORT" 2>&1)

act "remote: BANK #HAA,(@0:23) is exactly 24 bank writes" "$(banks_with 0xAA)" scpi "BANK #HAA,(@0:23)"
act "remote: CHAN 0,(@0:191) is 24 bank writes" "$(banks_with 0x00)" scpi "CHAN 0,(@0:191)"
act "remote: *RST writes banks 0 to 23 and the clock lines as start-up" \
  "$(banks_with 0xFF; echo "W $(port 0x13) 0xB2"; echo "W $(port 0x17) 0xB2"; echo "W $(port 0x1B) 0xB2")" \
  scpi "*RST"
act "remote: *TST? latches every bank again with the byte it holds" "$(banks_with 0xFF)" \
  scpi_quiet "*TST?"
act "remote: a query reads no port" "" scpi_quiet "CHAN? (@0:191)" "BANK? (@0:23)" "CLOC? (@0:2)"
act "remote: a refused line writes nothing" "" scpi "CHAN 0,(@13,192)"
act "remote: CLOC LOW,(@0) writes clock line 0 low" "W $(port 0x13) 0xB0" scpi "CLOC LOW,(@0)"
act "remote: CHAN 0,(@13) writes bank 1 with 0xDF" "$(bank_write 1 0xDF)" scpi "CHAN 0,(@13)"
shoot
check_picture "remote: channel 13 shows the ring on the screen" 13 RING
check_picture "remote: channel 12 still shows the plus" 12 PLUS
form=$(driver form)
check "remote: the focus stays in the command box" "edit" "$(field focus "$form")"
check "remote: the caption does not change" "C=01110000" "$(field caption "$form")"
act "remote: the operator's click after remote lines" "$(bank_write 1 0xFF)" click_at $(indicator 13)
check "remote: the window's level answers the next query" "1" "$(scpi "CHAN? (@13)")"
act "remote: CLOC HIGH,(@0)" "W $(port 0x13) 0xB2" scpi "CLOC HIGH,(@0)"

echo "== a flooding client and a real click"
# The flood's lines wait in the program by the ten thousand; each click must still reach the
# board at once, while the flood's answers keep coming.
# The flood goes on until the clicks are done (at most 60 s), so a slow machine's clicks still
# meet it.
rm -f "$WORK/flood.stop"
"$PY" "$CLIENT" flood "$REMOTE_PORT" 60 "$WORK/flood.stop" >"$WORK/flood.out" 2>&1 &
FLOOD_PID=$!
sleep 1.5
served_ms=0
for click in "1 0xDF RING" "2 0xFF PLUS" "3 0xDF RING"; do
  read -r n data picture <<<"$click"
  expected=$(bank_write 1 "$data")
  before=$(log_count)
  want=$((before + $(grep -c . <<<"$expected")))
  started=$(date +%s%N)
  click_at $(indicator 13)
  # Waits up to 5 s, so that a late write is measured rather than missed.
  while [ "$(log_count)" -lt "$want" ] && [ $(($(date +%s%N) - started)) -lt 5000000000 ]; do
    sleep 0.005
  done
  served=$(date +%s%N)
  took=$(( (served - started) / 1000000 ))
  served_ms=$((served / 1000000))
  check "flood, click $n: its bank write reaches the log" "$expected" "$(tail -n +$((before + 1)) "$LOG")"
  check "flood, click $n: within 1 s of the click (took ${took} ms)" "yes" "$([ "$took" -lt 1000 ] && echo yes || echo no)"
  shoot
  check_picture "flood, click $n: channel 13 shows the ${picture,,} on the screen" 13 "$picture"
  sleep 0.3  # the next click is no double click
done
sleep 0.5  # the flood's answers go on after the last click
touch "$WORK/flood.stop"
wait "$FLOOD_PID"
flood_rc=$?
flood=$(cat "$WORK/flood.out")
check "flood: the flooding client was served ($flood)" "0" "$flood_rc"
last_ms=$(sed -n 's/.*last_ms=\([0-9]*\).*/\1/p' <<<"$flood")
check "flood: its answers still came after the last click was served" "yes" \
  "$([ "${last_ms:-0}" -gt "$served_ms" ] && echo yes || echo "no (last answer ${last_ms:-none}, click served $served_ms)")"
check "flood: the program still answers" "0" "$(scpi "CHAN? (@13)")"

echo "== a stream of remote lines, a real click, and the screen afterwards"
# The stream's lines change channels of every bank but bank 1; the click changes channel 13, so
# the only bank writes with bank 1's select code on port C are the click's. The window paints
# once a frame during the stream: afterwards it must show what the board holds.
# The simulated board's log holds the stream to a few thousand lines a second: 20,000 lines last
# several seconds, and the click comes 1.5 s in.
"$PY" "$CLIENT" stream "$REMOTE_PORT" 20000 22 >"$WORK/stream.out" 2>&1 &
STREAM_PID=$!
sleep 1.5
strobe=$(bank_write 1 0x00 | sed -n 5p)
level=$(scpi "CHAN? (@13)")
before=$(grep -c -x "$strobe" "$LOG")
started=$(date +%s%N)
click_at $(indicator 13)
while [ "$(grep -c -x "$strobe" "$LOG")" -le "$before" ] &&
  [ $(($(date +%s%N) - started)) -lt 5000000000 ]; do
  sleep 0.005
done
took=$(( ($(date +%s%N) - started) / 1000000 ))
check "stream, a click: its bank write within 1 s (took ${took} ms)" "yes" \
  "$([ "$took" -lt 1000 ] && echo yes || echo no)"
check "stream, a click: served while the stream still went on" "yes" \
  "$(kill -0 "$STREAM_PID" 2>/dev/null && echo yes || echo no)"
wait "$STREAM_PID"
stream_rc=$?
stream=$(cat "$WORK/stream.out")
check "stream: the client's *OPC? answered ($stream)" "0" "$stream_rc"
check "stream: the click changed channel 13" "$((1 - level))" "$(scpi "CHAN? (@13)")"
shoot
pictures=(RING PLUS)
check_picture "stream: channel 13 shows the click's level" 13 "${pictures[$((1 - level))]}"
for pair in $(sed -n 's/.* last=//p' <<<"$stream"); do
  IFS=: read -r channel value <<<"$pair"
  check "stream: channel $channel left at $value" "$value" "$(scpi "CHAN? (@$channel)")"
  check_picture "stream: channel $channel shows it on the screen" "$channel" "${pictures[$value]}"
done

echo "== hostile clients"
# The suite of tests/remote_qt against karven.exe, with the same bounds: empty-line floods,
# resets while answers go out, half-closed clients, a line of large answers, connect-send-close
# cycles, common commands without '*', two query lines in one packet, and a shortage of
# descriptors, made by lowering the open-file limit of the Wine server, which holds the sockets
# and takes the connections. Its queries read no port.
while read -r line; do
  case "$line" in ok*) pass "${line#ok   }" ;; FAIL*) fail "${line#FAIL }" ;; *) echo "$line" ;; esac
done < <(timeout 300 "$PY" "$HERE/../remote_qt/hostile_test.py" --port "$REMOTE_PORT" \
  --pid "$KARVEN_PID" 2>&1)

echo "== a second karven.exe on the same board"
before=$(log_count)
remote_karven "$WORK/second.out" "$WORK/second.err" --remote=0
SECOND_PID=$REMOTE_PID
check_error_box "second program" "KARVEN is already running on this board (0xE000)." none
SECOND_PORT=$(listening_port "$WORK/second.out")
form=$(driver form KARVEN)
check "second program: its window as after a failed start-up" "512,256:hidden" \
  "$(field client "$form"):$(field edit "$form")"
check "second program: remote setting commands refused, hardware missing" "-241" \
  "$(REMOTE_PORT=$SECOND_PORT scpi "CHAN 0,(@13)" "SYST:ERR?" | cut -d, -f1)"
check "second program: its IDN names the board" "KARVEN,PCI-DIO24D/H,0xE000,1.1.0" \
  "$(REMOTE_PORT=$SECOND_PORT scpi "*IDN?")"
driver close KARVEN >/dev/null
wait "$SECOND_PID"
check "second program: no port access at all" "$before" "$(log_count)"

echo "== the port taken by the first program"
remote_karven "$WORK/third.out" "$WORK/third.err" --remote=127.0.0.1:"$REMOTE_PORT"
THIRD_PID=$REMOTE_PID
check_error_box "port in use: first the board" "KARVEN is already running on this board (0xE000)." none
check_error_box "port in use" "Port $REMOTE_PORT on 127.0.0.1 is in use." none
check "port in use: the reason on standard error too" "karven.exe: Port $REMOTE_PORT on 127.0.0.1 is in use." \
  "$(tr -d '\r' <"$WORK/third.err")"
check "port in use: no listens line" "0" "$(wc -c <"$WORK/third.out" | tr -d ' ')"
driver close KARVEN >/dev/null
wait "$THIRD_PID"
check "port in use: no port access" "$before" "$(log_count)"

stop_karven "remote"

# --- Saved setups and labels --------------------------------------------------------------------

echo "== saved setups and labels"
# The file of the board at 0xE000 in the prefix's %APPDATA%\KARVEN\.
appdata=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
SETUPS_DIR=$(winepath -u "$appdata\\KARVEN" 2>/dev/null)
SETUPS="$SETUPS_DIR/0xE000.setups"
check "setups: %APPDATA% names a folder of the prefix" "yes" \
  "$([[ "$SETUPS_DIR" == "$WINEPREFIX"/* ]] && echo yes || echo "no ($appdata: $SETUPS_DIR)")"
printf 'base=%s;log=ports.log\n' "$BASE" >ACCES32.cfg
rm -f "$LOG"
remote_karven "$WORK/setups.out" "$WORK/setups.err" --remote=0
KARVEN_PID=$REMOTE_PID
REMOTE_PORT=$(listening_port "$WORK/setups.out")
check "setups: start-up as without a file" "$(startup_sequence | md5sum)" "$(md5sum <"$LOG")"
check "setups: no file before the first write" "no" "$([ -e "$SETUPS" ] && echo yes || echo no)"
scpi_quiet "BANK 90,(@0:23)" "CLOC 0,(@1)"
learnt=$(scpi "*LRN?")
check "setups: *SAV, a name and a label answered" "1" \
  "$(scpi '*SAV 3;MEM:STAT:NAME 3,"Bench A";CHAN:LAB "DUT power",(@37);*OPC?')"
check "setups: the file under %APPDATA%\\KARVEN\\, its setup the *LRN? line" "yes" \
  "$(grep -q -x -F "setup 3 \"Bench A\" $learnt" "$SETUPS" 2>/dev/null &&
     grep -q -x -F 'label 37 "DUT power"' "$SETUPS" && echo yes || echo no)"
stop_karven "setups"

rm -f "$LOG"
remote_karven "$WORK/setups.out" "$WORK/setups.err" --remote=0 --recall=3
KARVEN_PID=$REMOTE_PID
REMOTE_PORT=$(listening_port "$WORK/setups.out")
check "setups: after a restart --recall=3 puts the setup back" "$learnt" "$(scpi "*LRN?")"
check "setups: the label and the name are read back" '"DUT power";"Bench A"' \
  "$(scpi "CHAN:LAB? (@37);MEM:STAT:NAME? 3")"
scpi_quiet "*RST"
check "setups: *RCL 3 after *RST" "$learnt" "$(scpi "*RCL 3;*LRN?")"
stop_karven "setups, recalled"

# A kill (SIGKILL of the Wine process) at a random moment during writes, three times: the file
# reads afterwards and holds the last label that was answered.
first=0
for kill in 1 2 3; do
  remote_karven "$WORK/setups.out" "$WORK/setups.err" --remote=0
  KARVEN_PID=$REMOTE_PID
  REMOTE_PORT=$(listening_port "$WORK/setups.out")
  "$PY" "$CLIENT" writes "$REMOTE_PORT" "$first" 100000 >"$WORK/writes.out" 2>&1 &
  WRITES_PID=$!
  # The writes have begun (on a loaded machine the client may take a while to connect), then
  # the kill comes at a random moment among them.
  for _ in $(seq 200); do [ -s "$WORK/writes.out" ] && break; sleep 0.05; done
  sleep "0.$((RANDOM % 8 + 2))"
  kill -KILL "$KARVEN_PID"
  wait "$KARVEN_PID" 2>/dev/null
  wait "$WRITES_PID"
  KARVEN_PID=""
  last=$(tail -1 "$WORK/writes.out")
  answered=$(wc -l <"$WORK/writes.out" | tr -d ' ')
  verdict=$("$PY" - "$SETUPS" "$last" <<'PYTHON'
import re, sys
data = open(sys.argv[1], "rb").read().decode("ascii")
lines = data.split("\n")
ok = data.endswith("\n") and lines[0] == "KARVEN setups 1" and all(
    re.fullmatch(r'(label \d+ "[^"]*"|setup \d "[^"]*" BANK .*)', l) for l in lines[1:-1])
last = int(sys.argv[2])
print("yes" if ok and f'label {last % 192} "w{last}"' in lines else "no")
PYTHON
)
  check "setups: kill $kill after $answered answered writes: the file reads and holds the last" \
    "yes" "$verdict"
  first=$((last + 1))
done

# --- Exclusion groups ---------------------------------------------------------------------------

echo "== exclusion groups"
# Group 1 of channels 3 (bank 0) and 150 (bank 18): *RCL from one to the other, replayed from
# the simulated board's log as the multiplexer latches it (a port C write that raises a column
# line latches port A into the bank its lines select), access by access.
replay_group() {  # replay_group FIRST-LINE: the banks written, then "broken" or "kept"
  "$PY" - "$LOG" "$1" "$BASE" <<'PYTHON'
import sys
log, first, base = sys.argv[1], int(sys.argv[2]), int(sys.argv[3], 16)
banks = [0xFF] * 24
banks[18] = 0xBF  # before the recall: channel 150 at level 0
port_a, written, broken = 0xFF, [], False
for line in open(log).read().splitlines()[first:]:
    kind, port, value = line.split()
    port, value = int(port, 16) - base, int(value, 16)
    if kind != "W":
        continue
    if port == 0:
        port_a = value
    elif port == 2 and value & 0x0F:
        rows = (value >> 4 & 7) ^ 7
        bank = 12 * (value >> 7) + 4 * (rows.bit_length() - 1) + (value & 0x0F).bit_length() - 1
        banks[bank] = port_a
        written.append(bank)
    broken = broken or not (banks[0] >> 3 & 1 or banks[18] >> 6 & 1)
print(",".join(map(str, written)), "broken" if broken else "kept")
PYTHON
}
rm -f "$LOG"
remote_karven "$WORK/groups.out" "$WORK/groups.err" --remote=0
KARVEN_PID=$REMOTE_PID
REMOTE_PORT=$(listening_port "$WORK/groups.out")
scpi_quiet "*RST;CHAN 0,(@150);*SAV 6;*RST;CHAN 0,(@3);*SAV 7;*RCL 6;ROUT:EXCL:DEF 1,(@3,150)"
before=$(log_count)
check "groups: a change that breaks the group is refused" \
  '-221,"Settings conflict;Channels 3 and 150 of exclusion group 1 would be at level 0 together"' \
  "$(scpi "CHAN 0,(@3);SYST:ERR?")"
check "groups: and writes nothing" "$before" "$(log_count)"
check "groups: *RCL across banks is carried out" '0,"No error"' "$(scpi "*RCL 7;SYST:ERR?")"
check "groups: the log shows the raising banks first and no moment with both at 0" \
  "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,0 kept" "$(replay_group "$before")"
check "groups: kept in the setups file" "yes" \
  "$(grep -q -x -F 'exclusion 1 (@3,150)' "$SETUPS" 2>/dev/null && echo yes || echo no)"
scpi_quiet "ROUT:EXCL:DEL:ALL"
stop_karven "groups"
