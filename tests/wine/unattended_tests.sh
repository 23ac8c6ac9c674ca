# karven.exe on a bench nobody sits at, sourced by wine_tests.sh after the remote tests: it uses
# their prefix, folder, board registry data, setups file and helpers. A box of the start (no
# board, a damaged setups file, --recall of a setup never saved) is up while the raw port
# already answers, within 5 s of the start; --no-window shows no window and waits for no box,
# says the start-up's failure on standard error, and a raw line and a page click reach the
# board.

# box_while_served NAME TEXT ARGS...: karven.exe --remote=0 ARGS; its raw port answers *IDN?
# within 5 s of the start while the box of the start reads TEXT; OK closes it, the window
# follows; then the program is closed.
box_while_served() {
  local name=$1 text=$2 started box answer elapsed
  shift 2
  started=$(date +%s%N)
  remote_karven "$WORK/box.out" "$WORK/box.err" --remote=0 "$@"
  KARVEN_PID=$REMOTE_PID
  REMOTE_PORT=$(listening_port "$WORK/box.out")
  box=$(driver errorbox)
  answer=$(scpi '*IDN?' 2>/dev/null | tr -d '\r')
  elapsed=$((($(date +%s%N) - started) / 1000000))
  check "$name: the box of the start says why" "yes" \
    "$(grep -qF -- "$text" <<<"$(field text "$box")" && echo yes || echo "no: $(field text "$box")")"
  check "$name: *IDN? answered while the box is up" "KARVEN,PCI-DIO24D/H" "$(cut -d, -f1-2 <<<"$answer")"
  check "$name: listening and answered within 5 s of the start" "yes" \
    "$([ "$elapsed" -lt 5000 ] && echo yes || echo "no ($elapsed ms)")"
  check "$name: the box is still up after the answer" "$(field text "$box")" "$(field text "$(driver errorbox)")"
  driver ok >/dev/null || fail "$name: OK pressed"
  check "$name: the window follows the box" "0" "$(driver form >/dev/null; echo $?)"
  stop_karven "$name"
}

echo "== boxes of the start while every server serves"
registry
printf 'base=%s;log=ports.log\n' "$BASE" >ACCES32.cfg
rm -f "$LOG"
box_while_served "no board" "PCI-DIO24D/H not found."
check "no board: no port access" "0" "$(log_count)"
registry NumDevices REG_DWORD 1 PCICommonConfig REG_BINARY "$BOARD"
mkdir -p "$SETUPS_DIR"
rm -f "$SETUPS_DIR"/0xE000.setups*
printf 'KARVEN setups 1\nlabel 3 "torn by ha' >"$SETUPS"
box_while_served "a damaged setups file" "0xE000.setups does not read"
rm -f "$SETUPS_DIR"/0xE000.setups*
box_while_served "--recall=4 of a setup never saved" "setup 4 was not recalled" --recall=4

echo "== karven.exe --no-window"
# no_window NAME ARGS...: karven.exe --no-window --remote=0 --web=0 ARGS; sets REMOTE_PORT and
# WEB_PORT.
no_window() {
  local name=$1
  shift
  remote_karven "$WORK/nw.out" "$WORK/nw.err" --no-window --remote=0 --web=0 "$@"
  KARVEN_PID=$REMOTE_PID
  REMOTE_PORT=$(listening_port "$WORK/nw.out")
  WEB_PORT=""
  for _ in $(seq 200); do
    WEB_PORT=$(tr -d '\r' <"$WORK/nw.out" |
      sed -n 's|^KARVEN serves its front panel on http://127\.0\.0\.1:\([0-9]*\)/$|\1|p')
    [ -n "$WEB_PORT" ] && break
    sleep 0.05
  done
  check "$name: serves raw lines and the page" "yes" \
    "$([ -n "$REMOTE_PORT" ] && [ -n "$WEB_PORT" ] && echo yes || echo "no: $(cat "$WORK/nw.out" "$WORK/nw.err")")"
  check "$name: the window is made and never shown" "form=hidden,normal" "$(driver state | grep '^form=')"
}
end_no_window() {
  kill "$KARVEN_PID" 2>/dev/null
  wait "$KARVEN_PID" 2>/dev/null
  KARVEN_PID=""
}
click() {  # click CHANNEL: the page's request for a click on an indicator; prints its status
  "$PY" - "$WEB_PORT" "$1" <<'PYTHON'
import http.client, json, sys
connection = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=5)
connection.request("POST", "/action", json.dumps({"action": "channel", "channel": int(sys.argv[2])}),
                   {"Content-Type": "application/json"})
print(connection.getresponse().status)
PYTHON
}

registry
rm -f "$LOG"
no_window "--no-window, no board"
check "--no-window, no board: the start-up's text on standard error" \
  "karven.exe: PCI-DIO24D/H not found." "$(tr -d '\r' <"$WORK/nw.err" | head -1)"
check "--no-window, no board: no box" "none" \
  "$(timeout 5 wine wine_driver.exe ok >/dev/null 2>&1 && echo box || echo none)"
check "--no-window, no board: *IDN? answered" "KARVEN,PCI-DIO24D/H" "$(scpi '*IDN?' | tr -d '\r' | cut -d, -f1-2)"
check "--no-window, no board: no port access" "0" "$(log_count)"
end_no_window

registry NumDevices REG_DWORD 1 PCICommonConfig REG_BINARY "$BOARD"
rm -f "$LOG"
no_window "--no-window"
wait_log "$(startup_sequence | wc -l)"
check "--no-window: start-up as with the window" "$(startup_sequence | md5sum)" "$(md5sum <"$LOG")"
before=$(log_count)
scpi_quiet "CHAN 0,(@8)" "*OPC?"
check "--no-window: a raw line reaches the board" "$(bank_write 1 0xFE)" "$(tail -n +$((before + 1)) "$LOG")"
before=$(log_count)
check "--no-window: a page click answers 200" "200" "$(click 9)"
wait_log $((before + 1))
check "--no-window: the click reaches the board" "$(bank_write 1 0xFC)" "$(tail -n +$((before + 1)) "$LOG")"
check "--no-window: nothing on standard error" "0" "$(wc -c <"$WORK/nw.err" | tr -d ' ')"
end_no_window
