"""karven-sim on a private Xvfb with remote control on: a remote command shows on the screen in
KARVEN's window and in the board view; the operator's real clicks still reach the board while a
client floods; a port in use gives the error box and the program goes on.

    remote_desktop_test.py KARVEN_SIM
"""
import os
import socket
import subprocess
import sys
import tempfile
import time

from remote_support import (Checks, Client, Sim, deadline,
                            error_boxes, start_xvfb, xdotool)

program = sys.argv[1]
c = Checks()


def find_window(name, seconds=20, pid=None):
    more = deadline(seconds)
    only = ["--pid", str(pid)] if pid else []
    while more():
        found = xdotool("search", "--onlyvisible", *only, "--name", f"^{name}$")
        if found:
            return found.split()[0]
        time.sleep(0.1)
    return None


def screenshot(window):
    """The window's pixels: (width, height, rgb bytes)."""
    data = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                          capture_output=True).stdout
    fields = []
    at = 0
    while len(fields) < 4:  # P6 width height maxval, separated by white space
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:]


def pixel(shot, x, y):
    width, _, rgb = shot
    i = (y * width + x) * 3
    return "#%02X%02X%02X" % (rgb[i], rgb[i + 1], rgb[i + 2])


# Channel 13 sits in column 1, row 5: its picture at (35, 185) of KARVEN's client area. Pixel
# (6, 9) of the picture is red in the plus and light grey in the ring; (4, 9) dark grey, black.
def picture_13(window):
    shot = screenshot(window)
    return pixel(shot, 35 + 6, 185 + 9), pixel(shot, 35 + 4, 185 + 9)


PLUS = ("#FF0000", "#808080")
RING = ("#C0C0C0", "#000000")
HIGH = (0xE0, 0x00, 0x00)   # the board view's mark of an output at 1
DIFFER = (0xFF, 0xE3, 0x4D)  # the board view's fill of a channel that differs from KARVEN


def colour_pixels(shot, colour):
    width, height, rgb = shot
    found = []
    wanted = bytes(colour)
    at = rgb.find(wanted)
    while at != -1:
        if at % 3 == 0:
            found.append(((at // 3) % width, (at // 3) // width))
        at = rgb.find(wanted, at + 1)
    return found


def board_view_tests(sim, main, board):
    a = Client(sim.port)
    c.check("channel 13 starts with the plus", picture_13(main) == PLUS, str(picture_13(main)))
    before = screenshot(board)
    high_before = colour_pixels(before, HIGH)
    a.ask("CHAN 0,(@13);*OPC?")
    time.sleep(0.4)
    c.check("a remote CHAN 0,(@13) gives indicator 13 the ring", picture_13(main) == RING,
            str(picture_13(main)))
    after = screenshot(board)
    high_after = set(colour_pixels(after, HIGH))
    gone = [p for p in high_before if p not in high_after]
    # The grid's marks at start are all high: their bounding box is the grid, 24 x 8 cells.
    xs = [p[0] for p in high_before]
    ys = [p[1] for p in high_before]
    pitch_x = (max(xs) - min(xs) + 1) / 24
    pitch_y = (max(ys) - min(ys) + 1) / 8
    cells = {(int((x - min(xs)) // pitch_x), int((y - min(ys)) // pitch_y)) for x, y in gone}
    c.check("the board view shows output 13 low (column 1, row 5) and nothing else",
            cells == {(1, 5)}, str(cells))
    c.check("the board view marks no channel as differing",
            not colour_pixels(after, DIFFER))
    a.ask("CHAN 1,(@13);*OPC?")
    a.close()


# The flooding client, a process of its own so that it shares no interpreter with the poller:
# sends pipelined lines, each a bank write and a query, reads what comes back, and stops after
# its count or its time. The answers are two bytes a line, so that a flooder starved of CPU by
# other tests never comes near the 1 MiB of unread answers for which the server drops a client.
FLOODER = r"""
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.setblocking(False)
batch = b"CHAN 0,(@160:167);CHAN? (@13)\n" * 200
sent = 0
end = time.monotonic() + float(sys.argv[2])
pending = memoryview(b"")
while time.monotonic() < end and sent < 400000:
    try:
        if not pending:
            pending = memoryview(batch)
            sent += 200
        pending = pending[s.send(pending):]
    except BlockingIOError:
        time.sleep(0.0005)
    try:
        while s.recv(1 << 20):
            pass
    except BlockingIOError:
        pass
print(sent)
"""


def stacking():
    """The top-level windows as xwininfo lists them: the top-most first."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                          text=True).stdout
    return [int(line.split()[0], 16) for line in tree.splitlines()
            if line.strip().startswith("0x")]


def identify_tests(sim, main, board):
    """SYSTem:IDENtify ON brings KARVEN's window to the front and flashes its caption until OFF;
    nothing on the board changes."""
    a = Client(sim.port)
    levels = a.ask("CHAN? (@0:191);CLOC? (@0:2)")
    xdotool("windowraise", board)  # the board view above KARVEN's window
    time.sleep(0.3)
    before = stacking()
    a.ask("SYST:IDEN ON;*OPC?")
    time.sleep(0.3)
    order = stacking()
    c.check("identify: KARVEN's window comes above the board view",
            int(main) in order and int(board) in order and
            order.index(int(main)) < order.index(int(board)) and
            before.index(int(main)) > before.index(int(board)), f"{before} then {order}")
    seen = set()
    more = deadline(2)
    while more():
        seen.add(xdotool("getwindowname", main).strip())
        time.sleep(0.1)
    c.check("identify: the caption flashes", seen == {"C=01110000", ">> C=01110000 <<"},
            str(seen))
    c.check("identify: SYSTem:IDENtify? says so", a.ask("SYST:IDEN?") == "1")
    a.ask("SYST:IDEN OFF;*OPC?")
    time.sleep(0.2)
    seen = set()
    more = deadline(1.2)
    while more():
        seen.add(xdotool("getwindowname", main).strip())
        time.sleep(0.1)
    c.check("identify off: the caption stays as it is", seen == {"C=01110000"}, str(seen))
    c.check("identify: nothing on the board changed",
            a.ask("CHAN? (@0:191);CLOC? (@0:2)") == levels and a.ask("SYST:ERR?") ==
            '0,"No error"')
    a.close()


def flood_tests(sim, main):
    """A client floods; real clicks on channel 13 still reach the board, as a second client
    sees. How long a click waits is measured exactly by click_flood_test."""
    poller = Client(sim.port)
    level = poller.ask("CHAN? (@13)")
    flooder = subprocess.Popen([sys.executable, "-c", FLOODER, str(sim.port), "8"],
                               stdout=subprocess.PIPE, text=True)
    time.sleep(1.0)
    # What the poller's own query costs during the flood: it is part of every figure below.
    trips = []
    for _ in range(20):
        start = time.monotonic()
        poller.ask("CHAN? (@13)")
        trips.append((time.monotonic() - start) * 1000)
        time.sleep(0.01)
    latencies = []
    for _ in range(5):
        subprocess.run(["xdotool", "mousemove", "--window", main, "45", "195", "click", "1"])
        clicked = time.monotonic()
        while time.monotonic() - clicked < 2:
            now = poller.ask("CHAN? (@13)")
            if now != level:
                latencies.append((time.monotonic() - clicked) * 1000)
                level = now
                break
        time.sleep(0.3)
    flooded = int(flooder.communicate(timeout=30)[0] or 0)
    trips.sort()
    print(f"flood: {flooded} lines sent; a second client's query during it: median "
          f"{trips[len(trips) // 2]:.1f} ms, max {trips[-1]:.1f} ms")
    print("click to board, seen by that client: "
          + ", ".join(f"{x:.1f}" for x in latencies) + " ms")
    c.check("the flood ran", flooded > 1000, str(flooded))
    c.check("every click reached the board during the flood", len(latencies) == 5,
            str(latencies))
    c.check("the program lives on", sim.alive() and poller.ask("*OPC?") == "1")
    poller.close()


def read(file):
    file.seek(0)
    return file.read()[-2000:]


def x_answers(seconds=30):
    """Waits until the X server takes connections again: after a flood it may lag behind."""
    more = deadline(seconds)
    while more():
        if subprocess.run(["xdotool", "getmouselocation"], capture_output=True).returncode == 0:
            return True
        time.sleep(0.2)
    return False


def port_in_use_tests(env):
    c.check("the X server answers", x_answers())
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    port = taken.getsockname()[1]
    out = tempfile.TemporaryFile(mode="w+")
    err = tempfile.TemporaryFile(mode="w+")
    process = subprocess.Popen([program, f"--remote={port}"], stdout=out, stderr=err, env=env,
                               text=True)
    try:
        main = find_window("C=01110000", pid=process.pid)
        board = find_window("Simulated board", pid=process.pid)
        c.check("the main window is there", main is not None,
                f"(exit status {process.poll()}; Xvfb: {xvfb.poll()}; "
                f"windows: {xdotool('search', '--name', '.')}; {read(err)})")
        c.check("the board view is there", board is not None)

        box = None
        more = deadline(15)
        while more() and not box:
            box = (error_boxes(process.pid) or [None])[0]
            time.sleep(0.1)
        c.check("a port in use gives the error box (titled KARVEN)", box is not None)
        if box:
            # With no window manager the box has the focus only when given it.
            xdotool("windowfocus", "--sync", box)
            xdotool("key", "Return")
        more = deadline(10)
        while more() and error_boxes(process.pid):
            time.sleep(0.1)
        left = error_boxes(process.pid)
        c.check("the box closes and the program goes on",
                not left and process.poll() is None
                and find_window("C=01110000", pid=process.pid) == main,
                f"(boxes {left}, exit status {process.poll()})")
        out.seek(0)
        c.check("no listening line is printed", "listens" not in out.read())
    finally:
        process.terminate()
        process.wait(5)
        taken.close()


xvfb, display = start_xvfb()
os.environ["DISPLAY"] = display  # for xdotool and import too
env = dict(os.environ)
env.pop("QT_QPA_PLATFORM", None)
try:
    port_in_use_tests(env)  # first: after the flood the X server may lag behind for a while
    with Sim(program, env) as sim:
        main = find_window("C=01110000")
        board = find_window("Simulated board")
        c.check("both windows appear", main is not None and board is not None)
        if main and board:
            time.sleep(0.5)
            board_view_tests(sim, main, board)
            identify_tests(sim, main, board)
            flood_tests(sim, main)
finally:
    xvfb.terminate()
    xvfb.wait()
sys.exit(c.finish())
