"""Shared by the remote-control tests: karven-sim started with --remote=0, a line client."""
import ctypes
import os
import re
import select
import socket
import subprocess
import sys
import time

LISTENING = re.compile(r"^KARVEN listens for SCPI commands on 127\.0\.0\.1:(\d+)$")


def stop_process(process):
    """SIGTERM, as a session's end sends it; SIGKILL after 5 s."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Sim:
    """karven-sim listening on a port the system chose; stopped on exit."""

    def __init__(self, program, env=None, args=("--remote=0",)):
        self.process = subprocess.Popen([program, *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 20)
        line = self.process.stdout.readline().rstrip("\n") if ready else ""
        match = LISTENING.match(line)
        if not match:
            self.stop()
            raise RuntimeError(f"karven-sim did not say where it listens: {line!r}")
        self.line = line
        self.port = int(match.group(1))

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        stop_process(self.process)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class Client:
    """A raw TCP client that sends bytes and reads answer lines."""

    def __init__(self, port, timeout=5.0):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.pending = b""

    def send(self, data):
        self.socket.sendall(data if isinstance(data, bytes) else data.encode())

    def line(self):
        while b"\n" not in self.pending:
            chunk = self.socket.recv(65536)
            if not chunk:
                raise ConnectionError("closed by karven-sim")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def ask(self, text):
        self.send(text + "\n")
        return self.line()

    def close(self):
        self.socket.close()


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print(f"ok   {name}")
        else:
            self.failed += 1
            print(f"FAIL {name} {detail}")
        sys.stdout.flush()

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 0 if self.failed == 0 else 1


def skip_without_fake_board(tool):
    """The fake board's tests show their PCI tree in a private mount namespace (root only) and
    watch the program with TOOL: skipped (77) where either is missing."""
    import shutil
    if os.geteuid() != 0 or subprocess.run(["unshare", "--mount", "true"]).returncode != 0:
        print("no private mount namespace here (needs root): skipped")
        sys.exit(77)
    if shutil.which(tool) is None:
        print(f"no {tool}: skipped")
        sys.exit(77)


def offscreen_env():
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "offscreen"
    return env


def deadline(seconds):
    end = time.monotonic() + seconds
    return lambda: time.monotonic() < end


def start_xvfb(screen="1920x1080x24"):
    """A private Xvfb and its display name. -noreset: by default the server resets when its last
    client goes and drops a client that connected meanwhile; programs here start right after
    xdotool's probes."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen,
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()


def error_boxes(pid):
    """The program's visible windows titled KARVEN: its error boxes."""
    found = xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", ".").split()
    return [w for w in found if xdotool("getwindowname", w) == "KARVEN"]


def close_window(display_name, window):
    """The window manager's close button: WM_DELETE_WINDOW, through libX11."""
    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(Event)]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(display_name.encode())
    if not display:
        return False
    event = Event()
    event.message.type = 33  # ClientMessage
    event.message.window = window
    event.message.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.message.format = 32
    event.message.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)
    return True
