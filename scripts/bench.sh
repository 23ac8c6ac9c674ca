#!/usr/bin/env bash
# KARVEN measured against the hardware's floor and the window toolkit's (bench/README.md).
# Installs what it needs, builds the benchmarks in Release (build-bench, and build-bench-win64
# for the Windows row), runs them and prints every figure beside its goal with PASS or FAIL.
#
#   scripts/bench.sh [--runs N] [--no-windows] [--before DIR]
#
#   --runs N       starts of each program for the whole-process figures (default 15)
#   --no-windows   leaves out the Windows row under Wine
#   --before DIR   a Release build folder of an earlier commit (karven-sim, karven): its
#                  programs are measured beside these in the same runs of the query and memory
#                  rows, as "before"
#   --before-windows DIR   the same for karven.exe: an x86_64 Release build folder of it
#
# Everything measured is kept in build-bench/bench-results/.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

RUNS=15
WINDOWS=yes
BEFORE=""
BEFORE_WIN=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs) RUNS=$2; shift 2 ;;
    --no-windows) WINDOWS=no; shift ;;
    --before) BEFORE=$(cd "$2" && pwd) || exit 2; shift 2 ;;
    --before-windows) BEFORE_WIN=$(cd "$2" && pwd) || exit 2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--no-windows] [--before DIR] [--before-windows DIR]" >&2
       exit 2 ;;
  esac
done

BEGIN=$SECONDS
BUILD=build-bench
BUILD_WIN=build-bench-win64
OUT=$BUILD/bench-results
ROWS=$OUT/figures.txt
WINDOWS_NOTE=""

bash scripts/install-deps.sh "${KARVEN_BUILD_PACKAGES[@]}" libbenchmark-dev valgrind xvfb \
  python3 strace "${KARVEN_REMOTE_PACKAGES[@]}" || exit 1
if [ "$WINDOWS" = yes ] && ! bash scripts/install-deps.sh g++-mingw-w64-x86-64 \
    binutils-mingw-w64-x86-64 wine wine64; then
  WINDOWS=no
  WINDOWS_NOTE="the mingw-w64 and Wine packages could not be installed"
fi

mkdir -p "$OUT"
rm -rf "${OUT:?}"/*
: >"$ROWS"

# row LABEL VALUE UNIT [OP GOAL]: one figure; OP is <, <= or >=, and without a goal the figure is
# reported only.
row() { printf '%s|%s|%s|%s|%s\n' "$1" "$2" "$3" "${4:-}" "${5:-}" >>"$ROWS"; }
section() { printf '#|%s||||\n' "$1" >>"$ROWS"; }
calc() { awk "BEGIN { printf \"%.${2:-3}f\", $1 }"; }

machine() {
  echo "CPU: $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), $(nproc) cores"
  echo "Load average at the start: $LOAD_BEFORE; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "Processes running besides this one at the start: $BUSY_BEFORE"
}
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
BUSY_BEFORE=$(ps -eo stat,comm --no-headers | awk '$1 ~ /^R/' | grep -v -c -E ' (ps|awk|grep)$')

# --- Build ------------------------------------------------------------------------------------

echo "=== Building the benchmarks (Release, $BUILD)"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKARVEN_BENCH=ON -DKARVEN_TESTS=ON \
  >"$OUT/configure.log" 2>&1 || { cat "$OUT/configure.log"; exit 1; }
TARGETS=$(cmake --build "$BUILD" --target help | awk '{print $2}')
have() { grep -qx "$1" <<<"$TARGETS"; }
wanted=()
for t in karven_bench karven_first_frame karven_sim_first_frame bare_window_qt label_window_qt \
         process_bench karven_callgrind_driver karven-sim karven echo_server bare_server_qt \
         karven_scan_timing_test; do
  have "$t" && wanted+=("$t")
done
have karven_remote_bench && wanted+=(karven_remote_bench)
cmake --build "$BUILD" -j2 --target "${wanted[@]}" >"$OUT/build.log" 2>&1 ||
  { tail -40 "$OUT/build.log"; exit 1; }
B=$BUILD/bench

# karven on the fake board of the Linux tests: a PCI tree of one board whose registers are a
# plain file, shown in place of the PCI devices by a private mount namespace (needs root).
CAN_FAKE=no
if have karven && [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
  CAN_FAKE=yes
  source tests/linux/fake_pci.sh
fi
FAKE_TREES=()
fake_tree() {  # a fresh fake PCI tree of one board in FAKE_TREE: one karven per board
  FAKE_TREE=$(mktemp -d)
  add_function "$FAKE_TREE" 0000:05:00.0 0x0E60 0xE000
  FAKE_TREES+=("$FAKE_TREE")
}
# The programs measured: these, and with --before an earlier build's, named before_...
SIDES=(after)
[ -n "$BEFORE" ] && SIDES+=(before)
dir_of() { if [ "$1" = before ]; then echo "$BEFORE"; else echo "$BUILD"; fi; }
pre() { if [ "$1" = before ]; then echo before_; fi; }

# --- KARVEN's own cost: Google Benchmark -------------------------------------------------------

if have karven_bench; then
  echo "=== Google Benchmark: a bank write, operator commands, start-up (medians of 9 repetitions)"
  "$B/karven_bench" --benchmark_repetitions=9 --benchmark_min_time=0.2 \
    --benchmark_report_aggregates_only=true --benchmark_out="$OUT/benchmark.json" \
    --benchmark_out_format=json >"$OUT/benchmark.txt" 2>&1 || { cat "$OUT/benchmark.txt"; exit 1; }
  # name cpu_ns per_access_ns accesses per_bank_write_ns (medians)
  python3 - "$OUT/benchmark.json" >"$OUT/benchmark-medians.txt" <<'EOF'
import json, sys
scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    if b.get("error_occurred"):
        print(b["run_name"], "error")
        continue
    cpu = b["cpu_time"] * scale[b.get("time_unit", "ns")]
    print(b["run_name"], f"{cpu:.3f}", f"{b.get('s_per_access', 0) * 1e9:.3f}",
          f"{b.get('accesses', 0):.0f}", f"{b.get('s_per_bank_write', 0) * 1e9:.3f}")
EOF
  gb() { awk -v n="$1" -v f="$2" '$1 == n { print $f }' "$OUT/benchmark-medians.txt"; }
  us() { calc "$1 / 1000" "${2:-2}"; }

  section "KARVEN's own cost (CPU time, median of 9; backend that reaches no hardware unless marked sim)"
  row "bank write (WriteBank)" "$(gb WriteBank/null 2)" ns "<" 90
  row "  per port access of a bank write ($(gb WriteBank/null 4) accesses)" "$(gb WriteBank/null 3)" ns
  row "  bank write on the simulated board" "$(gb WriteBank/sim 2)" ns
  row "port work of start-up ($(gb StartUpPortWork/null 4) accesses)" "$(gb StartUpPortWork/null 2)" ns "<" 2200
  row "  per port access of start-up" "$(gb StartUpPortWork/null 3)" ns
  row "  port work of start-up on the simulated board" "$(us "$(gb StartUpPortWork/sim 2)")" "µs"
  for backend in null sim; do
    row "click on an indicator, memory ui, $backend" "$(gb DIOImageClick/memory/$backend 2)" ns
    row "\"13\" then \"+\": the \"+\", memory ui, $backend" "$(gb PlusKey/memory/$backend 2)" ns
    row "clock key \"A\", memory ui, $backend" "$(gb ClockKeyA/memory/$backend 2)" ns
    row "whole start-up (TMainForm), memory ui, $backend" "$(us "$(gb StartUp/memory/$backend 2)")" "µs"
  done

  section "The same through the Qt window (offscreen platform, repaint included), and KARVEN's share"
  for pair in "DIOImageClick:click on an indicator" "PlusKey:the \"+\" after \"13\"" \
              "ClockKeyA:clock key \"A\"" "StartUp:whole start-up, not shown"; do
    name=${pair%%:*}
    label=${pair#*:}
    qt=$(gb "$name/qt/null" 2)
    own=$(gb "$name/memory/null" 2)
    row "$label, Qt" "$(us "$qt")" "µs"
    row "  KARVEN's own share of it" "$(calc "100 * $own / $qt" 2)" "%"
  done
fi

# --- Remote control's own cost of a line: Google Benchmark ------------------------------------

if have karven_remote_bench; then
  echo "=== Google Benchmark: a remote CHAN line beside its bank write (medians of 9 repetitions)"
  "$B/karven_remote_bench" --benchmark_repetitions=9 --benchmark_min_time=0.2 \
    --benchmark_report_aggregates_only=true --benchmark_out="$OUT/remote-benchmark.json" \
    --benchmark_out_format=json >"$OUT/remote-benchmark.txt" 2>&1 ||
    { cat "$OUT/remote-benchmark.txt"; exit 1; }
  python3 - "$OUT/remote-benchmark.json" >"$OUT/remote-benchmark-medians.txt" <<'EOF'
import json, sys
scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median" and not b.get("error_occurred"):
        print(b["run_name"], f"{b['cpu_time'] * scale[b.get('time_unit', 'ns')]:.3f}")
EOF
  rb() { awk -v n="$1" '$1 == n { print $2 }' "$OUT/remote-benchmark-medians.txt"; }
  section "Remote control's own cost of a line (CPU time, median of 9; memory ui, no sockets)"
  for backend in null sim; do
    line=$(rb "Remote/ChanLine/$backend")
    bank=$(rb "Remote/WriteBank/$backend")
    row "\"CHAN 0,(@13)\" carried out by a session, $backend" "$line" ns
    row "  the same from its bytes, framing included, $backend" "$(rb "Remote/ChanLineFramed/$backend")" ns
    row "  beyond its bank write, $backend" "$(calc "$line - $bank" 1)" ns "<" 10000
    row "\"CHAN? (@13)\" answered, $backend" "$(rb "Remote/ChanQuery/$backend")" ns
  done
fi

# --- Instruction counts: callgrind -------------------------------------------------------------

if have karven_callgrind_driver; then
  echo "=== callgrind: instructions of start-up and of single commands"
  for run in 1 2; do
    mkdir -p "$OUT/callgrind-$run"
    valgrind --tool=callgrind --instr-atstart=no \
      --callgrind-out-file="$OUT/callgrind-$run/driver.%p" "$B/karven_callgrind_driver" \
      >"$OUT/callgrind-$run/driver.log" 2>&1 || { cat "$OUT/callgrind-$run/driver.log"; exit 1; }
  done
  # instructions NAME RUN: the instructions counted for the named step
  instructions() {
    local f
    f=$(grep -l "^desc: Trigger: Client Request: $1\$" "$OUT/callgrind-$2"/driver.* | head -1)
    sed -n 's/^summary: //p' "$f"
  }
  section "Instructions (callgrind; memory ui, backend that reaches no hardware)"
  for pair in "startup-first:whole start-up, the process's first window" \
              "startup:whole start-up, a second window" \
              "startup-port-work:port work of start-up" "bank-write:one bank write" \
              "click:click on an indicator" "plus-key:the \"+\" after \"13\"" \
              "clock-key-A:clock key \"A\""; do
    name=${pair%%:*}
    first=$(instructions "$name" 1)
    second=$(instructions "$name" 2)
    same=$([ "$first" = "$second" ] && echo "same in both runs" || echo "second run: $second")
    row "${pair#*:} ($same)" "$first" "instructions"
  done
fi

# --- Whole processes under Xvfb ------------------------------------------------------------------

# process_figures TITLE FILE FRAME_GOAL MEMORY_GOAL [LABEL_MEMORY_GOAL]: the rows of one
# toolkit, from the cases karven, bare and label; the last goal is KARVEN's peak memory against
# the window with one label
median() { awk -v n="$2" -v f="$3" '$1 == "median" && $2 == n { print $f }' "$1"; }
usable() { [ -n "$(median "$1" "$2" 3)" ] && [ "$(median "$1" "$2" 7)" != 0 ]; }
process_figures() {
  local title=$1 file=$2 frameGoal=$3 memoryGoal=$4 labelGoal=()
  [ -n "${5:-}" ] && labelGoal=("<=" "$5")
  local kf bf lf kr br lr kc bc
  if ! usable "$file" karven || ! usable "$file" bare; then
    row "$title: no usable runs (see $(basename "$file") and its .err)" "-" ""
    return
  fi
  kf=$(median "$file" karven 3); bf=$(median "$file" bare 3)
  kc=$(median "$file" karven 5); bc=$(median "$file" bare 5)
  kr=$(median "$file" karven 6); br=$(median "$file" bare 6)
  row "$title: first frame, KARVEN ($kf ms) / bare window ($bf ms)" "$(calc "$kf / $bf")" "x" "<=" "$frameGoal"
  row "$title: peak memory, KARVEN ($kr KiB) / bare window ($br KiB)" "$(calc "$kr / $br")" "x" "<=" "$memoryGoal"
  row "  CPU time, KARVEN ($kc ms) / bare window ($bc ms)" "$(calc "$kc / $bc")" "x"
  if usable "$file" label; then
    lf=$(median "$file" label 3); lr=$(median "$file" label 6)
    row "  window with one label ($lf ms, $lr KiB) / bare window: first frame" "$(calc "$lf / $bf")" "x"
    row "  window with one label / bare window: peak memory" "$(calc "$lr / $br")" "x"
    row "  KARVEN / window with one label: first frame" "$(calc "$kf / $lf")" "x"
    row "  KARVEN / window with one label: peak memory" "$(calc "$kr / $lr")" "x" "${labelGoal[@]}"
  fi
}

echo "=== Whole processes on Xvfb: $RUNS starts of each, in turn, after 2 unmeasured rounds"
start_xvfb || exit 1
cases=(-- karven "$B/karven_first_frame" -- bare "$B/bare_window_qt" -- label "$B/label_window_qt")
have karven_sim_first_frame && cases+=(-- karven-sim "$B/karven_sim_first_frame")
"$B/process_bench" "$RUNS" 2 "${cases[@]}" >"$OUT/process-qt.txt" 2>"$OUT/process-qt.err"
section "Whole processes, Qt on Xvfb (medians of $RUNS starts; first frame = start to first painted frame)"
process_figures "Qt" "$OUT/process-qt.txt" 1.05 1.05 1.05
bf=$(median "$OUT/process-qt.txt" bare 3); br=$(median "$OUT/process-qt.txt" bare 6)
if have karven_sim_first_frame && usable "$OUT/process-qt.txt" karven-sim; then
  sf=$(median "$OUT/process-qt.txt" karven-sim 3); sr=$(median "$OUT/process-qt.txt" karven-sim 6)
  row "  karven-sim with its board window ($sf ms, $sr KiB) / bare window: first frame" \
    "$(calc "$sf / $bf")" "x"
  row "  karven-sim with its board window / bare window: peak memory" "$(calc "$sr / $br")" "x"
fi

echo "=== callgrind: instructions from the start of each process to its first frame"
mkdir -p "$OUT/callgrind-frame"
section "Instructions from process start to the first frame (callgrind, one run each)"
declare -A FRAME_INSTRUCTIONS
for pair in "karven:karven_first_frame" "bare:bare_window_qt" "label:label_window_qt" \
            "karven-sim:karven_sim_first_frame"; do
  name=${pair%%:*}
  have "${pair#*:}" || continue
  valgrind --tool=callgrind --callgrind-out-file="$OUT/callgrind-frame/$name.%p" \
    "$B/${pair#*:}" >/dev/null 2>"$OUT/callgrind-frame/$name.log"
  f=$(grep -l '^desc: Trigger: Client Request: first-frame$' "$OUT/callgrind-frame/$name".* | head -1)
  FRAME_INSTRUCTIONS[$name]=$([ -n "$f" ] && sed -n 's/^summary: //p' "$f")
done
for name in karven label karven-sim; do
  [ -n "${FRAME_INSTRUCTIONS[$name]:-}" ] && [ -n "${FRAME_INSTRUCTIONS[bare]:-}" ] || continue
  goal=()
  [ "$name" = karven ] && goal=("<=" 1.5)
  row "$name: ${FRAME_INSTRUCTIONS[$name]} instructions / bare window's ${FRAME_INSTRUCTIONS[bare]}" \
    "$(calc "${FRAME_INSTRUCTIONS[$name]} / ${FRAME_INSTRUCTIONS[bare]}")" "x" "${goal[@]}"
done
kill "$XVFB_PID" 2>/dev/null
unset XVFB_PID

# --- Remote control: pyvisa against karven-sim and against a bare echo server ---------------------

if have karven-sim && have echo_server; then
  echo "=== Remote control: pyvisa round trips in turn, pipelined CHAN lines (karven-sim on Xvfb)"
  start_xvfb || exit 1
  # The round trips once with the client and both servers on one CPU: a wake-up on another CPU
  # of a virtual machine costs up to 100 µs, and where the scheduler puts each process would
  # decide the ratio. Then once as the scheduler places them, for comparison.
  pin=()
  command -v taskset >/dev/null && [ "$(nproc)" -gt 1 ] && pin=(taskset -c 0)
  "${pin[@]}" /usr/bin/python3 bench/remote_client_bench.py "$BUILD/app/karven-sim" \
    "$B/echo_server" >"$OUT/remote.txt" 2>"$OUT/remote.err"
  /usr/bin/python3 bench/remote_client_bench.py "$BUILD/app/karven-sim" "$B/echo_server" \
    >"$OUT/remote-free.txt" 2>"$OUT/remote-free.err"
  kill "$XVFB_PID" 2>/dev/null
  unset XVFB_PID
  rf() { awk -v n="$1" '$1 == n { print $2 }' "$OUT/${2:-remote.txt}"; }
  section "Remote control (karven-sim with its windows on Xvfb; pyvisa with its pure-Python backend)"
  if [ -n "$(rf query_ratio)" ]; then
    where=$([ ${#pin[@]} -gt 0 ] && echo "all on one CPU" || echo "not pinned")
    row "pyvisa *OPC? round trip, karven-sim ($(rf query_karven_us) µs) / bare echo server ($(rf query_echo_us) µs), medians, $where" \
      "$(rf query_ratio)" "x" "<=" 1.3
  else
    row "remote control: no figures (see remote.err)" "-" ""
  fi
  if [ -n "$(rf query_ratio remote-free.txt)" ]; then
    row "  the same, placed by the scheduler: karven-sim $(rf query_karven_us remote-free.txt) µs, echo $(rf query_echo_us remote-free.txt) µs" \
      "$(rf query_ratio remote-free.txt)" "x"
    row "pipelined CHAN lines from one client, each one bank write" \
      "$(rf pipelined_lines_per_s remote-free.txt)" "lines/s"
    row "  one line, KARVEN's window and the board view's access list included" \
      "$(rf pipelined_us_per_line remote-free.txt)" "µs"
  fi
fi

# --- The front panel in a browser: headless Chromium against karven-sim -------------------------

if have karven-sim && bash scripts/install-deps.sh "${KARVEN_BROWSER_PACKAGES[@]}" >/dev/null 2>&1 &&
    command -v chromium >/dev/null && command -v chromedriver >/dev/null; then
  echo "=== The front panel: headless Chromium against karven-sim (offscreen)"
  /usr/bin/python3 bench/web_bench.py "$BUILD/app/karven-sim" 100 100000 \
    >"$OUT/web.txt" 2>"$OUT/web.err"
  wf() { awk -v n="$1" '$1 == n { print $2 }' "$OUT/web.txt"; }
  section "The front panel in a browser (headless Chromium, karven-sim offscreen)"
  if [ -n "$(wf line_to_page_ms)" ]; then
    row "raw CHAN line to the changed attribute on the page, median of 100 (max $(wf line_to_page_max_ms) ms)" \
      "$(wf line_to_page_ms)" ms "<=" 20
    row "the page's first complete front panel, median of 10 loads" "$(wf first_panel_ms)" ms "<=" 300
    row "pipelined CHAN lines, no page open" "$(wf pipelined_no_page_lines_per_s)" "lines/s"
    row "  with 4 pages open ($(wf pipelined_4_pages_lines_per_s) lines/s): slower by" \
      "$(wf pipelined_4_pages_slowdown_pct)" "%" "<=" 10
    row "memory of karven-sim with 16 pages' event streams open ($(wf streams_fed) fed; none: $(wf memory_0_streams_kib) KiB, peak $(wf memory_peak_kib) KiB)" \
      "$(wf memory_16_streams_kib)" KiB
  else
    row "the front panel: no figures (see web.err)" "-" ""
  fi
  /usr/bin/python3 bench/web_https_bench.py "$BUILD/app/karven-sim" 100 \
    >"$OUT/web-https.txt" 2>"$OUT/web-https.err"
  hf() { awk -v n="$1" '$1 == n { print $2 }' "$OUT/web-https.txt"; }
  if [ -n "$(hf https_line_to_page_ms)" ]; then
    row "over HTTPS (--web-tls): raw CHAN line to the page, median of 100 (max $(hf https_line_to_page_max_ms) ms)" \
      "$(hf https_line_to_page_ms)" ms "<=" 20
    row "over HTTPS: the first complete front panel, a new TLS connection each, median of 10 (max $(hf https_first_panel_max_ms) ms)" \
      "$(hf https_first_panel_ms)" ms "<=" 300
  else
    row "the front panel over HTTPS: no figures (see web-https.err)" "-" ""
  fi
fi

# --- The Windows build and its Wine prefix, shared by the pipelined lines and the Windows row ------

# windows_build: the x86_64 build of karven.exe's code, its benchmarks and the simulated
# ACCES32.dll of the Wine tests.
windows_build() {
  echo "=== Windows row: building ($BUILD_WIN, x86_64 mingw-w64, Release)"
  cmake -S . -B "$BUILD_WIN" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake \
    -DCMAKE_BUILD_TYPE=Release -DKARVEN_TESTS=ON -DKARVEN_BENCH=ON >"$OUT/configure-win.log" 2>&1 &&
    cmake --build "$BUILD_WIN" -j2 --target karven karven_first_frame bare_window_win32 \
      label_window_win32 bare_server_win32 acces32_sim \
      >"$OUT/build-win.log" 2>&1 || { WINDOWS_NOTE="the Windows build failed (build-win.log)"; return 1; }
}

# wine_up: a fresh Wine prefix on its own Xvfb with the driver's registry data for one board, and
# the programs with the simulated ACCES32.dll in WINE_RUN; wine_down ends it all.
WINE_WORK=""
wine_up() {
  WINE_WORK=$(mktemp -d)
  WINE_RUN=$WINE_WORK/run
  export WINEPREFIX="$WINE_WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  start_xvfb || { WINDOWS_NOTE="no X display for Wine"; return 1; }
  WINE_XVFB_PID=$XVFB_PID
  WINE_DISPLAY=$DISPLAY
  unset XVFB_PID
  echo "=== Windows row: a fresh Wine prefix"
  if ! timeout 300 wineboot -i >"$OUT/wineboot.log" 2>&1; then
    WINDOWS_NOTE="the Wine prefix did not boot (wineboot.log)"
    return 1
  fi
  wineserver -p  # one server for all the runs
  # The driver's registry data for one board: vendor 0x494F, Device ID 0x0E60, BAR2 0xE001.
  local key='HKLM\Software\PCIFIND\NTioPCI\Parameters' record i
  record=4f49600e
  for i in $(seq 4 23); do record+=00; done
  record+=01e00000
  for i in $(seq 28 63); do record+=00; done
  wine reg add "$key" /v NumDevices /t REG_DWORD /d 1 /f >/dev/null 2>&1 &&
    wine reg add "$key" /v PCICommonConfig /t REG_BINARY /d "$record" /f >/dev/null 2>&1 ||
    { WINDOWS_NOTE="the registry data could not be written"; return 1; }
  mkdir -p "$WINE_RUN"
  cp "$BUILD_WIN/app/win32/karven.exe" "$BUILD_WIN/bench/karven_first_frame.exe" \
    "$BUILD_WIN/bench/bare_window_win32.exe" "$BUILD_WIN/bench/label_window_win32.exe" \
    "$BUILD_WIN/bench/bare_server_win32.exe" \
    "$BUILD_WIN/tests/wine/ACCES32.dll" "$WINE_RUN/"
}
wine_down() {
  [ -n "$WINE_WORK" ] || return 0
  wineserver -k 2>/dev/null
  kill "${WINE_XVFB_PID:-}" 2>/dev/null
  rm -rf "$WINE_WORK"
  WINE_WORK=""
}
trap wine_down EXIT

WINE_READY=no
if [ "$WINDOWS" = yes ] && windows_build && wine_up; then WINE_READY=yes; fi

# --- Pipelined lines: every program against the same client, in turn, in one run ------------------

# pipelined NAME COMMAND...: a server for the pipelined client, started by COMMAND, which prints
# the port it listens on.
PIPELINED=()
pipelined() { PIPELINED+=(-- "$@"); }
# pipelined_row NAME LABEL [OP GOAL]: its figures, or why there are none.
pl() { awk -v n="$1" '$1 == n { $1 = ""; sub(/^ /, ""); print }' "$OUT/pipelined.txt"; }
pipelined_row() {
  local lines=$(pl "$1_lines_per_s")
  if [ -n "$lines" ]; then
    row "$2 ($(pl "$1_us_per_line") µs a line)" "$lines" "lines/s" "${@:3}"
  else
    row "$2: no figure ($(pl "$1_failed"))" "-" "lines/s" "${@:3}"
  fi
}

if have karven-sim && have echo_server; then
  echo "=== Pipelined CHAN lines, one client, every server in turn (medians of 7 rounds)"
  start_xvfb || exit 1
  pipelined sim_xvfb env -u QT_QPA_PLATFORM "$BUILD/app/karven-sim" --remote=0
  pipelined sim_offscreen env QT_QPA_PLATFORM=offscreen "$BUILD/app/karven-sim" --remote=0
  # The same on Xvfb with 32 exclusion groups of 6 channels, which every line's change passes.
  GROUPS_CONFIG=$OUT/groups-config
  mkdir -p "$GROUPS_CONFIG/karven"
  { echo "KARVEN setups 1"
    for n in $(seq 1 32); do echo "exclusion $n (@$((6 * n - 6)):$((6 * n - 1)))"; done
  } >"$GROUPS_CONFIG/karven/SIM.setups"
  pipelined sim_groups env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$GROUPS_CONFIG" \
    "$BUILD/app/karven-sim" --remote=0
  if [ "$CAN_FAKE" = yes ]; then
    fake_tree
    pipelined karven_fake "${IN_TREE[@]}" "$FAKE_TREE" env QT_QPA_PLATFORM=xcb "$BUILD/app/karven" \
      --remote=0
  fi
  if [ "$WINE_READY" = yes ]; then
    # The simulated ACCES32.dll logs nowhere: a file of 180,000 lines a round would be measured.
    printf 'base=0xE000;log=none\n' >"$WINE_RUN/ACCES32.cfg"
    pipelined karven_wine env -C "$WINE_RUN" DISPLAY="$WINE_DISPLAY" wine karven.exe --remote=0
  fi
  pipelined bare "$B/echo_server" --lines
  /usr/bin/python3 bench/pipelined_bench.py 20000 7 "${PIPELINED[@]}" \
    >"$OUT/pipelined.txt" 2>"$OUT/pipelined.err"

  # One query at a time, the shipped programs against the toolkit's floor, and before/after.
  echo "=== One query at a time: lxi benchmark --raw, pyvisa, system calls (shipped programs, in turn)"
  QUERY=()
  for side in "${SIDES[@]}"; do
    QUERY+=(-- "$(pre "$side")sim" raw env -u QT_QPA_PLATFORM "$(dir_of "$side")/app/karven-sim" --remote=0)
    if [ "$CAN_FAKE" = yes ]; then
      fake_tree
      QUERY+=(-- "$(pre "$side")karven" raw "${IN_TREE[@]}" "$FAKE_TREE" env QT_QPA_PLATFORM=xcb
              "$(dir_of "$side")/app/karven" --remote=0)
    fi
  done
  QUERY+=(-- bare raw "$B/bare_server_qt")
  /usr/bin/python3 bench/query_bench.py 3 "${QUERY[@]}" >"$OUT/query.txt" 2>"$OUT/query.err"
  # VXI-11: one KARVEN per machine serves it, so each side in a run of its own beside the floor,
  # in a network of its own where it can have one: port 111 and the portmapper are then its own,
  # whatever else runs on the machine.
  : >"$OUT/query-vxi11.txt"
  OWN_NET=()
  if unshare --net true 2>/dev/null && command -v ip >/dev/null; then
    OWN_NET=(unshare --net sh -c 'ip link set lo up && exec "$@"' sh)
  fi
  if [ "$CAN_FAKE" = yes ]; then
    for side in "${SIDES[@]}"; do
      fake_tree
      "${OWN_NET[@]}" /usr/bin/python3 bench/query_bench.py 3 \
        -- "$(pre "$side")karven_vxi11" vxi11-portmap "${IN_TREE[@]}" "$FAKE_TREE" \
        env QT_QPA_PLATFORM=xcb "$(dir_of "$side")/app/karven" --vxi11 --remote=0 \
        -- "$(pre "$side")bare_vxi11" vxi11 "$B/bare_server_qt" --vxi11 \
        >>"$OUT/query-vxi11.txt" 2>>"$OUT/query.err"
    done
  fi
  # karven.exe under Wine against a bare Winsock server of the same kind.
  : >"$OUT/query-wine.txt"
  if [ "$WINE_READY" = yes ]; then
    printf 'base=0xE000;log=none\n' >"$WINE_RUN/ACCES32.cfg"
    /usr/bin/python3 bench/query_bench.py 3 \
      -- wine_karven raw env -C "$WINE_RUN" DISPLAY="$WINE_DISPLAY" wine karven.exe --remote=0 \
      -- wine_bare raw env -C "$WINE_RUN" wine bare_server_win32.exe \
      -- wine_windowed raw env -C "$WINE_RUN" DISPLAY="$WINE_DISPLAY" wine bare_server_win32.exe \
      --window >"$OUT/query-wine.txt" 2>>"$OUT/query.err"
    # The earlier karven.exe holds the same board's lock: in a run of its own beside the floor.
    if [ -n "$BEFORE_WIN" ] && cp "$BEFORE_WIN/app/win32/karven.exe" "$WINE_RUN/karven_before.exe"; then
      /usr/bin/python3 bench/query_bench.py 3 \
        -- before_wine_karven raw env -C "$WINE_RUN" DISPLAY="$WINE_DISPLAY" wine karven_before.exe \
        --remote=0 -- before_wine_bare raw env -C "$WINE_RUN" wine bare_server_win32.exe \
        >>"$OUT/query-wine.txt" 2>>"$OUT/query.err"
    fi
  fi
  kill "$XVFB_PID" 2>/dev/null
  unset XVFB_PID

  section "Pipelined lines \"CHAN 0,(@13)\" and \"CHAN 1,(@13)\" in turn from one client, each one bank write (one run, in turn)"
  pipelined_row sim_xvfb "karven-sim, its two windows on Xvfb" ">=" 100000
  pipelined_row sim_offscreen "karven-sim, offscreen platform"
  pipelined_row sim_groups "karven-sim on Xvfb with 32 exclusion groups of 6 channels"
  if [ -n "$(pl sim_groups_lines_per_s)" ] && [ -n "$(pl sim_xvfb_lines_per_s)" ]; then
    row "  the groups' check: slower than without by" \
      "$(calc "100 * ($(pl sim_xvfb_lines_per_s) - $(pl sim_groups_lines_per_s)) / $(pl sim_xvfb_lines_per_s)" 1)" \
      "%" "<=" 5
  fi
  [ "$CAN_FAKE" = yes ] && pipelined_row karven_fake "karven on the fake board of the Linux tests, window on Xvfb"
  [ "$WINE_READY" = yes ] && pipelined_row karven_wine "karven.exe under Wine, window on Xvfb" ">=" 20000
  pipelined_row bare "a bare server that only splits the lines"
fi

# --- One query at a time: the rows ---------------------------------------------------------------

qf() { cat "$OUT/query.txt" "$OUT/query-vxi11.txt" "$OUT/query-wine.txt" 2>/dev/null |
  awk -v n="$1" '$1 == n { $1 = ""; sub(/^ /, ""); print }'; }
if [ -s "$OUT/query.txt" ]; then
  section "One query at a time, in turn (lxi benchmark --raw: 3 rounds of 2000 *IDN?; pyvisa query('*IDN?'): 3 rounds of 500; medians; strace -c: 2000 queries)"
  bare_lxi=$(qf bare_lxi_per_s)
  bare_us=$(qf bare_pyvisa_us)
  bare_calls=$(qf bare_syscalls_per_query)
  row "bare Qt server: lxi $bare_lxi queries/s, pyvisa $bare_us µs, $bare_calls system calls a query ($(qf bare_syscalls))" "${bare_lxi:--}" "queries/s"
  for side in "${SIDES[@]}"; do
    for who in sim karven; do
      name=$(pre "$side")$who
      label=$([ "$who" = sim ] && echo "karven-sim, its two windows on Xvfb" || echo "karven on the fake board, window on Xvfb")
      [ "$side" = before ] && label="before: $label"
      goal=()
      [ "$side" = after ] && goal=("<=" 1.1)
      lxi=$(qf "${name}_lxi_per_s")
      if [ -z "$lxi" ]; then
        [ "$who" = karven ] && [ "$CAN_FAKE" = no ] && continue
        row "$label: no figures ($(qf "${name}_failed"); see query.err)" "-" "" "${goal[@]}"
        continue
      fi
      row "$label: lxi round trip, bare Qt ($bare_lxi q/s) / it ($lxi q/s; rounds $(qf "${name}_lxi_rounds"))" \
        "$(calc "$bare_lxi / $lxi")" "x" "${goal[@]}"
      [ "$who" = karven ] && [ "$side" = after ] && goal=("<=" 1.3) || goal=()
      row "  pyvisa round trip, it ($(qf "${name}_pyvisa_us") µs) / bare Qt ($bare_us µs)" \
        "$(calc "$(qf "${name}_pyvisa_us") / $bare_us")" "x" "${goal[@]}"
      [ "$side" = after ] && goal=("<=" "$(calc "$bare_calls + 1" 2)") || goal=()
      row "  system calls a query ($(qf "${name}_syscalls")); the bare Qt server's + 1 at most" \
        "$(qf "${name}_syscalls_per_query")" "calls" "${goal[@]}"
    done
  done
  for side in "${SIDES[@]}"; do
    name=$(pre "$side")karven_vxi11
    bare=$(pre "$side")bare_vxi11
    us=$(qf "${name}_pyvisa_us")
    bus=$(qf "${bare}_pyvisa_us")
    label="karven on the fake board over VXI-11"
    [ "$side" = before ] && label="before: $label"
    goal=()
    [ "$side" = after ] && goal=("<=" 1.3)
    if [ -z "$us" ] || [ -z "$bus" ]; then
      [ "$CAN_FAKE" = yes ] && row "$label: no figures ($(qf "${name}_failed") $(qf "${bare}_failed"))" "-" "" "${goal[@]}"
      continue
    fi
    row "$label: pyvisa round trip ($us µs) / the TCP round trip with the RPC framing (bare VXI-11 in Qt, $bus µs)" \
      "$(calc "$us / $bus")" "x" "${goal[@]}"
    [ "$side" = after ] && goal=("<=" "$(calc "$(qf "${bare}_syscalls_per_query") + 1" 2)") || goal=()
    row "  system calls a query, write and read ($(qf "${name}_syscalls")); bare VXI-11 $(qf "${bare}_syscalls_per_query")" \
      "$(qf "${name}_syscalls_per_query")" "calls" "${goal[@]}"
  done
  if [ "$WINE_READY" = yes ]; then
    for side in after ${BEFORE_WIN:+before}; do
      p=$(pre "$side")
      wk=$(qf "${p}wine_karven_lxi_per_s")
      wb=$(qf "${p}wine_bare_lxi_per_s")
      label="karven.exe under Wine"
      goal=("<=" 1.1)
      [ "$side" = before ] && label="before: $label" && goal=()
      if [ -n "$wk" ] && [ -n "$wb" ]; then
        row "$label: lxi round trip, bare Winsock server ($wb q/s) / it ($wk q/s)" \
          "$(calc "$wb / $wk")" "x" "${goal[@]}"
        row "  pyvisa round trip, it ($(qf "${p}wine_karven_pyvisa_us") µs) / bare Winsock ($(qf "${p}wine_bare_pyvisa_us") µs)" \
          "$(calc "$(qf "${p}wine_karven_pyvisa_us") / $(qf "${p}wine_bare_pyvisa_us")")" "x"
        row "  system calls a query of its Wine process ($(qf "${p}wine_karven_syscalls")); bare $(qf "${p}wine_bare_syscalls_per_query")" \
          "$(qf "${p}wine_karven_syscalls_per_query")" "calls"
        ww=$(qf wine_windowed_lxi_per_s)
        if [ "$side" = after ] && [ -n "$ww" ]; then
          # What a thread with a window costs under Wine (its X connections read in every wait),
          # beside the goal's floor, which has none.
          row "  the same bare server showing a window ($ww q/s; $(qf wine_windowed_syscalls_per_query) system calls a query) / it" \
            "$(calc "$ww / $wk")" "x"
        fi
      else
        row "$label: no lxi figures ($(qf "${p}wine_karven_failed") $(qf "${p}wine_bare_failed"))" "-" "" "${goal[@]}"
      fi
    done
  fi
fi

# --- Resident memory of the shipped programs after start -----------------------------------------

if have karven-sim && have label_window_qt; then
  echo "=== Resident memory of karven-sim, karven and the one-label window, 3 s after start, in turn"
  start_xvfb || exit 1
  RESIDENT=()
  for side in "${SIDES[@]}"; do
    RESIDENT+=(-- "$(pre "$side")sim" env -u QT_QPA_PLATFORM "$(dir_of "$side")/app/karven-sim")
    if [ "$CAN_FAKE" = yes ]; then
      fake_tree
      RESIDENT+=(-- "$(pre "$side")karven" "${IN_TREE[@]}" "$FAKE_TREE" env QT_QPA_PLATFORM=xcb
                 "$(dir_of "$side")/app/karven")
    fi
  done
  RESIDENT+=(-- label env -u QT_QPA_PLATFORM "$B/label_window_qt" --stay)
  /usr/bin/python3 bench/resident_bench.py "$(( RUNS < 7 ? RUNS : 7 ))" 3 "${RESIDENT[@]}" \
    >"$OUT/resident.txt" 2>"$OUT/resident.err"
  kill "$XVFB_PID" 2>/dev/null
  unset XVFB_PID
  rs() { awk -v n="$1" '$1 == n { $1 = ""; sub(/^ /, ""); print }' "$OUT/resident.txt"; }
  section "Resident memory after start, the shipped programs on Xvfb / the one-label window (medians of $(( RUNS < 7 ? RUNS : 7 )) starts, in turn)"
  label_kib=$(rs label_rss_kib)
  for side in "${SIDES[@]}"; do
    for pair in "karven:karven on the fake board:1.05" "sim:karven-sim with its board view:1.15"; do
      who=${pair%%:*}
      rest=${pair#*:}
      label=${rest%:*}
      goal=()
      [ "$side" = after ] && goal=("<=" "${rest##*:}")
      [ "$side" = before ] && label="before: $label"
      kib=$(rs "$(pre "$side")${who}_rss_kib")
      [ "$who" = karven ] && [ "$CAN_FAKE" = no ] && continue
      if [ -z "$kib" ] || [ -z "$label_kib" ]; then
        row "$label: no figure ($(rs "$(pre "$side")${who}_failed") $(rs label_failed))" "-" "" "${goal[@]}"
        continue
      fi
      row "$label ($kib KiB) / one-label window ($label_kib KiB)" "$(calc "$kib / $label_kib")" "x" "${goal[@]}"
    done
  done
fi
for tree in "${FAKE_TREES[@]}"; do rm -rf "$tree"; done

# --- VXI-11: lxi-tools' *IDN? round trip over VXI-11, over the raw socket, and a bare server -----

# Requests per second of `lxi benchmark ARGS...`, or nothing.
lxi_rate() { timeout 120 lxi benchmark "$@" 2>&1 | sed -n 's/.*Result: \([0-9.]*\) requests\/second.*/\1/p'; }
if have karven-sim && have echo_server && command -v lxi >/dev/null; then
  echo "=== VXI-11: lxi benchmark, 2000 *IDN? round trips over VXI-11, the raw socket and a bare server"
  portmap="/usr/bin/python3 tests/vxi11/portmap_client.py getport"
  rpcbind_pid=""
  if [ "$($portmap)" = none ] && [ "$(id -u)" -eq 0 ] && command -v rpcbind >/dev/null; then
    rpcbind -f &
    rpcbind_pid=$!
    for _ in $(seq 100); do [ "$($portmap)" != none ] && break; sleep 0.1; done
  fi
  QT_QPA_PLATFORM=offscreen "$BUILD/app/karven-sim" --vxi11 --remote=0 >"$OUT/vxi11.out" 2>"$OUT/vxi11.err" &
  sim_pid=$!
  for _ in $(seq 200); do grep -q 'serves VXI-11' "$OUT/vxi11.out" && break; sleep 0.05; done
  raw_port=$(sed -n 's/^KARVEN listens for SCPI commands on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$OUT/vxi11.out")
  "$B/echo_server" >"$OUT/vxi11-echo.out" 2>&1 &
  echo_pid=$!
  for _ in $(seq 100); do grep -q '[0-9]' "$OUT/vxi11-echo.out" && break; sleep 0.05; done
  echo_port=$(grep -o '[0-9]*' "$OUT/vxi11-echo.out" | tail -1)
  vxi_rate="" raw_rate="" echo_rate=""
  grep -q 'serves VXI-11' "$OUT/vxi11.out" && vxi_rate=$(lxi_rate -a 127.0.0.1 -c 2000)
  [ -n "$raw_port" ] && raw_rate=$(lxi_rate --raw -a 127.0.0.1 -p "$raw_port" -c 2000)
  [ -n "$echo_port" ] && echo_rate=$(lxi_rate --raw -a 127.0.0.1 -p "$echo_port" -c 2000)
  kill "$echo_pid" 2>/dev/null
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" "$echo_pid" 2>/dev/null
  if [ -n "$rpcbind_pid" ]; then
    kill "$rpcbind_pid"
    wait "$rpcbind_pid" 2>/dev/null
  fi
  section "VXI-11 (karven-sim offscreen; lxi benchmark, 2000 *IDN? round trips each, one after the other)"
  us() { calc "1000000 / $1" 0; }
  if [ -n "$vxi_rate" ] && [ -n "$raw_rate" ] && [ -n "$echo_rate" ]; then
    row "*IDN? over VXI-11 ($(us "$vxi_rate") µs a round trip)" "$vxi_rate" "requests/s"
    row "*IDN? over the raw socket ($(us "$raw_rate") µs)" "$raw_rate" "requests/s"
    row "a bare echo server over a raw socket ($(us "$echo_rate") µs)" "$echo_rate" "requests/s"
    row "  VXI-11 round trip / raw socket's" "$(calc "$raw_rate / $vxi_rate" 2)" "x"
  else
    row "VXI-11: no figures (vxi11.out, vxi11.err; VXI-11 '$vxi_rate', raw '$raw_rate', bare '$echo_rate')" "-" ""
  fi
fi

# --- The Windows row: karven.exe's code and a bare Win32 window under Wine ------------------------

section "Whole processes, Win32 under Wine on Xvfb (x86_64 build of karven.exe's code; medians of $RUNS starts)"
if [ "$WINE_READY" = yes ]; then
  echo "=== Windows row: $RUNS starts of each under Wine on Xvfb"
  printf 'base=0xE000;log=ports.log\n' >"$WINE_RUN/ACCES32.cfg"
  here=$PWD
  (cd "$WINE_RUN" && DISPLAY=$WINE_DISPLAY "$here/$B/process_bench" "$RUNS" 2 \
    -- karven wine karven_first_frame.exe -- bare wine bare_window_win32.exe \
    -- label wine label_window_win32.exe) >"$OUT/process-wine.txt" 2>"$OUT/process-wine.err"
  # The start-up's port accesses, as the simulated ACCES32.dll logged them, in the last run.
  cp "$WINE_RUN/ports.log" "$OUT/wine-ports.log" 2>/dev/null
  [ -s "$OUT/process-wine.txt" ] && process_figures "Win32" "$OUT/process-wine.txt" 1.10 1.15
fi
# --- Scan dwells, timed on the board's own access trace ----------------------------------------

section "Scan dwells: error of each step against its dwell, on the board's access trace (10 ms: 200 steps; 1 ms: 400)"
if have karven_scan_timing_test; then
  echo "=== Scan dwells, karven's code on Qt with the window shown on Xvfb"
  start_xvfb || exit 1
  QT_QPA_PLATFORM=xcb "$BUILD/tests/remote_qt/karven_scan_timing_test" \
    tenMillisecondDwellsKeepTheirTime oneMillisecondDwellsAreNeverShorter \
    >"$OUT/scan-linux.txt" 2>&1
  kill "$XVFB_PID" 2>/dev/null
  unset XVFB_PID
  # "10 ms dwell, run 1: 200 steps, error median 0.006 ms, p99 4.148 ms, ...": the first run.
  scan_figure() { grep -m1 "$1" "$OUT/scan-linux.txt" | sed -n "s/.* $2 \(-\?[0-9.]*\) ms.*/\1/p"; }
  row "Linux (Qt, Xvfb), 10 ms dwell: median error" "$(scan_figure '10 ms dwell' median)" ms "<=" 0.5
  row "  99th percentile" "$(scan_figure '10 ms dwell' p99)" ms "<=" 2
  row "  least (below 0: shorter than asked)" "$(scan_figure '10 ms dwell' least)" ms ">=" 0
  row "Linux (Qt, Xvfb), 1 ms dwell: median error" "$(scan_figure '1 ms dwell' median)" ms
  row "  99th percentile" "$(scan_figure '1 ms dwell' p99)" ms
  row "  least" "$(scan_figure '1 ms dwell' least)" ms ">=" 0
fi
if [ "$WINE_READY" = yes ]; then
  echo "=== Scan dwells, karven.exe under Wine"
  printf 'base=0xE000;log=ports.log;times=on\n' >"$WINE_RUN/ACCES32.cfg"
  (cd "$WINE_RUN" && DISPLAY=$WINE_DISPLAY wine karven.exe --remote=0 >"$OUT/scan-wine.out" 2>&1) &
  scan_wine=$!
  port=""
  for _ in $(seq 200); do
    port=$(tr -d '\r' <"$OUT/scan-wine.out" 2>/dev/null | sed -n 's/.*on 127\.0\.0\.1:\([0-9]*\)$/\1/p')
    [ -n "$port" ] && break
    sleep 0.05
  done
  for dwell in 10 1; do
    sweeps=$((dwell == 10 ? 50 : 100))
    before=$(wc -l <"$WINE_RUN/ports.log" 2>/dev/null || echo 0)
    [ -n "$port" ] && /usr/bin/python3 tests/wine/remote_client.py send "$port" \
      "ROUT:SCAN (@3,12,100,13);ROUT:CHAN:DEL $(calc "$dwell / 1000"),(@3,12,100,13);TRIG:COUN $sweeps;INIT;*OPC?" \
      >/dev/null 2>&1
    tail -n +$((before + 1)) "$WINE_RUN/ports.log" >"$OUT/scan-wine-$dwell.log" 2>/dev/null
    read -r count median p99 least most <<<"$(/usr/bin/python3 tests/wine/scan_trace.py figures \
      "$OUT/scan-wine-$dwell.log" 0xE000 "$dwell" 2>/dev/null)"
    row "Win32 under Wine, $dwell ms dwell ($count steps): median error" "${median:--}" ms
    row "  99th percentile" "${p99:--}" ms
    row "  least" "${least:--}" ms ">=" 0
  done
  wineserver -k 2>/dev/null  # karven.exe too; wine_down ends the rest
  wait "$scan_wine" 2>/dev/null
fi

wine_down
[ -n "$WINDOWS_NOTE" ] && row "Windows row left out: $WINDOWS_NOTE" "-" ""
[ "$WINDOWS" = no ] && [ -z "$WINDOWS_NOTE" ] && row "Windows row left out (--no-windows)" "-" ""

# --- The table -------------------------------------------------------------------------------------

{
  echo
  echo "KARVEN benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(git rev-parse --short HEAD 2>/dev/null)"
  machine
  awk -F'|' '
    $1 == "#" { printf "\n%s\n", $2; next }
    {
      result = ""
      if ($4 == "<")  result = ($2 + 0 <  $5 + 0) ? "PASS" : "FAIL"
      if ($4 == "<=") result = ($2 + 0 <= $5 + 0) ? "PASS" : "FAIL"
      if ($4 == ">=") result = ($2 + 0 >= $5 + 0) ? "PASS" : "FAIL"
      if ($2 == "" || $2 == "-") result = ($4 == "" ? "" : "FAIL")
      goal = ($4 == "") ? "" : sprintf("%s %s %s", $4, $5, $3)
      printf "  %-86s %12s %-12s %-16s %s\n", $1, $2, $3, goal, result
    }' "$ROWS"
  echo
  echo "Failed goals: $(awk -F'|' '$1 != "#" && (($4 == "<" && !($2 + 0 < $5 + 0)) || ($4 == "<=" && !($2 + 0 <= $5 + 0)) || ($4 == ">=" && !($2 + 0 >= $5 + 0)))' "$ROWS" | wc -l)"
  echo "scripts/bench.sh took $((SECONDS - BEGIN)) s."
} | tee "$OUT/summary.txt"
