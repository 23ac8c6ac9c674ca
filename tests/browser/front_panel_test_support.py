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
