"""The front panel over HTTPS (--web-tls on loopback) in headless Chromium against karven-sim on
the offscreen platform, with its kept certificate trusted through an NSS database as a user
trusts it: the page's first complete front panel (from the navigation's start to the first state
shown, median of 10 loads, each on a new TLS connection) and a raw CHAN line to the changed
attribute on the page (median of ROUNDS). Prints NAME VALUE lines.

    web_https_bench.py KARVEN_SIM ROUNDS
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "browser"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "remote_qt"))
from remote_support import Client, offscreen_env, stop_process  # noqa: E402

program, ROUNDS = sys.argv[1], int(sys.argv[2])
home = tempfile.mkdtemp(prefix="karven-https-bench-")
os.environ["HOME"] = home  # Chromium's NSS database, before the browser module is read
from browser_support import Browser  # noqa: E402
from front_panel_test_support import checked, live, wait  # noqa: E402

SERVES = re.compile(r"^KARVEN serves its front panel on https://127\.0\.0\.1:(\d+)/ ")
LISTENS = re.compile(r"^KARVEN listens for SCPI commands on 127\.0\.0\.1:(\d+)$")


def main():
    env = offscreen_env()
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    process = subprocess.Popen([program, "--remote=0", "--web=127.0.0.1:0", "--web-tls"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               env=env)
    web = port = None
    for _ in range(10):
        line = process.stdout.readline().rstrip("\n")
        web = web or (SERVES.match(line) and int(SERVES.match(line).group(1)))
        port = port or (LISTENS.match(line) and int(LISTENS.match(line).group(1)))
        if web and port:
            break
    nssdb = os.path.join(home, ".pki", "nssdb")
    os.makedirs(nssdb)
    subprocess.run(["certutil", "-d", f"sql:{nssdb}", "-N", "--empty-password"], check=True)
    subprocess.run(["certutil", "-d", f"sql:{nssdb}", "-A", "-t", "P,,", "-n", "karven", "-i",
                    os.path.join(env["XDG_CONFIG_HOME"], "karven", "web-certificate.pem")],
                   check=True)
    browser = Browser()
    raw = Client(port)
    url = f"https://127.0.0.1:{web}/"
    try:
        driver = browser.driver
        firsts = []
        for _ in range(10):
            driver.get("about:blank")
            # A new TLS handshake for every load: the browser's kept connections are closed.
            driver.execute_cdp_cmd("Network.enable", {})
            driver.execute_cdp_cmd("Network.clearBrowserCache", {})
            driver.get(url)
            wait(lambda: live(driver), 10)
            firsts.append(driver.execute_script(
                "var m = performance.getEntriesByName('front panel complete');"
                "return m.length ? m[0].startTime : null;"))
        firsts = [f for f in firsts if f is not None]
        print(f"https_first_panel_ms {statistics.median(firsts):.1f}")
        print(f"https_first_panel_max_ms {max(firsts):.1f}")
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
            wait(lambda: checked(driver, 20) == ("true" if level else "false"), 5)
            seen = driver.execute_script("return window.changed;")
            if seen is not None:
                latencies.append(seen - sent)
        print(f"https_line_to_page_ms {statistics.median(latencies):.2f}")
        print(f"https_line_to_page_max_ms {max(latencies):.2f}")
    finally:
        raw.close()
        browser.quit()
        stop_process(process)


main()
