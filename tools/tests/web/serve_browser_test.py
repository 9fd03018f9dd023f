#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The page of `domectl serve` in a real browser: headless Chromium driven
through Selenium presses panel buttons, drags the joystick, clicks presets,
types the keys of `domectl interactive`, and the test reads what reaches the
line at the other end of a pseudo-terminal pair. Address 10, so every frame
holds a 0x0A.

    serve_browser_test.py --domectl PROGRAM --driver LIBRARY --artefacts DIR

Expected frames are the literal bytes the driver puts on the line.
"""

import argparse
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

import serve_support

OPTIONS = None

PAN_WEST_99 = "0A C0 81 63 52"
PAN_STOP = "0A 83 73"
TILT_STOP = "0A 86 70"


def browser():
    """Headless Chromium with a profile of its own, nothing fetched from outside."""
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    chromedriver = shutil.which("chromedriver")
    if not chromium or not chromedriver:
        raise AssertionError("needs chromium and chromedriver (scripts/install-deps.sh)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    profile = tempfile.mkdtemp(prefix="serve-browser-")
    for argument in ["--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", f"--user-data-dir={profile}", "--window-size=1280,1000",
                     # A container's small /dev/shm would crash the renderer.
                     "--disable-dev-shm-usage"]:
        options.add_argument(argument)
    # Chromium's sandbox refuses to run as root (CI is root); elsewhere it stays.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)
    driver.profile = profile
    return driver


def open_page(driver, server):
    driver.get(f"http://{server.authority}/")
    wait = WebDriverWait(driver, 30)
    wait.until(expected_conditions.presence_of_element_located((By.ID, "panel-NORTH")))
    wait.until(expected_conditions.text_to_be_present_in_element((By.ID, "connection"), "live"))


def drag(driver, element, dx, dy):
    """Pointer down in the middle of element, one move by (dx, dy): a single
    pointermove, so the demand is exactly that offset's."""
    actions = ActionBuilder(driver, duration=0)
    actions.pointer_action.move_to(element)
    actions.pointer_action.pointer_down()
    actions.pointer_action.move_by(dx, dy)
    actions.perform()


def let_go(driver):
    actions = ActionBuilder(driver, duration=0)
    actions.pointer_action.pointer_up()
    actions.perform()


class OnTheLine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.line = serve_support.Line()
        cls.server = serve_support.Server(
            [OPTIONS.domectl, "--library", OPTIONS.driver],
            ["--port", cls.line.path, "--address", "10"])
        cls.driver = browser()
        open_page(cls.driver, cls.server)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.driver.profile, ignore_errors=True)
        cls.server.stop()
        cls.line.close()

    def setUp(self):
        self.line.read(0.1)  # nothing left over from another test

    def element(self, id):
        return self.driver.find_element(By.ID, id)

    def test_1_panel_buttons_press_and_release(self):
        # Each arrow and OK: the press sends its frame, the release nothing.
        for id, frame in [("NORTH", "0A 84 72"), ("WEST", "0A 81 75"), ("EAST", "0A 82 74"),
                          ("SOUTH", "0A 85 71"), ("OK", "0A 88 6E")]:
            button = self.element(f"panel-{id}")
            ActionChains(self.driver).move_to_element(button).click_and_hold().perform()
            self.assertEqual(self.line.read(3, until=frame), frame, id)
            ActionChains(self.driver).release().perform()
            self.assertEqual(self.line.read(0.3), "", id)
        # TOGGLE latches: checked, NORTH zooms in and stops; unchecked again.
        toggle = self.element("panel-TOGGLE")
        toggle.click()
        WebDriverWait(self.driver, 10).until(lambda d: "checked" in toggle.get_attribute("class"))
        north = self.element("panel-NORTH")
        ActionChains(self.driver).move_to_element(north).click_and_hold().release().perform()
        self.assertEqual(self.line.read(3, until="0A 8C 6A"), "0A 8A 6C 0A 8C 6A")
        toggle.click()
        WebDriverWait(self.driver, 10).until(lambda d: "checked" not in toggle.get_attribute("class"))
        self.assertEqual(self.line.read(0.3), "")

    def test_2_joystick_drag_and_let_go(self):
        pad = self.element("joystick")
        # Past the edge on the left, full deflection: pan west at speed 99,
        # repeated while held.
        drag(self.driver, pad, -150, 0)
        held = self.line.read(0.45)
        let_go(self.driver)
        after = self.line.read(3, until=PAN_STOP)
        # The first demand also stops tilt, whose state the driver did not know.
        self.assertRegex(held, rf"^({TILT_STOP} )?{PAN_WEST_99}( {PAN_WEST_99}){{2,}}$")
        self.assertRegex(after, rf"^({PAN_WEST_99} )*{PAN_STOP}$")
        self.assertEqual(self.line.read(0.7), "")
        self.assertEqual(self.element("demand").text, "pan 0 tilt 0 zoom 0")

    def test_3_presets(self):
        self.element("preset-a-3").click()
        self.assertEqual(self.line.read(3, until="0A B6 40"), "0A B6 40")
        self.element("preset-b-5").click()
        self.assertEqual(self.line.read(3, until="0A B9 3D"), "0A B9 3D")

    def test_4_keys_as_in_interactive(self):
        def key(keys):
            ActionChains(self.driver).send_keys(keys).perform()

        key("3")
        self.assertEqual(self.line.read(3, until="0A B6 40"), "0A B6 40")
        key("p5")
        self.assertEqual(self.line.read(3, until="0A B9 3D"), "0A B9 3D")
        key("k")
        self.assertEqual(self.line.read(3, until="0A 84 72"), "0A 84 72")
        # The left arrow holds pan west at the speed of the keys, 5000; space
        # stops it.
        key(Keys.ARROW_LEFT)
        held = self.line.read(0.45)
        key(" ")
        after = self.line.read(3, until=PAN_STOP)
        self.assertRegex(held, r"^0A C0 81 31 84( 0A C0 81 31 84)+$")
        self.assertRegex(after, rf"^(0A C0 81 31 84 )*{PAN_STOP}$")
        self.assertEqual(self.line.read(0.7), "")

    def test_5_closing_the_tab_while_held_stops_the_dome(self):
        first = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        open_page(self.driver, self.server)
        pad = self.element("joystick")
        drag(self.driver, pad, -150, 0)
        self.assertIn(PAN_WEST_99, self.line.read(3, until=PAN_WEST_99))
        closed = time.monotonic()
        self.driver.close()
        after = self.line.read(1.0, until=PAN_STOP)
        arrived = time.monotonic() - closed
        self.driver.switch_to.window(first)
        self.assertRegex(after, rf"^({PAN_WEST_99} )*{PAN_STOP}$")
        self.assertLess(arrived, 1.0)
        self.assertEqual(self.line.read(0.7), "")

    def test_6_words_on_the_panel_and_the_server_s_key_table(self):
        for id, words in [("NORTH", "north"), ("OPEN_CLOSE_MENU", "Open/close menu"),
                          ("TOGGLE", "Toggle")]:
            button = self.element(f"panel-{id}")
            self.assertTrue(button.text.endswith(words), button.text)
        north = self.element("panel-NORTH")
        self.assertNotIn("AR1N", north.text)
        self.assertEqual(north.get_attribute("title"), "NORTH (icon AR1N)")
        help = self.element("key-help").get_attribute("textContent").splitlines()
        self.assertIn("?           these keys", help)
        self.assertIn("t           panel: TOGGLE (north and south keys zoom while it is on)", help)
        self.assertFalse([line for line in help if line.startswith(("q", "Tab"))], help)
        ActionChains(self.driver).send_keys("?").perform()
        WebDriverWait(self.driver, 3).until(
            lambda d: self.element("keys").get_attribute("open") is not None)
        ActionChains(self.driver).send_keys("?").perform()
        self.assertEqual(self.line.read(0.3), "")


class TheDomeModel(unittest.TestCase):
    """No line: the page draws what the dome model makes of the frames."""

    def test_the_state_picture_and_a_screenshot(self):
        server = serve_support.Server([OPTIONS.domectl, "--library", OPTIONS.driver],
                                      ["--address", "1,2,10"])
        driver = browser()
        try:
            open_page(driver, server)
            driver.find_element(By.ID, "dome-10").click()
            driver.find_element(By.ID, "preset-a-3").click()
            pad = driver.find_element(By.ID, "joystick")
            # Left and up from the middle of the 200-pixel pad: -7500 and 5000.
            drag(driver, pad, -75, -50)
            lit = (By.CSS_SELECTOR, "#state-10 polygon.arrow.moving")
            WebDriverWait(driver, 10).until(lambda d: len(d.find_elements(*lit)) == 2)
            os.makedirs(OPTIONS.artefacts, exist_ok=True)
            driver.save_screenshot(os.path.join(OPTIONS.artefacts, "serve-page.png"))
            # The picture says what the frames say: the speeds of the last
            # speed frames on the live line, by direction.
            log = driver.find_element(By.ID, "log").text
            self.assertIn("0A B6 40  address 10  PRESET_TABLE_A preset 3", log)
            self.assertIn("driver: Pan", log)
            pan = re.findall(r"address 10  PAN_WEST speed (\d+)", log)[-1]
            tilt = re.findall(r"address 10  TILT_NORTH speed (\d+)", log)[-1]
            facts = driver.find_element(By.CSS_SELECTOR, "#state-10 .facts").text
            self.assertEqual(facts.splitlines()[:3],
                             [f"pan    west {pan}", f"tilt   north {tilt}", "preset A3   menu 0"])
            speeds = [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#state-10 text.speed")]
            self.assertEqual(sorted(s for s in speeds if s.isdigit()), sorted([pan, tilt]))
            # About 7500 and 5000: speeds near 75 and 50.
            self.assertLessEqual(abs(int(pan) - 75), 2)
            self.assertLessEqual(abs(int(tilt) - 50), 2)
            let_go(driver)

            # Switching domes stops what the page had the dome left doing.
            def pan_of(address):
                facts = driver.find_elements(By.CSS_SELECTOR, f"#state-{address} .facts")
                return facts[0].text.splitlines()[0] if facts else None

            driver.find_element(By.ID, "dome-1").click()
            ActionChains(driver).send_keys(Keys.ARROW_LEFT).perform()
            WebDriverWait(driver, 10).until(lambda d: pan_of(1) == "pan    west 49")
            driver.find_element(By.ID, "dome-2").click()
            WebDriverWait(driver, 10).until(lambda d: pan_of(1) == "pan    stopped")
            # The page stopped it, not the server's renewal timeout after it.
            time.sleep(0.7)
            log = driver.find_element(By.ID, "log").text
            self.assertIn("01 83 7C  address 1  PAN_STOP", log)
            self.assertNotIn("dome 1: no renewal", log)
        finally:
            driver.quit()
            shutil.rmtree(driver.profile, ignore_errors=True)
            server.stop()


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--domectl", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--artefacts", required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
