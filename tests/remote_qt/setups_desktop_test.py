"""karven-sim on a private Xvfb with a setups file that does not read, and with --recall of a
setup never saved: its raw port answers within 5 s of the start while the error box is up, the
box says so once, the program goes on, the damaged file is kept aside byte-identical and new
writes go to a new file.

    setups_desktop_test.py KARVEN_SIM
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

from remote_support import (LISTENING, Checks, Client, deadline,
                            error_boxes, start_xvfb, xdotool)

program = sys.argv[1]
c = Checks()


def close_boxes(pid, seconds=15):
    """Closes each error box as it comes, until none comes for a second; how many there were."""
    closed = 0
    more = deadline(seconds)
    quiet_since = time.monotonic()
    while more() and time.monotonic() - quiet_since < 1.5:
        found = error_boxes(pid)
        if not found:
            time.sleep(0.1)
            continue
        xdotool("windowfocus", "--sync", found[0])
        xdotool("key", "Return")
        closed += 1
        gone = deadline(5)
        while gone() and found[0] in error_boxes(pid):
            time.sleep(0.05)
        quiet_since = time.monotonic()
    return closed


def run(config, *args):
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    env["XDG_CONFIG_HOME"] = config
    err = tempfile.TemporaryFile(mode="w+")
    process = subprocess.Popen([program, "--remote=0", *args], stdout=subprocess.PIPE,
                               stderr=err, env=env, text=True)
    return process, err


def port_of(process, seconds=20):
    ready, _, _ = select.select([process.stdout], [], [], seconds)
    if not ready:
        return None
    line = process.stdout.readline().rstrip("\n")
    match = LISTENING.match(line)
    return int(match.group(1)) if match else None


def served_while_box_is_up(name, process, started):
    """The box of the start is up and the raw port answers *IDN?, both within 5 s of the
    start; the box is still up after the answer. Returns the port."""
    port = port_of(process, 5)
    c.check(f"{name}: listening within 5 s of the start",
            port is not None and time.monotonic() - started < 5, f"(port {port})")
    box = deadline(max(0.1, 5 - (time.monotonic() - started)))
    while box() and not error_boxes(process.pid):
        time.sleep(0.05)
    c.check(f"{name}: its error box is up within 5 s", bool(error_boxes(process.pid)))
    if port is None:
        return None
    client = Client(port)
    answer = client.ask("*IDN?")
    client.close()
    c.check(f"{name}: *IDN? answered within 5 s of the start, while the box is up",
            answer.startswith("KARVEN,") and time.monotonic() - started < 5 and
            bool(error_boxes(process.pid)), f"({answer!r})")
    return port


def stop(process):
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def damaged_file(config):
    folder = os.path.join(config, "karven")
    os.makedirs(folder)
    damaged = b'KARVEN setups 1\nlabel 3 "torn by ha'
    with open(os.path.join(folder, "SIM.setups"), "wb") as f:
        f.write(damaged)
    started = time.monotonic()
    process, err = run(config)
    try:
        port = served_while_box_is_up("a damaged file", process, started)
        closed = close_boxes(process.pid)
        err.seek(0)
        said = err.read()
        c.check("a damaged file: one error box", closed == 1, f"({closed}; {said!r})")
        c.check("it says what is wrong, where, and where the file went",
                "SIM.setups does not read (line 2: the line does not end" in said and
                "It is kept as " + os.path.join(folder, "SIM.setups.bad-") in said, said)
        c.check("the program goes on and listens", port is not None and process.poll() is None)
        aside = [n for n in os.listdir(folder) if n.startswith("SIM.setups.bad-")]
        c.check("the file is kept aside byte-identical",
                len(aside) == 1 and open(os.path.join(folder, aside[0]), "rb").read() == damaged,
                str(os.listdir(folder)))
        if port:
            client = Client(port)
            c.check("it starts with no setups", client.ask("MEM:STAT:CAT?;CHAN:LAB? (@3)") ==
                    '"";""')
            c.check("a new write makes a new file",
                    client.ask('CHAN:LAB "new",(@3);*OPC?') == "1" and
                    open(os.path.join(folder, "SIM.setups"), "rb").read() ==
                    b'KARVEN setups 1\nlabel 3 "new"\n')
            client.close()
        c.check("the kept file stays", len(
            [n for n in os.listdir(folder) if n.startswith("SIM.setups.bad-")]) == 1)
    finally:
        stop(process)


def recall_never_saved(config):
    started = time.monotonic()
    process, err = run(config, "--recall=7")
    try:
        port = served_while_box_is_up("--recall of a setup never saved", process, started)
        closed = close_boxes(process.pid)
        err.seek(0)
        said = err.read()
        c.check("--recall of a setup never saved: one error box", closed == 1, f"({closed})")
        c.check("it says which and why", "setup 7 was not recalled (-224, Illegal parameter "
                "value): setup 7 was never saved" in said, said)
        c.check("the program goes on with start-up's levels", port is not None and
                Client(port).ask("BANK? (@0:1);CLOC? (@0:2)") == "255,255;1,1,1")
    finally:
        stop(process)


xvfb, display = start_xvfb("1280x1024x24")
os.environ["DISPLAY"] = display
base = tempfile.mkdtemp(prefix="karven-setups-desktop-")
try:
    damaged_file(os.path.join(base, "damaged"))
    recall_never_saved(os.path.join(base, "damaged"))
finally:
    xvfb.terminate()
    xvfb.wait()
    shutil.rmtree(base, ignore_errors=True)
sys.exit(c.finish())
