"""The front panel in headless Chromium against karven-sim on the offscreen platform: from a raw
CHAN line to the changed attribute on the page (median of ROUNDS), the page's first complete
front panel (from the navigation's start to the first state shown, median of 10 loads), the
pipelined stream of LINES CHAN lines with no page and with 4 pages open (medians of 7 rounds),
and karven-sim's memory with 16 pages' event streams open. Prints NAME VALUE lines.

    web_bench.py KARVEN_SIM ROUNDS LINES
"""
import os
import socket
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "browser"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "remote_qt"))
from remote_support import Client, offscreen_env  # noqa: E402

from browser_support import Browser, Program  # noqa: E402
from front_panel_test_support import checked, live, wait  # noqa: E402

program, ROUNDS, LINES = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])


def rss_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def pipelined(port):
    """Seconds for LINES pipelined CHAN lines and *OPC?, one client."""
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    data = "".join(f"CHAN {i % 2},(@13)\n" for i in range(LINES)).encode() + b"*OPC?\n"
    start = time.monotonic()
    s.sendall(data)
    got = b""
    while not got.endswith(b"1\n"):
        chunk = s.recv(4096)
        if not chunk:
            break
        got += chunk
    elapsed = time.monotonic() - start
    s.close()
    return elapsed


def stream(port):
    """A page's event stream, its events left in the kernel's buffer until drained."""
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    s.setblocking(False)
    return s


def drain(sockets, counts):
    for i, s in enumerate(sockets):
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                counts[i] += len(chunk)
        except BlockingIOError:
            pass


def main():
    sim = Program([program], env=offscreen_env())
    browser = Browser()
    raw = Client(sim.raw)
    try:
        driver = browser.driver
        # The first complete front panel.
        firsts = []
        for _ in range(10):
            driver.get(sim.url)
            wait(lambda: live(driver), 10)
            firsts.append(driver.execute_script(
                "var m = performance.getEntriesByName('front panel complete');"
                "return m.length ? m[0].startTime : null;"))
        firsts = [f for f in firsts if f is not None]
        print(f"first_panel_ms {statistics.median(firsts):.1f}")
        # A raw line to the changed attribute on the page.
        driver.execute_script(
            "window.changed = null; var e = document.getElementById('channel20');"
            "new MutationObserver(function () {"
            " window.changed = performance.timeOrigin + performance.now();"
            "}).observe(e, {attributes: true, attributeFilter: ['aria-checked']});")
        latencies = []
        for k in range(ROUNDS):
            level = k % 2
            driver.execute_script("window.changed = null;")
            sent = time.time() * 1000
            raw.send(f"CHAN {level},(@20)\n")
            want = "true" if level else "false"
            wait(lambda: checked(driver, 20) == want, 5)
            seen = driver.execute_script("return window.changed;")
            if seen is not None:
                latencies.append(seen - sent)
        print(f"line_to_page_ms {statistics.median(latencies):.2f}")
        print(f"line_to_page_max_ms {max(latencies):.2f}")
        driver.get("about:blank")
        # The pipelined stream with no page, then with 4 pages open.
        time.sleep(0.5)
        none = statistics.median(pipelined(sim.raw) for _ in range(7))
        driver.get(sim.url)
        for _ in range(3):
            driver.switch_to.new_window("tab")
            driver.get(sim.url)
        time.sleep(1)
        four = statistics.median(pipelined(sim.raw) for _ in range(7))
        print(f"pipelined_no_page_lines_per_s {LINES / none:.0f}")
        print(f"pipelined_4_pages_lines_per_s {LINES / four:.0f}")
        print(f"pipelined_4_pages_slowdown_pct {100 * (four - none) / none:.1f}")
        # Memory with 16 pages' streams open, during and after changes; the browser goes first,
        # with the connections it keeps for further requests.
        browser.quit()
        browser = None
        time.sleep(0.5)
        before = rss_kib(sim.process.pid)
        streams = [stream(sim.web) for _ in range(16)]
        counts = [0] * len(streams)
        for k in range(200):
            raw.send(f"CHAN {k % 2},(@0:191)\n")
            time.sleep(0.005)
            drain(streams, counts)
        raw.ask("*OPC?")
        time.sleep(0.2)
        drain(streams, counts)
        print(f"memory_0_streams_kib {before}")
        print(f"memory_16_streams_kib {rss_kib(sim.process.pid)}")
        print(f"memory_peak_kib {rss_kib(sim.process.pid, 'VmHWM')}")
        print(f"streams_fed {sum(1 for n in counts if n > 1000)}")
        for s in streams:
            s.close()
    finally:
        raw.close()
        if browser is not None:
            browser.quit()
        sim.stop()


main()
