"""karven on a fake PCI board (a tree of its own shown in place of /sys/bus/pci/devices in a
private mount namespace, under strace) with its front panel in headless Chromium: the page
shows the board's levels, a click on Channel 13 makes exactly the window's write of bank 1 on
the board's resource file, and a raw client's change shows on the page within 100 ms. Needs
root for the mount namespace; skipped (77) otherwise.

    fake_board_test.py KARVEN FAKE_PCI_SH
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
from remote_support import Checks, Client, offscreen_env, skip_without_fake_board  # noqa: E402

from browser_support import Browser, Program  # noqa: E402
from front_panel_test_support import checked, live, raw_line_latency, switches, wait  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

karven, fake_pci = sys.argv[1], sys.argv[2]
skip_without_fake_board("strace")
c = Checks()
# The port accesses of one bank write as the window makes it, bank 1 with channel 13 at 0:
# the data byte on port A, its read-back, the six strobes of bank 1's select code on port C,
# port A back to idle. (offset, written byte or None for a read)
BANK1 = [(0, 0xDF), (0, None), (2, 0x70), (2, 0x60), (2, 0x62), (2, 0x60), (2, 0x70), (2, 0x70),
         (0, 0xFF)]
ACCESS = re.compile(r'^\d+ +(pwrite64|pread64)\(\d+, "((?:\\x[0-9a-f]{2})*)", 1, (\d+)\) += 1')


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


def lines(log):
    with open(log) as f:
        return len(f.readlines())


def stop_traced(program):
    """Ends karven, then its tracer: strace ended first leaves the program it started running."""
    pid = program.process.pid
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
    for child in children:
        try:
            os.kill(child, signal.SIGKILL)
        except ProcessLookupError:
            pass
    program.stop()


def main():
    work = tempfile.mkdtemp(prefix="karven-web-board-")
    tree = os.path.join(work, "tree")
    log = os.path.join(work, "strace.log")
    subprocess.run(["bash", "-c", f'source "{fake_pci}"; add_function "$0" 0000:05:00.0 0x0E60 '
                    '0xE000', tree], check=True)
    command = ["unshare", "--mount", "sh", "-c",
               'mount --bind "$0" /sys/bus/pci/devices && log=$1 && shift && '
               'exec strace -qq -f -xx -e trace=pwrite64,pread64 -o "$log" "$@"',
               tree, log, karven]
    program = Program(command, env=offscreen_env())
    browser = Browser()
    raw = Client(program.raw)
    try:
        driver = browser.driver
        driver.get(program.url)
        c.check("the page comes live on karven", wait(lambda: live(driver), 15))
        board = raw.ask("CHAN? (@0:191)").split(",")
        c.check("192 switches at the board's levels",
                [s[1] for s in switches(driver)] == ["true" if v == "1" else "false"
                                                     for v in board])
        c.check("the page names the board by its base address",
                driver.find_element(By.ID, "serial").text == "0xE000")
        time.sleep(0.5)
        mark = lines(log)
        driver.find_element(By.CSS_SELECTOR, "[aria-label='Channel 13']").click()
        c.check("the click sets channel 13 to 0", wait(lambda: raw.ask("CHAN? (@13)") == "0"))
        time.sleep(0.5)
        seen = accesses(log, mark)
        c.check("the click makes exactly the window's write of bank 1", seen == BANK1, seen)
        with open(os.path.join(tree, "0000:05:00.0", "resource2"), "rb") as f:
            registers = f.read()
        c.check("the resource file holds port A idle and port C at rest",
                registers[0] == 0xFF and registers[2] == 0x70, registers[:4].hex())
        c.check("the page shows it", wait(lambda: checked(driver, 13) == "false"))
        raw_line_latency(c, driver, raw)
        c.check("karven still runs", program.alive())
    finally:
        raw.close()
        browser.quit()
        stop_traced(program)
        shutil.rmtree(work, ignore_errors=True)
    return c.finish()


sys.exit(main())
