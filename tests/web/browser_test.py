#!/usr/bin/env python3
"""The web page in a real browser against the real program.

Headless Chromium opens the page of a running orvane-headless while a PDC,
written here from IEEE C37.118 alone, takes a stream's data frames: the page
lists the streams and the PDC, plots the chosen stream, and its data buttons
stop and restart the frames at the PDC. With a bearer token the page asks for
it and works once it is given.

    browser_test.py ORVANE_BINARY                  run the tests
    browser_test.py ORVANE_BINARY --screenshot F   save a picture of the page
"""

import os
import queue
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:  # pragma: no cover - reported as a skip below
    webdriver = None

BINARY = None
STREAMS = 3
RATE = 25  # frames per second
PDC_STREAM = 1  # the stream the PDC reads and the page controls
WAIT = 20  # seconds: the longest any condition is waited for


def crc_ccitt(data):
    """IEEE C37.118 CHK: CRC-CCITT, polynomial 0x1021, initial 0xFFFF."""
    crc = 0xFFFF
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def command_frame(idcode, cmd):
    """A command frame (SYNC 0xAA41, 18 bytes) as a PDC sends it."""
    now = time.time()
    body = struct.pack(">HHHIIH", 0xAA41, 18, idcode, int(now), 0, cmd)
    return body + struct.pack(">H", crc_ccitt(body))


CMD_DATA_ON = 2


class Pdc:
    """A PDC on TCP: turns data on and counts the data frames that arrive."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.sock.settimeout(0.5)
        self.local = "%s:%d" % self.sock.getsockname()
        self.lock = threading.Lock()
        self.frames = 0
        self.last_arrival = None
        self.stopping = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def send(self, cmd):
        self.sock.sendall(command_frame(1, cmd))

    def counts(self):
        with self.lock:
            return self.frames, self.last_arrival

    def _read(self):
        buffer = b""
        while not self.stopping:
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if not chunk:
                return
            buffer += chunk
            # Cut frames by FRAMESIZE; count those whose SYNC says data (type 0).
            while len(buffer) >= 4:
                size = struct.unpack(">H", buffer[2:4])[0]
                if buffer[0] != 0xAA or size < 4:
                    return
                if len(buffer) < size:
                    break
                frame, buffer = buffer[:size], buffer[size:]
                if (frame[1] >> 4) & 0x7 == 0 and struct.unpack(">H", frame[-2:])[0] == crc_ccitt(frame[:-2]):
                    with self.lock:
                        self.frames += 1
                        self.last_arrival = time.monotonic()

    def close(self):
        self.stopping = True
        self.sock.close()
        self.thread.join(timeout=5)


class Orvane:
    """orvane-headless serving a few streams and its HTTP API on a free port."""

    def __init__(self, extra=()):
        args = [BINARY, "--streams", str(STREAMS), "--port", "0", "--rate", str(RATE),
                "--http", "127.0.0.1:0", *extra]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.lines = queue.Queue()
        # Read to the end, so that the program never blocks on a full pipe.
        threading.Thread(target=self._drain, daemon=True).start()
        self.ports = {}
        self.http = None
        deadline = time.monotonic() + WAIT
        while (self.http is None or len(self.ports) < STREAMS) and time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            m = re.match(r"stream (\d+) listening on TCP port (\d+)", line)
            if m:
                self.ports[int(m.group(1))] = int(m.group(2))
            m = re.match(r"HTTP API on (http://127\.0\.0\.1:\d+/)", line)
            if m:
                self.http = m.group(1)
        if self.http is None or len(self.ports) < STREAMS:
            self.stop()
            raise RuntimeError("orvane did not print its ports")

    def _drain(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def start_browser(width=1400, height=1000):
    profile = tempfile.mkdtemp(prefix="orvane-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage",
                 "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height)):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    driver.orvane_profile = profile
    return driver


def stop_browser(driver):
    profile = driver.orvane_profile
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


def wait_until(condition, what, timeout=WAIT):
    """Polls a condition of the test's own (not the page's) with a deadline."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def text_of(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def page_wait(driver):
    # A row rebuilt by the page between finding and reading it is looked up again.
    return WebDriverWait(driver, WAIT, poll_frequency=0.1,
                         ignored_exceptions=[StaleElementReferenceException])


def click_row(driver, stream):
    """Clicks the stream's row of the table; False while the page rebuilds it."""
    try:
        driver.find_element(By.CSS_SELECTOR, '#streams tbody tr[data-stream="%d"]' % stream).click()
        return True
    except StaleElementReferenceException:
        return False


def plot_points(driver):
    """Points in the plot's FREQ line, as Chart.js holds them."""
    return driver.execute_script(
        "const c = Chart.getChart('plot'); return c ? c.data.datasets[0].data.length : 0;")


class PageTest(unittest.TestCase):
    def setUp(self):
        self.orvane = Orvane()
        self.addCleanup(self.orvane.stop)
        self.pdc = Pdc(self.orvane.ports[PDC_STREAM])
        self.addCleanup(self.pdc.close)
        self.pdc.send(CMD_DATA_ON)
        wait_until(lambda: self.pdc.counts()[0] >= 5, "the PDC's first data frames")
        self.driver = start_browser()
        self.addCleanup(stop_browser, self.driver)
        self.wait = page_wait(self.driver)

    def row(self, stream):
        return self.driver.find_element(By.CSS_SELECTOR, '#streams tbody tr[data-stream="%d"]' % stream)

    def test_streams_pdc_plot_and_data_switch(self):
        d = self.driver
        d.get(self.orvane.http)
        # Every stream of the process, and the PDC on its stream with data on.
        self.wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#streams tbody tr")) == STREAMS)
        self.assertEqual([r.get_attribute("data-stream") for r in
                          d.find_elements(By.CSS_SELECTOR, "#streams tbody tr")],
                         [str(k) for k in range(STREAMS)])
        self.wait.until(lambda d: self.pdc.local + " (on," in self.row(PDC_STREAM).text)
        self.assertIn("none", self.row(0).text)
        self.wait.until(lambda d: text_of(d, "sum-pdcs") == "1")
        self.assertEqual(text_of(d, "sum-streams"), str(STREAMS))

        # The chosen stream's plot gains points as frames go out.
        self.wait.until(lambda d: click_row(d, PDC_STREAM))
        self.wait.until(lambda d: text_of(d, "chosen") == str(PDC_STREAM))
        first = self.wait.until(lambda d: plot_points(d) >= 3 and plot_points(d))
        self.wait.until(lambda d: plot_points(d) >= first + 5)
        self.assertRegex(text_of(d, "plot-readout"), r"^FREQ \d+\.\d{4} Hz, ")

        # Data off: the answer shows, and the frames stop at the PDC (a
        # second without one, where 25 a second came).
        d.find_element(By.ID, "data-off").click()
        self.wait.until(lambda d: text_of(d, "answer") == "ok stream %d data off" % PDC_STREAM)
        off_at = time.monotonic()
        wait_until(lambda: self.pdc.counts()[1] < time.monotonic() - 1.0,
                   "the data frames to stop after data off")
        stopped, last = self.pdc.counts()
        self.assertLess(last - off_at, 1.0, "frames went on long after data off")
        self.wait.until(lambda d: "held" in self.row(PDC_STREAM).text)

        # Data on: they come back.
        d.find_element(By.ID, "data-on").click()
        self.wait.until(lambda d: text_of(d, "answer") == "ok stream %d data on" % PDC_STREAM)
        wait_until(lambda: self.pdc.counts()[0] >= stopped + 10, "the data frames to come back")

    def test_the_controls_show_the_answer_or_the_error(self):
        d = self.driver
        d.get(self.orvane.http)
        self.wait.until(lambda d: text_of(d, "chosen") == "0")
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#flag-pmu option"))
        d.find_element(By.ID, "flag-on").click()
        # IEEE C37.118: data error is STAT bit 15.
        self.wait.until(lambda d: re.fullmatch(r"ok stream 0 \S+ data-error on, STAT 0x[89A-F][0-9A-F]{3}",
                                               text_of(d, "answer")))
        box = d.find_element(By.ID, "event")
        box.clear()
        box.send_keys('{"kind": "freq-step", "pmu": "all", "delta_hz": 0.2}')
        d.find_element(By.ID, "event-fire").click()
        # The streams play no scenario: the API refuses, and says why.
        self.wait.until(lambda d: text_of(d, "answer").startswith("error (HTTP 409): "))
        self.assertIn("plays no scenario", text_of(d, "answer"))


class TokenTest(unittest.TestCase):
    TOKEN = "orvane-browser-test-token-0123456789"

    def setUp(self):
        folder = tempfile.mkdtemp(prefix="orvane-token-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "token")
        with open(path, "w") as f:
            f.write(self.TOKEN + "\n")
        self.orvane = Orvane(["--http-token-file", path])
        self.addCleanup(self.orvane.stop)
        self.driver = start_browser()
        self.addCleanup(stop_browser, self.driver)
        self.wait = page_wait(self.driver)

    def test_the_page_asks_for_the_token_and_works_once_given(self):
        d = self.driver
        d.get(self.orvane.http)
        self.wait.until(lambda d: d.find_element(By.ID, "token-box").is_displayed())
        self.assertEqual(text_of(d, "sum-streams"), "–")
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, "#streams tbody tr"), [])
        d.find_element(By.ID, "token").send_keys(self.TOKEN)
        d.find_element(By.ID, "token-use").click()
        self.wait.until(lambda d: text_of(d, "sum-streams") == str(STREAMS))
        self.wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#streams tbody tr")) == STREAMS)
        self.assertFalse(d.find_element(By.ID, "token-box").is_displayed())
        # Kept for the tab's session, never in the address.
        self.assertEqual(d.execute_script("return sessionStorage.getItem('orvane.token')"), self.TOKEN)
        self.assertNotIn(self.TOKEN, d.current_url)


def screenshot(path):
    """The page with a live plot: one PDC on stream 1, a few seconds of values."""
    orvane = Orvane()
    pdc = Pdc(orvane.ports[PDC_STREAM])
    driver = None
    try:
        pdc.send(CMD_DATA_ON)
        driver = start_browser(1280, 1100)
        driver.get(orvane.http)
        wait = page_wait(driver)
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#streams tbody tr")) == STREAMS)
        wait.until(lambda d: click_row(d, PDC_STREAM))
        wait.until(lambda d: plot_points(d) >= 40)
        driver.find_element(By.ID, "data-on").click()
        wait.until(lambda d: text_of(d, "answer").startswith("ok "))
        driver.save_screenshot(path)
    finally:
        if driver is not None:
            stop_browser(driver)
        pdc.close()
        orvane.stop()


def missing_tools():
    if webdriver is None:
        return "python3-selenium"
    for tool in ("chromium", "chromedriver"):
        if shutil.which(tool) is None:
            return tool
    return None


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BINARY = sys.argv[1]
    missing = missing_tools()
    if missing:
        sys.exit("%s is not installed (scripts/install-deps.sh installs it)" % missing)
    if len(sys.argv) == 4 and sys.argv[2] == "--screenshot":
        screenshot(sys.argv[3])
        sys.exit(0)
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
