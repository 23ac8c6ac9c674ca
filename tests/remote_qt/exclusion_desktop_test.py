"""karven-sim on a private Xvfb with exclusion group 1 of channels 3 and 100 in its setups file:
a --recall of a setup that breaks the group is refused with the error box and standard error,
nothing is written and the program serves; the operator's real click and command box that
would break the group give the error box and change nothing, and the same click goes through
once the other channel is back at level 1.

    exclusion_desktop_test.py KARVEN_SIM
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from remote_support import (LISTENING, Checks, Client, deadline,
                            error_boxes, start_xvfb, stop_process, xdotool)

program = sys.argv[1]
c = Checks()

SETUPS = (b'KARVEN setups 1\n'
          b'setup 3 "" BANK 255,(@1:11,13:23);BANK 247,(@0);BANK 239,(@12);CLOC 1,(@0:2)\n'
          b'exclusion 1 (@3,100)\n')
REFUSED = "Channels 3 and 100 of exclusion group 1 would be at level 0 together"


def indicator(channel):
    """The middle of a channel's indicator in the window: 24 columns of 8 under the control
    panel, which is 28 pixels high."""
    return str(30 * (channel // 8) + 15), str(28 + 31 * (channel % 8) + 12)


def wait_box(pid, seconds=10):
    more = deadline(seconds)
    while more():
        found = error_boxes(pid)
        if found:
            return found[0]
        time.sleep(0.05)
    return None


def close_box(box, pid):
    xdotool("windowfocus", "--sync", box)
    xdotool("key", "Return")
    gone = deadline(5)
    while gone() and box in error_boxes(pid):
        time.sleep(0.05)


def find_window(name, pid, seconds=20):
    more = deadline(seconds)
    while more():
        found = xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", f"^{name}$")
        if found:
            return found.split()[0]
        time.sleep(0.1)
    return None


def until(ask, expected, seconds=3):
    more = deadline(seconds)
    answer = ask()
    while more() and answer != expected:
        time.sleep(0.05)
        answer = ask()
    return answer


def main_test(config):
    folder = os.path.join(config, "karven")
    os.makedirs(folder)
    with open(os.path.join(folder, "SIM.setups"), "wb") as f:
        f.write(SETUPS)
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    env["XDG_CONFIG_HOME"] = config
    err = tempfile.TemporaryFile(mode="w+")
    process = subprocess.Popen([program, "--remote=0", "--recall=3"], stdout=subprocess.PIPE,
                               stderr=err, env=env, text=True)
    try:
        box = wait_box(process.pid, 20)
        c.check("a recall at start that breaks the group: the error box", box is not None)
        if box:
            close_box(box, process.pid)
        err.seek(0)
        said = err.read()
        c.check("standard error says which setup and why",
                f"setup 3 was not recalled (-221, Settings conflict): {REFUSED}." in said, said)
        match = LISTENING.match(process.stdout.readline().rstrip("\n"))
        c.check("the program serves", match is not None and process.poll() is None)
        if not match:
            return
        client = Client(int(match.group(1)))
        c.check("nothing of the setup was written", client.ask("BANK? (@0,12)") == "255,255")
        c.check("the group is the file's", client.ask("ROUT:EXCL:CAT?;ROUT:EXCL:DEF? 1") ==
                "1;(@3,100)")
        client.ask("CHAN 0,(@3);*OPC?")
        main = find_window("C=01110000", process.pid)
        c.check("the main window is there", main is not None)
        if not main:
            return

        x, y = indicator(100)
        xdotool("mousemove", "--window", main, x, y, "click", "1")
        box = wait_box(process.pid)
        c.check("a click that breaks the group: the error box", box is not None)
        c.check("the click wrote nothing", client.ask("CHAN? (@3,100)") == "0,1")
        if box:
            close_box(box, process.pid)

        xdotool("windowfocus", "--sync", main)
        xdotool("type", "--delay", "30", "100-")
        box = wait_box(process.pid)
        c.check("the command box's 100- that breaks the group: the error box", box is not None)
        c.check("the command box wrote nothing", client.ask("CHAN? (@3,100)") == "0,1")
        if box:
            close_box(box, process.pid)

        x, y = indicator(3)
        xdotool("mousemove", "--window", main, x, y, "click", "1")
        c.check("a click that keeps the group goes through",
                until(lambda: client.ask("CHAN? (@3)"), "1") == "1")
        xdotool("windowfocus", "--sync", main)
        xdotool("type", "-")
        c.check("then the command box's - on 100 goes through",
                until(lambda: client.ask("CHAN? (@100)"), "0") == "0")
        c.check("and no error box came", not error_boxes(process.pid))
        client.close()
    finally:
        stop_process(process)


xvfb, display = start_xvfb("1280x1024x24")
os.environ["DISPLAY"] = display
base = tempfile.mkdtemp(prefix="karven-exclusion-desktop-")
try:
    main_test(os.path.join(base, "config"))
finally:
    xvfb.terminate()
    xvfb.wait()
    shutil.rmtree(base, ignore_errors=True)
sys.exit(c.finish())
