"""The front panel over HTTPS in headless Chromium, with karven-sim's kept certificate trusted
the way a user trusts it (added to the NSS database of a private home with certutil), not by
ignoring certificate errors: the page loads with no warning, the password logs in, and a click
reaches the board.

    https_test.py KARVEN_SIM
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote_qt"))
from remote_support import Checks, Client, offscreen_env, stop_process  # noqa: E402

c = Checks()
program = sys.argv[1]
home = tempfile.mkdtemp(prefix="karven-https-home-")
# Chromium reads the user's NSS database under $HOME; the program keeps its files under
# XDG_CONFIG_HOME: both private to the test.
os.environ["HOME"] = home
env = offscreen_env()
env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
PASSWORD = "correct horse battery"
SERVES = re.compile(r"^KARVEN serves its front panel on https://127\.0\.0\.1:(\d+)/ "
                    r"\(certificate SHA-256 ([0-9A-F:]+)\)$")
LISTENS = re.compile(r"^KARVEN listens for SCPI commands on 127\.0\.0\.1:(\d+)$")

from browser_support import Browser  # noqa: E402  (after HOME is set)
from selenium.webdriver.common.by import By  # noqa: E402


def wait(condition, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            if condition():
                return True
        except Exception:  # noqa: BLE001 (an element not there yet)
            pass
        time.sleep(0.05)
    return False


subprocess.run([program, "--set-web-password"], input=PASSWORD + "\n", text=True, env=env,
               capture_output=True, check=True, timeout=60)
process = subprocess.Popen([program, "--remote=0", "--web=127.0.0.1:0", "--web-tls"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
web = raw = None
for _ in range(10):
    line = process.stdout.readline().rstrip("\n")
    if SERVES.match(line):
        web = int(SERVES.match(line).group(1))
    elif LISTENS.match(line):
        raw = int(LISTENS.match(line).group(1))
    if web and raw:
        break
if not (web and raw):
    stop_process(process)
    print("FAIL the program did not say where it serves")
    sys.exit(1)

nssdb = os.path.join(home, ".pki", "nssdb")
os.makedirs(nssdb)
subprocess.run(["certutil", "-d", f"sql:{nssdb}", "-N", "--empty-password"], check=True)
subprocess.run(["certutil", "-d", f"sql:{nssdb}", "-A", "-t", "P,,", "-n", "karven", "-i",
                os.path.join(env["XDG_CONFIG_HOME"], "karven", "web-certificate.pem")],
               check=True)

browser = Browser()
driver = browser.driver
try:
    driver.get(f"https://127.0.0.1:{web}/")
    c.check("the page loads over HTTPS with no certificate warning",
            driver.title.endswith("KARVEN front panel"), driver.title)
    field = driver.find_element(By.ID, "password")
    label = driver.find_element(By.CSS_SELECTOR, "label[for='password']").text
    c.check("the page asks for the password in a field named Password",
            label == "Password" and field.get_attribute("type") == "password", label)
    c.check("the controls are not offered before the login",
            not driver.find_element(By.ID, "controls").is_displayed())
    field.send_keys("not the password")
    driver.find_element(By.ID, "login").click()
    c.check("a wrong password is said so on the page",
            wait(lambda: "wrong" in driver.find_element(By.ID, "access-status").text))
    driver.find_element(By.ID, "password").send_keys(PASSWORD)
    driver.find_element(By.ID, "login").click()
    c.check("the right password logs in: the page offers the logout",
            wait(lambda: driver.find_element(By.ID, "logout").is_displayed()))
    client = Client(raw)
    before = client.ask("CHAN? (@13)")
    c.check("the page follows the board once logged in",
            wait(lambda: driver.find_element(By.ID, "caption").text.startswith("C=")))
    driver.find_element(By.CSS_SELECTOR, "[aria-label='Channel 13']").click()
    c.check("a click on Channel 13 reaches the board",
            wait(lambda: client.ask("CHAN? (@13)") != before), before)
    client.close()
    driver.save_screenshot(os.path.join(home, "https.png"))
finally:
    browser.quit()
    stop_process(process)
sys.exit(c.finish())
