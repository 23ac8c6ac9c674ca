"""karven on a fake PCI board (a tree of its own shown in place of /sys/bus/pci/devices in a
private mount namespace) with its window shown on a private Xvfb, its scans timed on the
board's own accesses: every one-byte access to the board's resource file with the steady
clock's time, noted by a library loaded into karven. Each step is timed from the latch that set
its channel to 0 to the latch that set it back; each figure is printed. A dwell shorter than
asked fails at once, the medians always count, and a run that a loaded machine spoiled is run
once more (at most three runs). The bounds on the worst cases (the 99th percentile, a sweep's
start) are asserted where a thread of the test that waits for its times as the scan's timer
does, during that very run, woke and came within 1 ms of them at its 99th percentile; on a
machine more loaded than that, what was seen is printed, not judged. Needs root and Xvfb;
skipped (77) otherwise.

    scan_timing_test.py KARVEN FAKE_PCI_SH ACCESS_TIMES_LIBRARY
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote_qt"))
from remote_support import Checks, Client, Sim, skip_without_fake_board, start_xvfb  # noqa: E402

karven, fake_pci, access_times = sys.argv[1], sys.argv[2], sys.argv[3]
skip_without_fake_board("Xvfb")
c = Checks()
ATTEMPTS = 3


class Lateness:
    """The machine's own share of a late step, measured while the scan runs: a thread that waits
    for a time 10 ms away as the scan's timer does, asleep until 1 ms before it (the least the
    timer wakes early) and spinning the rest, notes how late it woke from its sleep and how late
    it came to the time."""

    EARLY = 0.001

    def __init__(self):
        self.woke, self.came = [], []
        self.running = True
        self.thread = threading.Thread(target=self.sample)
        self.thread.start()

    def sample(self):
        while self.running:
            due = time.monotonic() + 0.01
            time.sleep(0.01 - self.EARLY)
            self.woke.append(time.monotonic() - (due - self.EARLY))
            while time.monotonic() < due:
                pass
            self.came.append(time.monotonic() - due)

    def stop(self):
        """The 99th percentiles in ms, of coming to the time and of waking, and how many waits
        they are of."""
        self.running = False
        self.thread.join()
        return percentile(self.came) * 1000, percentile(self.woke) * 1000, len(self.came)


def percentile(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, len(ordered) * 99 // 100)] if ordered else 0


def steps(log, since):
    """The steps of the accesses noted from byte since of log: (channel, start, dwell) in
    microseconds, in the order they began. A port C write that raises a column line latches
    port A into the bank of its half line, its one low row line and that column."""
    with open(log) as f:
        f.seek(since)
        lines = f.read().splitlines()
    port_a, held, began, out = 0xFF, [0xFF] * 24, {}, []
    for line in lines:
        kind, offset, value, ns = line.split()
        offset, value, micros = int(offset), int(value), int(ns) / 1000
        if kind != "W":
            continue
        if offset == 0:
            port_a = value
        elif offset == 2 and value & 0x0F:
            rows = (value >> 4 & 7) ^ 7
            bank = 12 * (value >> 7) + 4 * (rows.bit_length() - 1) + (value & 0x0F).bit_length() - 1
            for k in range(8):
                was, now = held[bank] >> k & 1, port_a >> k & 1
                if was and not now:
                    began[8 * bank + k] = micros
                elif now and not was:
                    out.append((8 * bank + k, began[8 * bank + k], micros - began[8 * bank + k]))
            held[bank] = port_a
    return sorted(out, key=lambda step: step[1])


def figures(found, micros):
    """count, least, median, 99th percentile and most of the dwells' errors, in ms."""
    errors = sorted((dwell - micros) / 1000 for _, _, dwell in found)
    if not errors:
        return 0, 0, 0, 0, 0
    return (len(errors), errors[0], errors[len(errors) // 2],
            errors[min(len(errors) - 1, len(errors) * 99 // 100)], errors[-1])


def text(f):
    return (f"{f[0]} steps, error median {f[2]:.3f} ms, p99 {f[3]:.3f} ms, least {f[1]:.3f} ms, "
            f"most {f[4]:.3f} ms")


def scan(owner, log, line):
    """Runs the scan that line starts to its end; its steps, the machine's lateness meanwhile,
    and what the queue held afterwards."""
    since = os.path.getsize(log)
    lateness = Lateness()
    try:
        done = owner.ask(line + ";INIT;*OPC?")
    finally:
        machine = lateness.stop()
    error = owner.ask("SYST:ERR?")
    c.check(f"{line}: the scan ran to its end", done == "1" and error == '0,"No error"',
            done + " " + error)
    return steps(log, since), machine


def judged(name, seen, bound, machine):
    """A bound on a worst case: a figure within it passes; one beyond it fails where the
    machine's own waiting thread woke and came within 1 ms of its times at the 99th percentile
    during the run, and is printed, not judged, where the machine itself was later than that."""
    came, woke, waits = machine
    measured = (f"meanwhile a thread waiting as the timer does came {came:.3f} ms late at its "
                f"99th percentile, woken {woke:.3f} ms late ({waits} waits of 10 ms)")
    if seen <= bound or (came <= 1.0 and woke <= 1.0):
        c.check(f"{name} within {bound} ms ({seen:.3f} ms; {measured})", seen <= bound)
    else:
        print(f"not judged: {name} was {seen:.3f} ms, above its bound of {bound} ms, but "
              f"{measured}")


def ten_millisecond_dwells(owner, log):
    for attempt in range(1, ATTEMPTS + 1):
        found, machine = scan(owner, log, "ROUT:SCAN (@3,12,100,13);"
                              "ROUT:CHAN:DEL 0.01,(@3,12,100,13);TRIG:SOUR IMM;TRIG:COUN 50")
        f = figures(found, 10_000)
        print(f"10 ms dwell, run {attempt}: {text(f)}")
        c.check(f"10 ms dwell, run {attempt}: 200 steps, none shorter than asked",
                f[0] == 200 and f[1] >= 0, text(f))
        if f[2] <= 0.5 and f[3] <= 2.0:
            break
    c.check(f"10 ms dwell: median error within 0.5 ms ({f[2]:.3f} ms)", f[2] <= 0.5)
    judged("10 ms dwell: 99th percentile error", f[3], 2, machine)


def one_millisecond_dwells(owner, log):
    found, _ = scan(owner, log, "ROUT:SCAN (@3,12,100,13);ROUT:CHAN:DEL 0.001,(@3,12,100,13);"
                    "TRIG:SOUR IMM;TRIG:COUN 100")
    f = figures(found, 1_000)
    print(f"1 ms dwell: {text(f)}")
    c.check("1 ms dwell: 400 steps, none shorter than asked", f[0] == 400 and f[1] >= 0, text(f))
    c.check(f"1 ms dwell: median error within 1 ms ({f[2]:.3f} ms)", f[2] <= 1.0)


def timer_sweeps(owner, log):
    for attempt in range(1, ATTEMPTS + 1):
        found, machine = scan(owner, log, "ROUT:SCAN (@5,6);ROUT:CHAN:DEL 0.01,(@5,6);"
                              "TRIG:SOUR TIM;TRIG:TIM 0.05;TRIG:COUN 20")
        starts = [start for channel, start, _ in found if channel == 5]
        c.check(f"TRIG:TIM 0.05, run {attempt}: 20 sweeps", len(starts) == 20, str(len(starts)))
        worst = max((abs(s - starts[0] - 50_000 * k) for k, s in enumerate(starts)),
                    default=0) / 1000
        print(f"TRIG:TIM 0.05, run {attempt}: sweeps start at most {worst:.3f} ms from their time")
        if worst <= 5:
            break
    judged("TRIG:TIM 0.05: a sweep's start from its time", worst, 5, machine)


def main():
    work = tempfile.mkdtemp(prefix="karven-scan-timing-")
    tree = os.path.join(work, "tree")
    log = os.path.join(work, "accesses")
    open(log, "w").close()
    subprocess.run(["bash", "-c", f'source "{fake_pci}"; add_function "$0" 0000:05:00.0 0x0E60 '
                    '0xE000', tree], check=True)
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
               XDG_CONFIG_HOME=os.path.join(work, "config"), KARVEN_ACCESS_TIMES=log)
    # The library is preloaded into karven alone (unshare and sh are not built with the
    # sanitizers), behind the sanitizers' runtimes it needs in a sanitizer build, which must come
    # first in line.
    needs = subprocess.run(["ldd", access_times], capture_output=True, text=True).stdout
    runtimes = re.findall(r"=> (\S*/lib(?:asan|ubsan)\.so\S*)", needs)
    preload = ":".join(runtimes + [access_times])
    sim = None
    try:
        sim = Sim("unshare", env=env, args=[
            "--mount", "sh", "-c",
            'mount --bind "$0" /sys/bus/pci/devices && preload=$1 && shift && '
            'exec env LD_PRELOAD="$preload" "$@"',
            tree, preload, karven, "--remote=0"])
        time.sleep(0.5)  # the window is mapped and painted before the timing starts
        owner = Client(sim.port, timeout=30)
        c.check("the board's accesses are noted", os.path.getsize(log) > 0)
        owner.ask("*RST;*OPC?")
        ten_millisecond_dwells(owner, log)
        one_millisecond_dwells(owner, log)
        timer_sweeps(owner, log)
        c.check("karven still runs", sim.alive())
        owner.close()
    finally:
        if sim is not None:
            sim.stop()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    return c.finish()


sys.exit(main())
