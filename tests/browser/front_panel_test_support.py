"""What the browser tests read from the front panel's page."""
import time

from remote_support import deadline


def wait(condition, seconds=5.0):
    more = deadline(seconds)
    while more():
        try:
            if condition():
                return True
        except Exception:  # the page may be between states
            pass
        time.sleep(0.02)
    return False


def switches(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('[role=switch]')).map(function (e) {"
        " return [e.getAttribute('aria-label'), e.getAttribute('aria-checked'),"
        " e.getAttribute('aria-disabled'), e.getBoundingClientRect().left,"
        " e.getBoundingClientRect().top]; });")


def checked(driver, channel):
    return driver.execute_script(
        "var e = document.getElementById('channel' + arguments[0]);"
        "return e ? e.getAttribute('aria-checked') : null;", channel)


def live(driver):
    return driver.execute_script(
        "var e = document.getElementById('channel0');"
        "return e !== null && e.getAttribute('aria-disabled') === 'false';")


def raw_line_latency(c, driver, raw, what=""):
    """CHAN 0,(@20) from a raw client: checks that the page shows it within 100 ms and
    returns the time from the line to the changed attribute, in milliseconds."""
    driver.execute_script(
        "window.seen20 = null; var e = document.getElementById('channel20');"
        "new MutationObserver(function () {"
        " if (e.getAttribute('aria-checked') === 'false' && window.seen20 === null)"
        "  window.seen20 = Date.now(); }).observe(e, {attributes: true});")
    sent = time.time() * 1000
    raw.ask("CHAN 0,(@20);*OPC?")
    c.check(what + "CHAN 0,(@20) reaches the page",
            wait(lambda: checked(driver, 20) == "false"))
    latency = driver.execute_script("return window.seen20;") - sent
    c.check(what + "within 100 ms", latency < 100, f"{latency:.1f} ms")
    print(f"     raw line to the page: {latency:.1f} ms")
    return latency
