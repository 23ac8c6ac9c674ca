"""The front panel of a running program in headless Chromium, for the tests that start the
program themselves (karven.exe under Wine): the page comes live with 192 switches at the
board's levels, a click on Channel 13 sets it to 0, and a raw client's CHAN 0,(@20) shows on
the page within 100 ms. The caller checks the board's accesses.

    page_check.py WEB_PORT RAW_PORT
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote_qt"))
from remote_support import Checks, Client  # noqa: E402

from browser_support import Browser  # noqa: E402
from front_panel_test_support import checked, live, raw_line_latency, switches, wait  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

web, raw_port = int(sys.argv[1]), int(sys.argv[2])
c = Checks()


def main():
    browser = Browser()
    raw = Client(raw_port)
    try:
        driver = browser.driver
        driver.get(f"http://127.0.0.1:{web}/")
        c.check("page: comes live", wait(lambda: live(driver), 20))
        board = raw.ask("CHAN? (@0:191)").split(",")
        shown = switches(driver)
        c.check("page: 192 switches named Channel 0 to 191",
                [s[0] for s in shown] == [f"Channel {n}" for n in range(192)])
        c.check("page: at the board's levels",
                [s[1] for s in shown] == ["true" if v == "1" else "false" for v in board])
        driver.find_element(By.CSS_SELECTOR, "[aria-label='Channel 13']").click()
        c.check("page: a click sets channel 13 to 0", wait(lambda: raw.ask("CHAN? (@13)") == "0"))
        c.check("page: shows it", wait(lambda: checked(driver, 13) == "false"))
        raw_line_latency(c, driver, raw, "page: ")
    finally:
        raw.close()
        browser.quit()
    return c.finish()


sys.exit(main())
