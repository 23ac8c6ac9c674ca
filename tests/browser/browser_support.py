"""Shared by the browser tests: a KARVEN program serving its front panel, and headless Chromium
driven through its WebDriver with a fresh profile."""
import os
import re
import shutil
import subprocess
import tempfile
import threading

from remote_support import stop_process
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

LISTENS = re.compile(r"^KARVEN listens for SCPI commands on 127\.0\.0\.1:(\d+)$")
SERVES = re.compile(r"^KARVEN serves its front panel on http://127\.0\.0\.1:(\d+)/$")


class Program:
    """A KARVEN program started with --remote=0 and --web; its raw and web ports."""

    def __init__(self, command, web="0", env=None):
        self.process = subprocess.Popen([*command, "--remote=0", f"--web={web}"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=env, text=True)
        self.raw = self.web = None
        # A program that never says where it serves is stopped after 30 s.
        watchdog = threading.Timer(30, self.process.kill)
        watchdog.start()
        while self.raw is None or self.web is None:
            line = self.process.stdout.readline().rstrip("\n")
            if not line:
                break
            if LISTENS.match(line):
                self.raw = int(LISTENS.match(line).group(1))
            elif SERVES.match(line):
                self.web = int(SERVES.match(line).group(1))
        watchdog.cancel()
        if self.raw is None or self.web is None:
            self.stop()
            raise RuntimeError("the program did not say where it serves")
        self.url = f"http://127.0.0.1:{self.web}/"

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        stop_process(self.process)


class Browser:
    """Headless Chromium with a profile of its own, removed at the end."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="karven-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", f"--user-data-dir={self.profile}",
                     "--window-size=1280,900"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        self.driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")),
                                       options=options)
        self.driver.set_page_load_timeout(30)
        self.driver.set_script_timeout(30)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)
