"""karven-sim's front panel in headless Chromium: the page shows the board's levels as 192
"Channel N" switches in the window's order; clicks, keys and the command box act as the
window's; a raw client's change shows within 100 ms; two pages see each other; a script's lock
refuses the page and the page names its owner; an exclusion group's channels are marked and a
click that breaks the group is refused with its text; another site can neither frame the page nor act
through it; the page comes back after the program restarts. A screenshot is kept.

    front_panel_test.py KARVEN_SIM OUTPUT_DIR
"""
import http.server
import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote_qt"))
from remote_support import Checks, Client, offscreen_env  # noqa: E402

from browser_support import Browser, Program  # noqa: E402
from front_panel_test_support import checked, live, raw_line_latency, switches, wait  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

program = sys.argv[1]
output = sys.argv[2] if len(sys.argv) > 2 else "."
c = Checks()


def levels(raw):
    return raw.ask("CHAN? (@0:191)").split(",")


def run(sim, browser, raw):
    driver = browser.driver
    driver.get(sim.url)
    c.check("the page comes live", wait(lambda: live(driver), 10))
    raw.ask("CHAN 0,(@3,100);*OPC?")
    board = levels(raw)
    c.check("the page follows the board's levels from a raw client",
            wait(lambda: checked(driver, 100) == "false" and checked(driver, 3) == "false"))
    shown = switches(driver)
    c.check("192 switches named Channel 0 to Channel 191 in order",
            [s[0] for s in shown] == [f"Channel {n}" for n in range(192)], shown[:3])
    c.check("each switch is at the board's level",
            [s[1] for s in shown] == ["true" if v == "1" else "false" for v in board])
    lefts = sorted({round(s[3]) for s in shown})
    tops = sorted({round(s[4]) for s in shown})
    c.check("24 columns of 8, channel n in column n/8 and row n%8",
            len(lefts) == 24 and len(tops) == 8 and all(
                round(shown[n][3]) == lefts[n // 8] and round(shown[n][4]) == tops[n % 8]
                for n in range(192)), f"{len(lefts)} columns, {len(tops)} rows")
    identity = driver.find_element(By.ID, "serial").text
    c.check("the page names the instrument as *IDN? does",
            raw.ask("*IDN?").split(",")[2] == identity and
            driver.find_element(By.ID, "model").text == "PCI-DIO24D/H")
    c.check("the page lists the raw socket's VISA resource",
            f"TCPIP::127.0.0.1::{sim.raw}::SOCKET" in driver.find_element(By.ID, "resources").text)
    c.check("the caption is the window's",
            wait(lambda: driver.find_element(By.ID, "caption").text.startswith("C=")))

    # A click on Channel 13 flips it on the board, in the window and on the page.
    driver.find_element(By.CSS_SELECTOR, "[aria-label='Channel 13']").click()
    c.check("a click on Channel 13 sets it to 0 on the board",
            wait(lambda: raw.ask("CHAN? (@13)") == "0"))
    c.check("the page shows Channel 13 at 0 with the ring",
            wait(lambda: checked(driver, 13) == "false" and driver.execute_script(
                "return document.querySelector('#channel13 img').src").endswith("/level/0.svg")))
    c.check("only channel 13 changed",
            levels(raw) == [("0" if n == 13 else v) for n, v in enumerate(board)])

    # A raw client's line shows on the page within 100 ms.
    raw_line_latency(c, driver, raw)

    # Keys: Space on a focused switch, the arrows between them, the clock buttons, the box.
    driver.execute_script("document.getElementById('channel60').focus();")
    driver.switch_to.active_element.send_keys(Keys.SPACE)
    c.check("Space on Channel 60 flips it", wait(lambda: raw.ask("CHAN? (@60)") == "0"))
    driver.switch_to.active_element.send_keys(Keys.ARROW_RIGHT)
    c.check("the right arrow moves to Channel 68",
            driver.switch_to.active_element.get_attribute("aria-label") == "Channel 68")
    clock = driver.find_element(By.CSS_SELECTOR, "[aria-label='Clock line B']")
    clock.click()
    c.check("Clock line B goes low and its button down",
            wait(lambda: raw.ask("CLOC? (@1)") == "0" and
                 clock.get_attribute("aria-pressed") == "true"))
    clock.click()
    c.check("and back", wait(lambda: raw.ask("CLOC? (@1)") == "1" and
                             clock.get_attribute("aria-pressed") == "false"))
    box = driver.find_element(By.CSS_SELECTOR, "input[aria-label='Command'], #command")
    c.check("the command box is labelled Command", driver.execute_script(
        "return document.querySelector('label[for=command]').textContent;") == "Command")
    box.send_keys("50-")
    c.check("typing 50- in the command box sets channel 50 to 0",
            wait(lambda: raw.ask("CHAN? (@50)") == "0"))
    c.check("the box keeps 50, selected, as the window's does",
            wait(lambda: box.get_attribute("value") == "50" and driver.execute_script(
                "var b = document.getElementById('command');"
                "return b.selectionStart === 0 && b.selectionEnd === 2;")))
    box.send_keys("+")
    c.check("and 50+ back to 1", wait(lambda: raw.ask("CHAN? (@50)") == "1"))
    box.send_keys("a")
    c.check("A in the box toggles clock line A", wait(lambda: raw.ask("CLOC? (@0)") == "0"))
    box.send_keys("A")
    wait(lambda: raw.ask("CLOC? (@0)") == "1")
    box.clear()
    box.send_keys("300+")
    c.check("an out-of-range channel shows the error list's text",
            wait(lambda: "-222" in driver.find_element(By.ID, "errors").text))

    # Two pages see each other's clicks.
    first = driver.current_window_handle
    driver.switch_to.new_window("tab")
    driver.get(sim.url)
    second = driver.current_window_handle
    c.check("a second page comes live", wait(lambda: live(driver), 10))
    driver.find_element(By.ID, "channel30").click()
    wait(lambda: raw.ask("CHAN? (@30)") == "0")
    driver.switch_to.window(first)
    c.check("the first page sees the second's click", wait(lambda: checked(driver, 30) == "false"))
    driver.find_element(By.ID, "channel30").click()
    driver.switch_to.window(second)
    c.check("and the second the first's", wait(lambda: checked(driver, 30) == "true"))
    driver.close()
    driver.switch_to.window(first)

    # Under a script's lock the page's click writes nothing and the page names the owner.
    script = Client(sim.raw)
    owner = "127.0.0.1:%d" % script.socket.getsockname()[1]
    c.check("the script takes the lock", script.ask("SYST:LOCK:REQ?") == "1")
    c.check("the page names the lock's owner",
            wait(lambda: owner in driver.find_element(By.ID, "lock").text),
            driver.find_element(By.ID, "lock").text)
    before = levels(raw)
    driver.find_element(By.ID, "channel40").click()
    c.check("the click is refused with the error list's text",
            wait(lambda: "-203" in driver.find_element(By.ID, "errors").text and
                 owner in driver.find_element(By.ID, "errors").text))
    c.check("and nothing changed", levels(raw) == before and checked(driver, 40) == "true")
    script.send("SYST:LOCK:REL\n")
    c.check("the lock's end shows", wait(lambda: driver.find_element(By.ID, "lock").text == ""))
    script.close()

    os.makedirs(output, exist_ok=True)
    path = os.path.join(output, "front_panel.png")
    c.check("a screenshot of the page is kept", driver.save_screenshot(path), path)
    print(f"     screenshot: {path}")


class Framing(http.server.BaseHTTPRequestHandler):
    """Another site: a page that frames the front panel and tries to act through it."""
    target = ""

    def do_GET(self):
        body = (f"<!DOCTYPE html><title>other site</title>"
                f"<iframe id='panel' src='{self.target}'></iframe>"
                f"<form id='form' method='post' action='{self.target}action'"
                f" enctype='text/plain'><input name='{{\"action\":\"channel\",\"channel\":'"
                f" value='70}}'></form>").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def other_site(sim, browser, raw):
    driver = browser.driver
    Framing.target = sim.url
    site = http.server.HTTPServer(("127.0.0.1", 0), Framing)
    threading.Thread(target=site.serve_forever, daemon=True).start()
    try:
        before = levels(raw)
        driver.get(f"http://127.0.0.1:{site.server_port}/")
        time.sleep(1)
        driver.switch_to.frame(driver.find_element(By.ID, "panel"))
        framed, where = driver.execute_script(
            "return [document.getElementById('grid') !== null, location.href];")
        driver.switch_to.default_content()
        c.check("the browser refuses to show the page in another site's frame",
                not framed and not where.startswith(sim.url), where)
        # A cross-site script's JSON action, and a form's text/plain one.
        driver.execute_script(
            "fetch(arguments[0] + 'action', {method: 'POST', mode: 'no-cors',"
            " body: JSON.stringify({action: 'channel', channel: 71})});"
            "fetch(arguments[0] + 'action', {method: 'POST',"
            " headers: {'Content-Type': 'application/json'},"
            " body: JSON.stringify({action: 'channel', channel: 72})}).catch(function () {});",
            sim.url)
        driver.execute_script("document.getElementById('form').submit();")
        time.sleep(1)
        c.check("another site's actions change nothing on the board", levels(raw) == before)
    finally:
        site.shutdown()


def labels(sim, browser, raw):
    """A channel's label, set by a script, is the page's tooltip and description of that
    switch, as in the window; its name stays "Channel N"."""
    driver = browser.driver
    attributes = ("return [e.getAttribute('aria-label'), e.title,"
                  " e.getAttribute('aria-description')];")
    get = "var e = document.getElementById('channel37');" + attributes
    raw.ask('CHAN:LAB "pump <b>&",(@37);*OPC?')
    c.check("a label shows on the page as the switch's tooltip and description",
            wait(lambda: driver.execute_script(get) == ["Channel 37", "pump <b>&", "pump <b>&"]),
            str(driver.execute_script(get)))
    c.check("the label is text, not markup",
            driver.execute_script("return document.querySelector('#grid b') === null;"))
    raw.ask('CHAN:LAB "",(@37);*OPC?')
    c.check("a cleared label is gone from the page",
            wait(lambda: driver.execute_script(get)[2] is None), str(driver.execute_script(get)))


def exclusion(sim, browser, raw):
    """An exclusion group's channels carry its number beside theirs and in their description;
    a click that would break the group is refused with the error list's text and writes
    nothing."""
    driver = browser.driver
    raw.ask("*RST;ROUT:EXCL:DEF 1,(@3,100);CHAN 0,(@3);*OPC?")
    marks = ("return [3, 100, 101].map(function (n) { var e = document.getElementById("
             "'channel' + n); return [e.querySelector('.groups').textContent,"
             " e.getAttribute('aria-description')]; });")
    c.check("the group's number shows beside its channels and in their description",
            wait(lambda: driver.execute_script(marks) ==
                 [["1", "exclusion group 1"], ["1", "exclusion group 1"], ["", None]]),
            str(driver.execute_script(marks)))
    wait(lambda: checked(driver, 3) == "false")
    before = levels(raw)
    driver.find_element(By.ID, "channel100").click()
    refused = ('-221,"Settings conflict;Channels 3 and 100 of exclusion group 1 would be at '
               'level 0 together"')
    c.check("a click that breaks the group shows the refusal where the controls are",
            wait(lambda: driver.find_element(By.ID, "errors").text == refused),
            driver.find_element(By.ID, "errors").text)
    c.check("and nothing was written", levels(raw) == before and checked(driver, 100) == "true")
    raw.ask("ROUT:EXCL:DEL:ALL;*RST;*OPC?")
    c.check("the marks go with the group",
            wait(lambda: driver.execute_script(marks)[0] == ["", None]))


def restart(browser):
    """The page comes back by itself once the program runs again on the same port."""
    driver = browser.driver
    sim = Program([program], env=offscreen_env())
    port = sim.web
    raw = Client(sim.raw)
    driver.get(sim.url)
    ok = wait(lambda: live(driver), 10)
    raw.ask("CHAN 0,(@90);*OPC?")
    ok = ok and wait(lambda: checked(driver, 90) == "false")
    raw.close()
    sim.stop()
    c.check("the page says the instrument is lost when it stops",
            wait(lambda: not live(driver)))
    sim = Program([program], web=str(port), env=offscreen_env())
    try:
        c.check("after the restart the page is live again with the new program's state",
                ok and wait(lambda: live(driver) and checked(driver, 90) == "true", 15))
    finally:
        sim.stop()


def main():
    env = offscreen_env()
    # Labels are kept in the configuration folder: one of the test's own.
    env["XDG_CONFIG_HOME"] = tempfile.mkdtemp(prefix="karven-front-panel-")
    sim = Program([program], env=env)
    browser = Browser()
    raw = Client(sim.raw)
    try:
        run(sim, browser, raw)
        labels(sim, browser, raw)
        exclusion(sim, browser, raw)
        other_site(sim, browser, raw)
        c.check("karven-sim still runs", sim.alive())
        raw.close()
        sim.stop()
        restart(browser)
    finally:
        browser.quit()
        sim.stop()
        shutil.rmtree(env["XDG_CONFIG_HOME"], ignore_errors=True)
    return c.finish()


sys.exit(main())
