"""The front panel's bounds against karven-sim on the offscreen platform over real sockets: the
17th connection's request gets 503; forty pages opened at once get 32 streams and 503 for the
rest; heads that never end on every place for requests keep no page from its stream; a head sent
one byte a second is closed within 11 s; a mebibyte of head gets 431 and the connection ends;
endless chunk extensions on 16 connections end at the request's bound, in bounded time and
memory; an event stream that never reads during a flood of changes is dropped, the program's
memory stays bounded and a raw client is served meanwhile. Each case bounded in count and time.

    web_bounds_test.py KARVEN_SIM
"""
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote_qt"))
from remote_support import Checks, Client, offscreen_env  # noqa: E402

from browser_support import Program  # noqa: E402

program = sys.argv[1]
c = Checks()
SANITIZED = "ASAN_OPTIONS" in os.environ


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def closed(s, seconds):
    """Whether the peer closes s within seconds (what it sent before is read and dropped)."""
    s.settimeout(seconds)
    end = time.monotonic() + seconds
    try:
        while time.monotonic() < end:
            if not s.recv(65536):
                return True
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False
    return False


def status_of(s, seconds=3):
    """The status of the answer s reads within seconds; 0 for none, -1 when the peer closed or
    reset the connection first."""
    s.settimeout(seconds)
    answer = b""
    try:
        while b"\r\n" not in answer:
            chunk = s.recv(4096)
            if not chunk:
                return -1 if not answer else 0
            answer += chunk
    except (ConnectionResetError, BrokenPipeError):
        return -1
    except socket.timeout:
        return 0
    parts = answer.split(b" ", 2)
    return int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    sim = Program([program], env=offscreen_env())
    host = f"Host: 127.0.0.1:{sim.web}\r\n".encode()
    raw = Client(sim.raw)
    try:
        # Sixteen connections for requests; the seventeenth's request gets 503.
        held = [connect(sim.web) for _ in range(16)]
        time.sleep(0.3)
        extra = connect(sim.web)
        extra.sendall(b"GET /panel.css HTTP/1.1\r\n" + host + b"\r\n")
        c.check("the 17th connection's request gets 503", status_of(extra) == 503)
        c.check("and the 17th connection ends", closed(extra, 3))
        held[0].sendall(b"GET /panel.css HTTP/1.1\r\n" + host + b"\r\n")
        held[0].settimeout(5)
        c.check("the sixteen are served", held[0].recv(64).startswith(b"HTTP/1.1 200 OK"))
        for s in held:
            s.close()
        time.sleep(0.3)

        # Forty pages at the same moment: every connection made, then every request sent.
        pages = [connect(sim.web) for _ in range(40)]
        for s in pages:
            s.sendall(b"GET /events HTTP/1.1\r\n" + host + b"\r\n")
        statuses = [status_of(s) for s in pages]
        streams = statuses.count(200)
        busy = statuses.count(503)
        print(f"     forty pages at once: {streams} streams, {busy} times 503, "
              f"{40 - streams - busy} other")
        c.check("forty pages at once: 32 streams and 8 times 503, none closed unanswered",
                streams == 32 and busy == 8, statuses)
        for s in pages:
            s.close()
        time.sleep(0.3)

        # Heads that never end on all sixteen places for requests: a page still gets its
        # stream, at once.
        slow_heads = [connect(sim.web) for _ in range(16)]
        for s in slow_heads:
            s.sendall(b"GET / HTTP/1.1\r\nX: ")
        time.sleep(0.3)
        page = connect(sim.web)
        start = time.monotonic()
        page.sendall(b"GET /events HTTP/1.1\r\n" + host + b"\r\n")
        got = status_of(page)
        c.check("a page gets its stream beside sixteen heads that never end",
                got == 200 and time.monotonic() - start < 1.0, got)
        for s in slow_heads + [page]:
            s.close()
        time.sleep(0.3)

        # Endless chunk extensions on sixteen connections at once: each ends at the request's
        # bound (28 KiB; 413 or a reset once the program closed), within 10 s, memory bounded.
        before = rss_kib(sim.process.pid)
        floods = [connect(sim.web) for _ in range(16)]
        head = (b"POST /action HTTP/1.1\r\n" + host + b"Content-Type: application/json\r\n"
                b"Transfer-Encoding: chunked\r\n\r\n1;")
        for s in floods:
            s.sendall(head)
            s.setblocking(False)
        block = b"a" * 65536
        sent = [0] * len(floods)
        ended = [False] * len(floods)  # by the program
        start = time.monotonic()
        # Each stops at 64 MiB, cut off or not; all stop after 10 s.
        while (not all(e or n > 64 * 1024 * 1024 for e, n in zip(ended, sent)) and
               time.monotonic() - start < 10):
            for k, s in enumerate(floods):
                if ended[k] or sent[k] > 64 * 1024 * 1024:
                    continue
                try:
                    sent[k] += s.send(block)
                except BlockingIOError:
                    pass
                except (BrokenPipeError, ConnectionResetError):
                    ended[k] = True
        taken = time.monotonic() - start
        answers = []
        for s in floods:
            s.setblocking(True)
            answers.append(status_of(s, 2))
            s.close()
        after = rss_kib(sim.process.pid)
        print(f"     chunk extension floods: ended after {taken:.1f} s, at most {max(sent)} bytes "
              f"sent on one, answers {sorted(set(answers))}, memory {before} -> {after} KiB")
        c.check("every chunk extension flood is cut off by the program within 10 s",
                all(ended) and taken < 10, f"{taken:.1f} s, {ended.count(False)} not cut off")
        c.check("each at the bound, beside what the system buffers (under 8 MiB sent)",
                max(sent) < 8 * 1024 * 1024, max(sent))
        c.check("each got 413 or a closed connection", all(a in (413, -1) for a in answers),
                answers)
        if not SANITIZED:
            c.check("memory stays bounded during the floods (under 4 MiB more)",
                    after - before < 4096, f"{before} -> {after} KiB")
        c.check("a raw client is served after the floods", raw.ask("*OPC?") == "1")

        # A head one byte a second: closed once 10 s have passed, within 11 s.
        slow = connect(sim.web)
        start = time.monotonic()
        request = b"GET / HTTP/1.1\r\n" + host + b"\r\n"
        gone = False
        for byte in request[:14]:
            try:
                slow.sendall(bytes([byte]))
            except (BrokenPipeError, ConnectionResetError):
                gone = True
                break
            if closed(slow, 1):
                gone = True
                break
        taken = time.monotonic() - start
        c.check("a head sent one byte a second is closed after 10 to 12 s",
                gone and 9.5 <= taken <= 12.5, f"{taken:.1f} s")
        print(f"     closed after {taken:.1f} s")

        # A mebibyte of head: 431 after 8 KiB, then the connection ends.
        big = connect(sim.web)
        answer = b""
        try:
            big.sendall(b"GET / HTTP/1.1\r\n" + host + b"X: ")
            for _ in range(256):
                big.sendall(b"x" * 4096)
        except (BrokenPipeError, ConnectionResetError):
            pass
        try:
            big.settimeout(5)
            answer = big.recv(64)
        except (ConnectionResetError, socket.timeout):
            pass
        c.check("a mebibyte of head gets 431 or a closed connection",
                answer.startswith(b"HTTP/1.1 431") or closed(big, 3), answer[:40])
        c.check("and the connection ends", closed(big, 3))

        # An event stream that never reads while every channel flips, 4000 times in about 10 s.
        stuck = connect(sim.web)
        stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stuck.sendall(b"GET /events HTTP/1.1\r\n" + host + b"\r\n")
        time.sleep(0.3)
        before = rss_kib(sim.process.pid)
        worst = 0.0
        for k in range(4000):
            raw.send(f"CHAN {k % 2},(@0:191)\n")
            if k % 100 == 0:
                t = time.monotonic()
                raw.ask("*OPC?")
                worst = max(worst, time.monotonic() - t)
            time.sleep(0.002)
        raw.ask("*OPC?")
        after = rss_kib(sim.process.pid)
        c.check("a raw client is served meanwhile (worst *OPC? under 1 s)", worst < 1.0,
                f"{worst * 1000:.0f} ms")
        if SANITIZED:
            print("     memory not bounded here: AddressSanitizer keeps freed memory in quarantine")
        else:
            c.check("memory stays bounded (under 4 MiB more)", after - before < 4096,
                    f"{before} -> {after} KiB")
        print(f"     memory {before} -> {after} KiB, worst *OPC? {worst * 1000:.1f} ms")
        # What it holds is the system's buffers and at most the stated backlog: read now, it
        # ends (dropped) or gives no more than that.
        stuck.settimeout(3)
        held = 0
        ended = False
        try:
            while True:
                chunk = stuck.recv(65536)
                if not chunk:
                    ended = True
                    break
                held += len(chunk)
        except (socket.timeout, ConnectionResetError):
            ended = ended or False
        print(f"     the stream that never read: {held} bytes waiting, "
              f"{'dropped' if ended else 'still open'}")
        c.check("the stream that never read was dropped or held little",
                ended or held < 4 * 1024 * 1024, f"{held} bytes")
        c.check("karven-sim still runs", sim.alive())
    finally:
        raw.close()
        sim.stop()
    return c.finish()


sys.exit(main())
