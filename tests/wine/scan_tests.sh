# Scans of karven.exe under Wine, sourced by wine_tests.sh after the remote tests: it uses that
# script's prefix, folder, board, helpers and counts. The simulated ACCES32.dll logs every
# access with its time; the steps' order, the three trigger sources and the dwells' timing are
# read from that log. The timing figures are printed; a dwell shorter than asked fails, and so
# does a median error beyond 2 ms, which a timer of the window's 15.6 ms ticks would give.

TRACE="$PY $HERE/scan_trace.py"

echo "== scans"
printf 'base=%s;log=ports.log;times=on\n' "$BASE" >ACCES32.cfg
rm -f "$LOG"
remote_karven "$WORK/scan.out" "$WORK/scan.err" --remote=0
KARVEN_PID=$REMOTE_PID
REMOTE_PORT=$(listening_port "$WORK/scan.out")
driver form C=01110000 >/dev/null

# scan_log LINE...: the lines on one connection, which waits for the scan at its *OPC?; the
# log of that scan alone.
scan_log() {
  local before
  before=$(log_count)  # the DLL keeps its log open: the scan's lines are the ones added
  scpi "$@" >"$WORK/scan.answers"
  tail -n +$((before + 1)) "$LOG" >"$WORK/scan.log"
}

scan_log "ROUT:SCAN (@3,12,100);TRIG:COUN 2;INIT;*OPC?"
check "scan: steps in list order, two sweeps" "3 12 100 3 12 100" "$($TRACE order "$WORK/scan.log" "$BASE")"
check "scan: *OPC? answers once the scan has ended" "1" "$(head -1 "$WORK/scan.answers" | tr -d '\r')"
check "scan: every channel back at 1" "255,255,255,255,255,255,255,255,255,255,255,255,255" \
  "$(scpi "BANK? (@0:12)" | tr -d '\r')"

scan_log "ROUT:SCAN (@20,21);TRIG:SOUR BUS;TRIG:COUN 2" "INIT" "STAT:OPER:COND?" "*TRG" \
  "sleep 0.2" "*TRG" "*OPC?"
check "BUS: waits for the trigger (32)" "32" "$(head -1 "$WORK/scan.answers" | tr -d '\r')"
check "BUS: a sweep for each *TRG" "20 21 20 21" "$($TRACE order "$WORK/scan.log" "$BASE")"

scan_log "ROUT:SCAN (@5);TRIG:SOUR TIM;TRIG:TIM 0.05;TRIG:COUN 10;INIT;*OPC?"
read -r count median worst <<<"$($TRACE sweeps "$WORK/scan.log" "$BASE" 50 5)"
echo "     TRIG:TIM 0.05 under Wine: $count sweeps, start $median ms (median), at most $worst ms from their time"
check "TIMer: ten sweeps" "10" "$count"
check "TIMer: sweeps start within 5 ms of their time (median)" "yes" \
  "$($PY -c "print('yes' if $median <= 5 else 'no ($median ms)')")"

scan_log "ROUT:SCAN (@1,2);TRIG:SOUR IMM;TRIG:COUN INF;INIT" "ABOR" "STAT:OPER:COND?" "*OPC?"
check "ABORt: the scan ends" "0" "$(head -1 "$WORK/scan.answers" | tr -d '\r')"
check "ABORt: its channels back at 1" "1,1" "$(scpi "CHAN? (@1:2)" | tr -d '\r')"

for dwell in 10 1; do
  sweeps=$((dwell == 10 ? 50 : 100))
  seconds=$($PY -c "print($dwell / 1000)")
  scan_log "ROUT:SCAN (@3,12,100,13);ROUT:CHAN:DEL $seconds,(@3,12,100,13);TRIG:SOUR IMM;TRIG:COUN $sweeps;INIT;*OPC?"
  read -r count median p99 least most <<<"$($TRACE figures "$WORK/scan.log" "$BASE" "$dwell")"
  echo "     ${dwell} ms dwell under Wine: $count steps, error median $median ms, p99 $p99 ms, least $least ms, most $most ms"
  check "${dwell} ms dwell: every step timed" "$((4 * sweeps))" "$count"
  check "${dwell} ms dwell: never shorter than asked" "yes" \
    "$($PY -c "print('yes' if $least >= 0 else 'no ($least ms)')")"
  check "${dwell} ms dwell: median error within 2 ms" "yes" \
    "$($PY -c "print('yes' if $median <= 2 else 'no ($median ms)')")"
done
stop_karven "scans"
