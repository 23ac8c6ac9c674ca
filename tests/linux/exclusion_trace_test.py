"""karven on a fake PCI board (a tree of its own shown in place of /sys/bus/pci/devices in a
private mount namespace, under strace) with exclusion group 1 of channels 3 (bank 0) and 150
(bank 18): *RCL from one to the other and back, its accesses to the board's resource file
decoded as the multiplexer latches them, access by access: no moment has both channels at
level 0, and the banks that only raise are written first. Needs root; skipped (77) otherwise.

    exclusion_trace_test.py KARVEN FAKE_PCI_SH
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote_qt"))
from remote_support import Checks, Client, Sim, offscreen_env, skip_without_fake_board  # noqa: E402

karven, fake_pci = sys.argv[1], sys.argv[2]
skip_without_fake_board("strace")
c = Checks()
ACCESS = re.compile(r'^\d+ +(pwrite64|pread64)\(\d+, "((?:\\x[0-9a-f]{2})*)", 1, (\d+)\) += 1')
GROUP = (3, 150)


def accesses(log, since):
    """The one-byte register accesses traced after line since: (offset, byte or None)."""
    with open(log) as f:
        lines = f.readlines()[since:]
    out = []
    for line in lines:
        m = ACCESS.match(line)
        if m:
            value = int(m.group(2)[2:4], 16) if m.group(1) == "pwrite64" else None
            out.append((int(m.group(3)), value))
    return out


def replay(banks, trace):
    """The multiplexer's banks after each access: a port C write that raises a column line
    latches port A into the bank that its half line, its one low row line and that column
    select. The banks written, in order, and the first access at which the group was broken
    (None: never)."""
    port_a = 0xFF
    written, broken = [], None
    for at, (offset, value) in enumerate(trace):
        if value is None:
            continue
        if offset == 0:
            port_a = value
        elif offset == 2 and value & 0x0F:
            rows = (value >> 4 & 7) ^ 7
            bank = 12 * (value >> 7) + 4 * (rows.bit_length() - 1) + (value & 0x0F).bit_length() - 1
            banks[bank] = port_a
            written.append(bank)
        if broken is None and all(not banks[ch // 8] >> (ch % 8) & 1 for ch in GROUP):
            broken = at
    return written, broken


def stop_traced(sim):
    """Ends karven, then its tracer: strace ended first leaves the program it started running."""
    pid = sim.process.pid
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children = [int(child) for child in f.read().split()]
    except OSError:
        children = []
    for child in children:
        try:
            os.kill(child, signal.SIGTERM)
        except ProcessLookupError:
            pass
    end = time.monotonic() + 5
    while time.monotonic() < end and any(os.path.exists(f"/proc/{child}") for child in children):
        time.sleep(0.05)
    sim.stop()


def recall(raw, log, n):
    banks = [int(b) for b in raw.ask("BANK? (@0:23)").split(",")]
    time.sleep(0.3)
    with open(log) as f:
        mark = len(f.readlines())
    answer = raw.ask(f"*RCL {n};SYST:ERR?")
    time.sleep(0.3)
    written, broken = replay(banks, accesses(log, mark))
    shown = [int(b) for b in raw.ask("BANK? (@0:23)").split(",")]
    c.check(f"*RCL {n}: the replayed board ends as the program shows it", banks == shown)
    return answer, written, broken


def main():
    work = tempfile.mkdtemp(prefix="karven-exclusion-trace-")
    tree = os.path.join(work, "tree")
    log = os.path.join(work, "strace.log")
    subprocess.run(["bash", "-c", f'source "{fake_pci}"; add_function "$0" 0000:05:00.0 0x0E60 '
                    '0xE000', tree], check=True)
    env = offscreen_env()
    env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
    sim = Sim("unshare", env=env, args=[
        "--mount", "sh", "-c",
        'mount --bind "$0" /sys/bus/pci/devices && log=$1 && shift && '
        'exec strace -qq -f -xx -e trace=pwrite64,pread64 -o "$log" "$@"',
        tree, log, karven, "--remote=0"])
    raw = Client(sim.port)
    try:
        raw.ask("CHAN 0,(@150);*SAV 1;*RST;CHAN 0,(@3);*SAV 2;*RCL 1;*OPC?")
        answer, written, broken = recall(raw, log, 2)
        c.check("without a group the banks go in ascending order", written == list(range(24)),
                str(written))
        c.check("and the trace shows the moment with both at level 0", broken is not None)
        raw.ask("*RCL 1;ROUT:EXCL:DEF 1,(@3,150);*OPC?")
        for n, lowered in ((2, 0), (1, 18)):
            answer, written, broken = recall(raw, log, n)
            c.check(f"*RCL {n} with the group is carried out", answer == '0,"No error"', answer)
            c.check(f"*RCL {n}: the raising banks first, bank {lowered} last",
                    written == [b for b in range(24) if b != lowered] + [lowered], str(written))
            c.check(f"*RCL {n}: no moment of the trace has both channels at level 0",
                    broken is None, str(broken))
        c.check("karven still runs", sim.alive())
    finally:
        raw.close()
        stop_traced(sim)
        shutil.rmtree(work, ignore_errors=True)
    return c.finish()


sys.exit(main())
