"""Hostile and careless clients against the real program over loopback: floods of empty lines,
resets while answers are sent, half-closed clients, connect-send-close cycles, a line of large
answers, a shortage of descriptors, common commands without '*', two query lines in one packet.
Every case is bounded in count and time, stops by itself, asserts its own limit and prints what
it measured.

    hostile_test.py --sim KARVEN_SIM       karven-sim on the offscreen platform, started here
    hostile_test.py --port PORT --pid PID  a program already listening (karven.exe under Wine;
                                           PID is the program or the launcher that started it)
"""
import argparse
import os
import resource
import socket
import statistics
import struct
import sys
import time

from remote_support import Checks, Client, Sim, deadline, offscreen_env

c = Checks()
SANITIZED = "ASAN_OPTIONS" in os.environ
# Resident memory a case may add: the bounds of the input, of the answers and of the clients
# come to a few MiB; the rest is allocator slack.
MEMORY_MB = 20
IDN = "KARVEN,PCI-DIO24D/H,"
BIG_LIST = "(@" + ",".join(["0:191"] * 21) + ")"  # 4032 channels: about 8 KB of answer


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def rss_mb(pid):
    return status_kb(pid, "VmRSS") / 1024


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def program_process(pid):
    """The process that runs the program: pid itself, or the one of its descendants (Wine's
    loader) with the most resident memory."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except OSError:
                pass
    family, todo = [], [pid]
    while todo:
        p = todo.pop()
        family.append(p)
        todo.extend(children.get(p, []))
    return max(family, key=lambda p: status_kb(p, "VmRSS") if os.path.exists(f"/proc/{p}") else 0)


def connect(port, timeout=5.0):
    return socket.create_connection(("127.0.0.1", port), timeout=timeout)


def reset(s):
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close()


def read_to_end(s, limit):
    return read_until_closed(s, limit)[0]


def read_until_closed(s, limit):
    """What came, and whether the program closed the connection within limit seconds."""
    got = b""
    more = deadline(limit)
    while more():
        try:
            chunk = s.recv(65536)
        except (socket.timeout, ConnectionResetError):
            break
        if not chunk:
            return got, True
        got += chunk
    return got, False


def served(port, limit=1.0):
    """How long a new client waits for *IDN?; None when it got no answer within limit."""
    start = time.monotonic()
    try:
        x = Client(port, timeout=limit)
        ok = x.ask("*IDN?").startswith(IDN)
        x.close()
    except OSError:
        return None
    took = time.monotonic() - start
    return took if ok else None


def served_within(port, limit):
    """How long until a new client is served, trying again while it is turned away (a place is
    freed once a closed client's lines are done); None when not within limit."""
    start = time.monotonic()
    more = deadline(limit)
    while more():
        if served(port, max(0.05, limit - (time.monotonic() - start))) is not None:
            return time.monotonic() - start
        time.sleep(0.01)
    return None


def memory_check(name, before, after):
    grown = after - before
    if SANITIZED:
        print(f"     {name}: resident memory {before:.0f} -> {after:.0f} MB "
              "(not bounded here: AddressSanitizer keeps freed memory in quarantine)")
        return
    c.check(f"{name}: resident memory grew by {grown:.1f} MB (< {MEMORY_MB} MB)",
            grown < MEMORY_MB, f"{before:.0f} -> {after:.0f} MB")


def empty_lines(port, pid):
    for name, end in (("LF", b"\n"), ("CR LF", b"\r\n")):
        before = rss_mb(pid)
        flood = connect(port)
        other = Client(port)
        chunk = end * (65536 // len(end))
        flood.setblocking(False)
        sent, worst, next_ask = 0, 0.0, 0.0
        more = deadline(3)
        while more() and sent < 64 << 20:
            try:
                sent += flood.send(chunk)
            except BlockingIOError:
                time.sleep(0.001)
            if time.monotonic() >= next_ask:
                start = time.monotonic()
                answer = other.ask("*IDN?")
                took = time.monotonic() - start if answer.startswith(IDN) else 99
                worst = max(worst, took)
                next_ask = time.monotonic() + 0.25
        after = rss_mb(pid)
        print(f"     empty lines, {name}: {sent / 2**20:.1f} MiB sent in 3 s")
        memory_check(f"empty lines, {name}", before, after)
        c.check(f"empty lines, {name}: another client's *IDN? within 1 s "
                f"(slowest {worst * 1000:.0f} ms)", worst < 1.0)
        flood.setblocking(True)
        # The flood still fills the buffers on both sides: the query goes in as they drain.
        flood.settimeout(30)
        start = time.monotonic()
        flood.sendall(b"*IDN?\n")
        flood.settimeout(1)
        answer = b""
        more = deadline(30)
        while more() and b"\n" not in answer:
            try:
                piece = flood.recv(4096)
            except socket.timeout:
                continue
            if not piece:
                break
            answer += piece
        c.check(f"empty lines, {name}: the flooding client is served afterwards "
                f"(its *IDN? answered after {time.monotonic() - start:.1f} s, < 30 s)",
                answer.startswith(IDN.encode()), repr(answer[:40]))
        flood.close()
        other.close()


def reset_during_send(port, alive):
    line = ("*IDN?\n" + ";".join([f"CHAN? {BIG_LIST}"] * 31) + "\n").encode()
    resets = 0
    for _ in range(30):
        s = connect(port)
        s.sendall(line)
        try:
            s.recv(1)  # the first byte of the answer
        except OSError:
            pass
        reset(s)
        resets += 1
    c.check(f"reset during send: {resets} resets at the first byte of the answer, the program "
            "lives and serves", alive() and served(port) is not None)


def half_close(port):
    # "after an exchange": the connection has been answered and has gone quiet before its last
    # line and its end of sending come together, as a script's last query before it ends.
    for name, payload, expected, exchange_first in (
            ("one line", "*IDN?\n", [IDN], False),
            ("several lines", "*IDN?\n*OPC?\nCHAN? (@13)\nBANK? (@0)\n", [IDN, "1", "", ""],
             False),
            ("one line after an exchange", "*IDN?\n", [IDN], True)):
        answered = 0
        slowest = 0.0
        for _ in range(20):
            s = connect(port)
            if exchange_first:
                s.sendall(b"*OPC?\n")
                if s.recv(100) != b"1\n":
                    s.close()
                    continue
                time.sleep(0.05)
            start = time.monotonic()
            s.sendall(payload.encode())
            s.shutdown(socket.SHUT_WR)
            got, closed = read_until_closed(s, 5)
            lines = got.decode(errors="replace").split("\n")
            s.close()
            slowest = max(slowest, time.monotonic() - start)
            if closed and len(lines) == len(expected) + 1 and lines[-1] == "" and all(
                    got.startswith(want) for got, want in zip(lines, expected)):
                answered += 1
        c.check(f"half-closed client, {name}: {answered} of 20 got every answer, then the close "
                f"(slowest {slowest * 1000:.0f} ms)", answered == 20 and slowest < 1.0)


def cycles(port, pid):
    line = ("*WAI;" * 3200 + "\n").encode()  # 16 KB, under the input pause
    before = rss_mb(pid)
    done = 0
    more = deadline(60)
    start = time.monotonic()
    while done < 2000 and more():
        try:
            s = connect(port)
            s.sendall(line)
            s.close()
        except OSError:
            pass  # turned away while sixteen closed ones still have lines
        done += 1
        # Paced, so that the program takes each connection before the system's backlog of
        # connections waiting to be taken overflows and drops it.
        time.sleep(0.001)
    print(f"     cycles: {done} connect, send 16 KB, close in {time.monotonic() - start:.1f} s")
    c.check("cycles: all 2000 ran within 60 s", done == 2000)
    memory_check("cycles", before, rss_mb(pid))
    took = served_within(port, BACKLOG_SECONDS)
    c.check(f"cycles: a new client's *IDN? within {BACKLOG_SECONDS:g} s "
            f"({'none' if took is None else f'{took * 1000:.0f} ms'})", took is not None)

    # Sixteen clients, each served once so that it holds a place, send a line of queries (no
    # port access) and close: their lines take a while, and a seventeenth connection is closed
    # at once meanwhile. Under the input pause, so that each close is taken at once.
    long = (";".join([f"CHAN? {BIG_LIST}"] * 120) + "\n").encode()  # 16 KB
    more = deadline(30)
    while True:  # until the cycles' closed clients are done and all sixteen places are free
        sixteen = [Client(port, timeout=10) for _ in range(16)]
        held = 0
        for x in sixteen:
            try:
                held += x.ask("*OPC?") == "1"
            except OSError:
                pass
        if held == 16 or not more():
            break
        for x in sixteen:
            x.close()
        time.sleep(0.2)
    for x in sixteen:
        try:
            x.send(long)
        except OSError:
            pass
        x.close()
    s = connect(port, timeout=3)
    start = time.monotonic()
    try:
        closed = s.recv(1) == b""
    except ConnectionResetError:
        closed = True
    except socket.timeout:
        closed = False
    took = time.monotonic() - start
    s.close()
    c.check(f"cycles: a 17th connection is closed at once while 16 closed ones still have lines "
            f"({took * 1000:.0f} ms)", held == 16 and closed and took < 1.0, f"{held} held")
    took = served_within(port, 30.0)
    c.check(f"cycles: once their lines are done, a new client is served "
            f"({'none' if took is None else f'after {took:.2f} s'}, < 30 s)", took is not None)


def large_answers(port):
    queries = 200  # 1.6 MB of answers asked for
    x = Client(port, timeout=30)
    start = time.monotonic()
    x.send(";".join([f"CHAN? {BIG_LIST}"] * queries) + "\n")
    answer = x.line()
    took = time.monotonic() - start
    errors = x.ask("SYST:ERR:COUN?;SYST:ERR?")
    count, first = errors.split(";", 1)
    c.check(f"large answers: one line's answer bounded ({len(answer)} bytes <= 1 MiB, "
            f"{took:.2f} s)", len(answer) <= 1 << 20 and len(answer) > 1000000)
    past = queries - len(answer.split(";"))
    c.check(f"large answers: the {past} queries past the bound queue -223 (the queue holds "
            f"{count})", first.startswith("-223,") and int(count) == min(32, past))
    c.check("large answers: the reading client is not dropped", x.ask("*OPC?") == "1")
    x.close()


def listening_process(port):
    """The process that holds the listening socket on port, whose open-file limit its accepts
    count against: the program itself, or the Wine server, which holds the sockets of the
    programs it runs."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for row in f.readlines()[1:]:
                fields = row.split()
                if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                    inodes.add(f"socket:[{fields[9]}]")
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            for fd in os.listdir(f"/proc/{entry}/fd"):
                if os.readlink(f"/proc/{entry}/fd/{fd}") in inodes:
                    return int(entry)
        except OSError:
            pass
    raise OSError(f"no process holds the listening socket of port {port}")


def one_free_descriptor(pid):
    """An open-file limit that leaves the process pid exactly one free descriptor: the second
    lowest unused number (descriptors above a limit stay open, only new ones are refused)."""
    used = {int(fd) for fd in os.listdir(f"/proc/{pid}/fd")}
    free = [n for n in range(len(used) + 2) if n not in used]
    return free[1]


def unanswered(sockets, wait):
    """Those of the sockets, each of which sent *IDN?, that have no answer within wait
    seconds."""
    more = deadline(wait)
    waiting = list(sockets)
    while waiting and more():
        for s in list(waiting):
            try:
                s.settimeout(0.02)
                if s.recv(100).startswith(IDN.encode()):
                    waiting.remove(s)
            except socket.timeout:
                pass
    return waiting


def accept_failures(port, pid):
    keep = Client(port)
    keep.ask("*OPC?")
    accepting = listening_process(port)
    soft, hard = resource.prlimit(accepting, resource.RLIMIT_NOFILE)
    limit = one_free_descriptor(accepting)
    waiting, short = [], []
    busy = [pid] if accepting == pid else [pid, accepting]
    try:
        resource.prlimit(accepting, resource.RLIMIT_NOFILE, (limit, hard))
        # One is taken, the rest find no descriptor and wait in the backlog.
        waiting = [connect(port) for _ in range(4)]
        for s in waiting:
            s.sendall(b"*IDN?\n")
        time.sleep(0.5)
        cpu = sum(cpu_seconds(p) for p in busy)
        start = time.monotonic()
        time.sleep(2)
        share = (sum(cpu_seconds(p) for p in busy) - cpu) / (time.monotonic() - start)
        short = unanswered(waiting, 0.5)
        c.check(f"accept failures: open-file limit {limit}, {len(short)} of 4 new connections "
                "wait unanswered while descriptors are short", len(short) >= 1)
        c.check(f"accept failures: CPU {share * 100:.0f} % while descriptors are short (< 20 %)",
                share < 0.2)
        c.check("accept failures: the client already there is served",
                keep.ask("*IDN?").startswith(IDN))
    finally:
        resource.prlimit(accepting, resource.RLIMIT_NOFILE, (soft, hard))
    start = time.monotonic()
    left = unanswered(short, 1.0)
    c.check(f"accept failures: once descriptors are free, the connections that waited are served "
            f"({len(left)} of {len(short)} unanswered after {time.monotonic() - start:.2f} s, "
            "< 1 s)", not left)
    took = served(port)
    c.check(f"accept failures: and a new client is served "
            f"({'none' if took is None else f'{took * 1000:.0f} ms'}, < 1 s)", took is not None)
    for s in waiting:
        s.close()
    keep.close()


def common_without_star(port):
    x = Client(port)
    x.ask("*RST;*CLS;*OPC?")
    x.send("CHAN 0,(@13)\nRST\n")
    error = x.ask("SYST:ERR?")
    c.check("RST: -113, and no bank written", error.startswith("-113,") and
            x.ask("CHAN? (@13)") == "0" and x.ask("SYST:ERR:COUN?") == "0", error)
    x.send("IDN?\nOPC?\nCLS\nWAI\n")
    codes = [x.ask("SYST:ERR?").split(",")[0] for _ in range(4)]
    c.check("IDN?, OPC?, CLS, WAI: -113 each, no answer", codes == ["-113"] * 4, str(codes))
    x.ask("*RST;*OPC?")
    x.close()


def two_lines_in_one_packet(port):
    x = Client(port)
    figures = {}
    for name, text in (("two lines", "*IDN?\n*OPC?\n"), ("one line", "*IDN?;*OPC?\n")):
        times = []
        for _ in range(20):
            start = time.monotonic()
            x.send(text)
            for _ in range(text.count("\n")):
                x.line()
            times.append(time.monotonic() - start)
        figures[name] = statistics.median(times) * 1000
    c.check(f"two query lines in one packet: both answers within {figures['two lines']:.2f} ms "
            f"(median of 20; one line {figures['one line']:.2f} ms; < {PACKET_MS:g} ms)",
            figures["two lines"] < PACKET_MS)
    x.close()


def settle(port):
    """Waits, up to 60 s, until the program answers at once: lines that earlier clients left
    are carried out even after those clients went."""
    start = time.monotonic()
    more = deadline(60)
    quick = 0
    x = Client(port, timeout=60)
    while more() and quick < 3:
        asked = time.monotonic()
        x.ask("*OPC?")
        quick = quick + 1 if time.monotonic() - asked < 0.05 else 0
    x.close()
    print(f"     settled after {time.monotonic() - start:.1f} s")


def run(port, pid, alive):
    settle(port)
    cases = [lambda: two_lines_in_one_packet(port), lambda: common_without_star(port),
             lambda: half_close(port), lambda: large_answers(port),
             lambda: empty_lines(port, pid), lambda: reset_during_send(port, alive),
             lambda: cycles(port, pid), lambda: accept_failures(port, pid)]
    for case in cases:
        try:
            case()
        except (OSError, ValueError) as e:  # an answer that never came, or a wrong one
            c.check("a case ran to its end", False, repr(e))
    c.check("the program still runs at the end", alive())


parser = argparse.ArgumentParser()
parser.add_argument("--sim")
parser.add_argument("--port", type=int)
parser.add_argument("--pid", type=int)
# How long the lines that sixteen closed clients left may keep a new client waiting: 16 lines of
# 3277 commands are 1640 turns of the loop.
parser.add_argument("--backlog-seconds", type=float, default=1.0)
# The bound for two query lines in one packet; a second answer held for the client's delayed
# acknowledgement comes 40 ms or more after the first.
parser.add_argument("--packet-ms", type=float, default=5.0)
args = parser.parse_args()
BACKLOG_SECONDS = args.backlog_seconds
PACKET_MS = args.packet_ms
start = time.monotonic()
if args.sim:
    with Sim(args.sim, offscreen_env()) as sim:
        run(sim.port, sim.process.pid, sim.alive)
        sim.stop()
        report = sim.process.stderr.read()
        c.check("no sanitizer report", "Sanitizer" not in report and "runtime error" not in report,
                report[-2000:])
else:
    program = program_process(args.pid)
    run(args.port, program, lambda: os.path.exists(f"/proc/{program}"))
print(f"     hostile clients: {time.monotonic() - start:.0f} s in all")
sys.exit(c.finish())
