#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The page of `domectl serve` in a real browser: headless Chromium driven
through Selenium presses panel buttons, drags the joystick, clicks presets,
types the keys of `domectl interactive`, steers with scripted gamepads, and
the test reads what reaches the line at the other end of a pseudo-terminal
pair. Address 10, so every frame holds a 0x0A (and 11 for a second dome).

    serve_browser_test.py --domectl PROGRAM --driver LIBRARY --artefacts DIR

Expected frames are the literal bytes the driver puts on the line.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import Select, WebDriverWait

import serve_support

OPTIONS = None

PAN_WEST_49 = "0A C0 81 31 84"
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


# Put in place before the page's own scripts run: the page sees the
# gamepads the test sets with __pad(index, id, axes, buttons) and takes
# away with __unplug(index).
SCRIPTED_GAMEPADS = """
window.__pads = [];
Object.defineProperty(Navigator.prototype, "getGamepads", {
  configurable: true,
  value: () => window.__pads.map((p) => p && { ...p, axes: [...p.axes],
                                               buttons: p.buttons.map((b) => ({ ...b })) }),
});
window.__pad = (index, id, axes, buttons) => {
  window.__pads[index] = { id, index, connected: true, mapping: "", timestamp: performance.now(),
                           axes, buttons: buttons.map((v) => ({ pressed: v > 0.5, value: v })) };
};
window.__unplug = (index) => { window.__pads[index] = null; };
"""


AXE_VERSION = "4.10.3"


def axe_source():
    """axe-core, pinned, from npm into a folder of the test's own, once."""
    path = os.path.join(OPTIONS.axe, "node_modules", "axe-core", "axe.min.js")
    if not os.path.exists(path):
        os.makedirs(OPTIONS.axe, exist_ok=True)
        subprocess.run(["npm", "install", "--prefix", OPTIONS.axe, "--no-audit", "--no-fund",
                        "--no-package-lock", f"axe-core@{AXE_VERSION}"],
                       check=True, stdout=subprocess.DEVNULL, timeout=240)
    with open(path, encoding="utf-8") as source:
        return source.read()


def axe_violations(driver):
    """What axe-core finds on the page as it stands: rule, and the nodes at fault."""
    if not driver.execute_script("return typeof axe !== 'undefined'"):
        driver.execute_script(axe_source())
    driver.set_script_timeout(60)
    return driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        axe.run(document, { resultTypes: ["violations"] }).then(
            (r) => done(r.violations.map((v) => `${v.id}: ` +
                v.nodes.map((n) => `${n.target.join(" ")} (${n.failureSummary})`).join("; "))),
            (e) => done([`axe failed: ${e}`]));""")


def sideways_scroll(driver):
    return driver.execute_script(
        "return document.documentElement.scrollWidth - document.documentElement.clientWidth")


def small_text(driver):
    """Elements showing text below 12 px."""
    return driver.execute_script("""return [...document.querySelectorAll('body *')]
        .filter((e) => e.offsetParent !== null &&
                       [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()) &&
                       parseFloat(getComputedStyle(e).fontSize) < 12)
        .map((e) => e.id || e.className || e.tagName)""")


def small_targets(driver):
    """Controls shown smaller than 24 by 24 px."""
    return driver.execute_script("""return [...document.querySelectorAll(
            'button, select, input, textarea, a[href], summary, [tabindex="0"]')]
        .filter((e) => e.offsetParent !== null)
        .map((e) => [e, e.getBoundingClientRect()])
        .filter(([e, r]) => r.width < 24 || r.height < 24)
        .map(([e, r]) => `${e.id || e.tagName} ${Math.round(r.width)}x${Math.round(r.height)}`)""")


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


class OnALine(unittest.TestCase):
    """One server on a pseudo-terminal's line and one browser for the class."""

    ADDRESSES = "10"
    BEFORE_THE_PAGE = None  # a script to run before the page's own

    @classmethod
    def setUpClass(cls):
        cls.line = serve_support.Line()
        cls.server = serve_support.Server(
            [OPTIONS.domectl, "--library", OPTIONS.driver],
            ["--port", cls.line.path, "--address", cls.ADDRESSES])
        cls.driver = browser()
        if cls.BEFORE_THE_PAGE:
            cls.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                       {"source": cls.BEFORE_THE_PAGE})
        open_page(cls.driver, cls.server)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.driver.profile, ignore_errors=True)
        cls.server.stop()
        cls.line.close()


class OnTheLine(OnALine):

    def setUp(self):
        self.line.read(0.1)  # nothing left over from another test

    def element(self, id):
        return self.driver.find_element(By.ID, id)

    def test_1_panel_buttons_press_and_release(self):
        # Each arrow and OK: the press sends its frame; the release of an
        # arrow stops its axis (the first through the driver, which on its
        # first call stops the idle pan too, in either order; then the
        # protocol's own stop).
        for id, frame, stop in [("NORTH", "0A 84 72", "(0A 83 73 0A 86 70|0A 86 70 0A 83 73)"),
                                ("WEST", "0A 81 75", "0A 83 73"), ("EAST", "0A 82 74", "0A 83 73"),
                                ("SOUTH", "0A 85 71", "0A 86 70"), ("OK", "0A 88 6E", "")]:
            button = self.element(f"panel-{id}")
            ActionChains(self.driver).move_to_element(button).click_and_hold().perform()
            self.assertEqual(self.line.read(3, until=frame), frame, id)
            ActionChains(self.driver).release().perform()
            released = self.line.read(3 if stop else 0.3, until=f"^{stop}$" if stop else None)
            self.assertRegex(released, f"^{stop}$", id)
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
        # A panel click: the tilt north, stopped as the key is let go.
        key("k")
        self.assertEqual(self.line.read(3, until="0A 86 70"), "0A 84 72 0A 86 70")
        # The left arrow holds pan west at the speed of the keys, 5000;
        # Escape stops it.
        key(Keys.ARROW_LEFT)
        held = self.line.read(0.45)
        key(Keys.ESCAPE)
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

    def test_7_every_control_by_the_keyboard(self):
        def focus(id):
            self.driver.execute_script("document.getElementById(arguments[0]).focus()", id)

        def hold(key, seconds):
            ActionChains(self.driver).key_down(key).perform()
            held = self.line.read(seconds)
            ActionChains(self.driver).key_up(key).perform()
            return held

        # Tab follows the layout: the panel row by row.
        self.assertEqual([b.get_attribute("id") for b in
                          self.driver.find_elements(By.CSS_SELECTOR, "#panel button")],
                         ["panel-OPEN_CLOSE_MENU", "panel-NORTH", "panel-WEST", "panel-OK",
                          "panel-EAST", "panel-TOGGLE", "panel-SOUTH"])
        # Enter holds a panel arrow while it is down; Space a lens drive, past
        # the server's 500 ms bound; the release stops it.
        focus("panel-NORTH")
        self.assertEqual(hold(Keys.ENTER, 0.7), "0A 84 72")
        self.assertRegex(self.line.read(3, until="0A 86 70"), r"^(0A 83 73 )?0A 86 70$")
        focus("focus-plus")
        self.assertRegex(hold(Keys.SPACE, 0.7), r"^0A 87 6F$")
        self.assertEqual(self.line.read(3, until="0A 89 6D"), "0A 89 6D")
        # The stick, focused, pans with the arrows at the keys' speed.
        focus("joystick")
        held = hold(Keys.ARROW_LEFT, 0.45)
        self.assertRegex(held, rf"^({TILT_STOP} )?{PAN_WEST_49}( {PAN_WEST_49})+$")
        self.assertRegex(self.line.read(3, until=PAN_STOP), rf"^({PAN_WEST_49} )*{PAN_STOP}$")
        # Escape stops everything wherever the focus is; so does the button.
        focus("preset-a-3")
        ActionChains(self.driver).send_keys(Keys.ARROW_LEFT).perform()
        self.assertIn(PAN_WEST_49, self.line.read(3, until=PAN_WEST_49))
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        self.assertRegex(self.line.read(3, until=PAN_STOP), rf"^({PAN_WEST_49} )*{PAN_STOP}$")
        self.element("stop-all").click()
        self.assertEqual(self.line.read(0.5), "", "at rest already")
        # A ring shows where the keys are.
        ActionChains(self.driver).move_to_element(
            self.driver.find_element(By.TAG_NAME, "h1")).click().send_keys(Keys.TAB).perform()
        focused = self.driver.switch_to.active_element
        self.assertEqual(focused.get_attribute("id"), "stop-all")
        self.assertEqual(focused.value_of_css_property("outline-style"), "solid")
        self.assertEqual(self.line.read(0.3), "")

    def test_8_the_domes_on_a_real_line(self):
        # One line: its badge alone, no line named beside the domes.
        self.assertEqual(self.element("line-state").text, "line up")
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, ".line-domes, .line-name"), [])
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "#state-10 .caption").text,
                         "dome 10")
        ActionChains(self.driver).send_keys(Keys.ARROW_LEFT).perform()
        self.assertIn(PAN_WEST_49, self.line.read(3, until=PAN_WEST_49))
        facts = (By.CSS_SELECTOR, "#state-10 .facts")
        WebDriverWait(self.driver, 5).until(
            lambda d: d.find_element(*facts).text.startswith("pan    west 49"))
        WebDriverWait(self.driver, 5).until(
            lambda d: self.element("state-10").find_element(By.CLASS_NAME, "steering").text ==
            "in control here; steered by keys and buttons")
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        self.line.read(3, until=PAN_STOP)
        WebDriverWait(self.driver, 5).until(
            lambda d: d.find_element(*facts).text.startswith("pan    stopped"))

    def test_9_no_violation_bare_and_with_the_log_full(self):
        self.assertEqual(axe_violations(self.driver), [])
        self.driver.execute_script(
            "for (let i = 0; i < 450; i++) note(`dome 10: note ${i} ` + 'x'.repeat(i % 150), 'note')")
        self.assertEqual(self.driver.execute_script(
            "return document.getElementById('log').childElementCount"), 400)
        self.assertEqual(axe_violations(self.driver), [])
        self.assertEqual(sideways_scroll(self.driver), 0)
        self.element("clear").click()


# A three-axis stick: straight response and a dead zone of 0.1, so that
# -0.55 is half deflection (5000, speed 49); button 0 calls preset A3.
STICK_MAPPING = """{"dead_zone": 0.1, "curve": 1,
 "axes": {"pan": {"axis": 0, "invert": false}, "tilt": {"axis": 1, "invert": true},
          "zoom": {"axis": 2, "invert": false}},
 "buttons": [{"button": 0, "function": "preset_a", "value": 3}]}"""

# Any stop a first demand sends for an axis the driver did not know.
STOPS = r"(0A 83 73 |0A 86 70 |0A 8C 6A )*"


class Gamepads(OnALine):
    """Domes 10 and 11 on one line; scripted gamepads in place of real ones."""

    ADDRESSES = "10,11"
    BEFORE_THE_PAGE = SCRIPTED_GAMEPADS

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pad(0, [0, 0, 0], [0, 0])
        WebDriverWait(cls.driver, 5).until(lambda d: d.find_elements(By.ID, "pad-0"))
        cls.import_mapping(STICK_MAPPING)

    @classmethod
    def pad(cls, index, axes, buttons, id="Test stick (three axes)"):
        cls.driver.execute_script("window.__pad(...arguments)", index, id, axes, buttons)

    @classmethod
    def import_mapping(cls, text):
        """The server's word on it: "imported", or "not imported: why"."""
        box = cls.driver.find_element(By.ID, "mapping-json")
        cls.driver.execute_script("arguments[0].value = arguments[1]", box, text)
        cls.driver.find_element(By.ID, "mapping-import").click()
        error = cls.driver.find_element(By.ID, "mapping-error")
        WebDriverWait(cls.driver, 5).until(lambda d: error.text.startswith(("imported", "not imported")))
        return error.text

    def setUp(self):
        self.pad(0, [0, 0, 0], [0, 0])
        self.line.read(0.3)  # nothing left over from another test

    def log(self):
        return self.driver.find_element(By.ID, "log").text

    def text(self, id):
        return self.driver.find_element(By.ID, id).text

    def wait_until(self, condition, shows):
        """Up to 3 s for condition(); on failure, what shows() saw."""
        try:
            WebDriverWait(self.driver, 3).until(lambda d: condition())
        except TimeoutException:
            state = self.driver.execute_script("return JSON.stringify([capture, editing && editing.index, pads.size, [...pads.values()].map(p => p.pressed)])")
            self.fail(f"waited 3 s; saw: {shows()}; page: {state}")

    def test_1_deflections_give_proportional_speeds(self):
        for axes, frame in [([-1, 0, 0], PAN_WEST_99),            # full left: speed 99 west
                            ([-0.55, 0, 0], "0A C0 81 31 84"),     # half left: 5000, speed 49
                            ([1, 0, 0], "0A C0 82 63 51"),         # full right: east 99
                            ([0, -1, 0], "0A C0 84 63 4F"),        # pushed forward: north 99
                            ([0, 0.55, 0], "0A C0 85 31 80")]:     # half back: south 49
            self.pad(0, axes, [0, 0])
            held = self.line.read(3, until=f"{frame} {frame}")
            self.assertRegex(held, rf"^{STOPS}({frame} ?)+$", axes)
            self.pad(0, [0, 0, 0], [0, 0])
            self.assertRegex(self.line.read(3, until="(73|70)$"), r"(0A 83 73|0A 86 70)$", axes)
            self.line.read(0.3)

    def test_2_the_twist_zooms(self):
        self.pad(0, [0, 0, 0.8], [0, 0])
        held = self.line.read(3, until="0A 8A 6C 0A 8A 6C")
        self.assertRegex(held, rf"^{STOPS}(0A 8A 6C ?)+$")
        self.pad(0, [0, 0, 0], [0, 0])
        self.assertRegex(self.line.read(3, until="0A 8C 6A"), r"^(0A 8A 6C )*0A 8C 6A$")
        self.assertEqual(self.line.read(0.7), "")

    def test_3_mapped_buttons_call_a_preset_and_hold_focus(self):
        self.pad(0, [0, 0, 0], [1, 0])
        self.assertEqual(self.line.read(3, until="0A B6 40"), "0A B6 40")
        self.pad(0, [0, 0, 0], [0, 0])
        self.assertEqual(self.line.read(0.5), "", "the release calls nothing")
        # Focus plus while held, past the server's 500 ms bound; stopped on
        # the release.
        self.import_mapping(STICK_MAPPING.replace(
            ']}', ', {"button": 1, "function": "focus", "value": 1}]}'))
        self.pad(0, [0, 0, 0], [0, 1])
        held = self.line.read(1.2)
        self.pad(0, [0, 0, 0], [0, 0])
        self.assertRegex(held, r"^0A 87 6F( 0A 87 6F)*$")
        self.assertEqual(self.line.read(3, until="0A 89 6D"), "0A 89 6D")
        self.import_mapping(STICK_MAPPING)

    def test_4_the_dead_zone_sends_the_stop_at_once(self):
        self.pad(0, [-1, 0, 0], [0, 0])
        self.assertIn(PAN_WEST_99, self.line.read(3, until=PAN_WEST_99))
        # Inside the dead zone, not at the centre: the page stops the pan,
        # not the server's renewal bound after it.
        self.pad(0, [-0.08, 0.05, 0], [0, 0])
        self.assertRegex(self.line.read(3, until=PAN_STOP), rf"^({PAN_WEST_99} )*{PAN_STOP}$")
        self.assertEqual(self.line.read(0.7), "")
        self.assertNotIn("no renewal", self.log())

    def test_5_a_pulled_gamepad_ends_in_the_stop(self):
        self.pad(0, [-1, 0, 0], [0, 0])
        self.assertIn(PAN_WEST_99, self.line.read(3, until=PAN_WEST_99))
        pulled = time.monotonic()
        self.driver.execute_script("window.__unplug(0)")
        after = self.line.read(2, until=PAN_STOP)
        arrived = time.monotonic() - pulled
        self.assertRegex(after, rf"^({PAN_WEST_99} )*{PAN_STOP}$")
        self.assertLess(arrived, 1.0)
        self.assertEqual(self.line.read(0.7), "")
        self.wait_until(lambda: "gamepad 1 is gone" in self.log(), self.log)
        # Plugged in again, it keeps its mapping: the stored one, not the default.
        self.pad(0, [0, 0, 0], [1, 0])
        self.assertEqual(self.line.read(3, until="0A B6 40"), "0A B6 40")

    def test_5b_a_hidden_page_stops_its_gamepads(self):
        self.pad(0, [-1, 0, 0], [0, 0])
        self.assertIn(PAN_WEST_99, self.line.read(3, until=PAN_WEST_99))
        first = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")  # the page behind it is hidden
        try:
            after = self.line.read(2, until=PAN_STOP)
            self.assertRegex(after, rf"^({PAN_WEST_99} )*{PAN_STOP}$")
            self.assertEqual(self.line.read(0.7), "", "the stick still held starts nothing")
        finally:
            self.driver.close()
            self.driver.switch_to.window(first)
        self.pad(0, [0, 0, 0], [0, 0])
        self.assertNotIn("no renewal", self.log())

    def test_6_two_gamepads_steer_two_domes(self):
        self.pad(1, [0, 0, 0], [0, 0], id="Second stick")
        WebDriverWait(self.driver, 5).until(lambda d: d.find_elements(By.ID, "pad-dome-1"))
        self.import_mapping(STICK_MAPPING)  # the editor shows the first pad
        self.driver.find_element(By.ID, "pad-edit-1").click()
        self.import_mapping(STICK_MAPPING)
        for index, address in [(0, "10"), (1, "11")]:
            Select(self.driver.find_element(By.ID, f"pad-dome-{index}")).select_by_value(address)
        self.pad(0, [-1, 0, 0], [0, 0])
        self.pad(1, [1, 0, 0], [0, 0], id="Second stick")
        held = self.line.read(3, until="(0A C0 81 63 52|0B C0 82 63 50).*"
                                         "(0A C0 81 63 52|0B C0 82 63 50).*"
                                         "(0A C0 81 63 52|0B C0 82 63 50)")
        self.assertIn(PAN_WEST_99, held)
        self.assertIn("0B C0 82 63 50", held)
        self.pad(0, [0, 0, 0], [0, 0])
        self.pad(1, [0, 0, 0], [0, 0], id="Second stick")
        after = self.line.read(3, until=f"({PAN_STOP}|0B 83 72).*({PAN_STOP}|0B 83 72)")
        self.assertIn(PAN_STOP, after, held)
        self.assertIn("0B 83 72", after, held)
        self.assertEqual(self.line.read(0.7), "")
        self.driver.execute_script("window.__unplug(1)")
        self.wait_until(lambda: not self.driver.find_elements(By.ID, "pad-1"),
                        lambda: self.text("gamepads"))

    def test_7_the_editor_binds_by_moving_and_exports(self):
        self.driver.find_element(By.ID, "pad-edit-0").click()
        self.driver.find_element(By.ID, "bind-zoom").click()
        self.pad(0, [0, 0, 0, 0], [0, 0])      # at rest, as binding begins
        time.sleep(0.1)
        self.pad(0, [0, 0, 0, -0.9], [0, 0])   # axis 3 pulled back: zoom in inverted
        self.wait_until(lambda: self.text("axis-zoom") == "axis 3",
                        lambda: self.text("mapping-editor"))
        self.assertTrue(self.driver.find_element(By.ID, "invert-zoom").is_selected())
        self.pad(0, [0, 0, 0, 0], [0, 0])
        self.driver.find_element(By.ID, "bind-button").click()
        time.sleep(0.1)
        self.pad(0, [0, 0, 0, 0], [0, 1])
        self.wait_until(lambda: self.driver.find_elements(By.ID, "pending-0"),
                        lambda: self.text("mapping-editor"))
        # Bound, it does nothing until what it does is chosen.
        self.pad(0, [0, 0, 0, 0], [0, 0])
        self.line.read(0.3)  # the zoom of the axis bound before
        self.pad(0, [0, 0, 0, 0], [0, 1])
        self.assertEqual(self.line.read(0.5), "")
        self.pad(0, [0, 0, 0, 0], [0, 0])
        # Bound again, a button bound already keeps its binding.
        self.driver.find_element(By.ID, "bind-button").click()
        time.sleep(0.1)
        self.pad(0, [0, 0, 0, 0], [1, 0])
        self.wait_until(lambda: self.text("mapping-error").startswith("button 0 is bound already"),
                        lambda: self.text("mapping-error"))
        self.pad(0, [0, 0, 0, 0], [0, 0])
        self.assertEqual(self.line.read(0.3), "")
        Select(self.driver.find_element(By.ID, "pending-0")).select_by_visible_text("preset B5")
        self.pad(0, [0, 0, 0, 0], [0, 0])
        self.line.read(0.3)
        self.pad(0, [0, 0, 0, 0], [0, 1])
        self.assertEqual(self.line.read(3, until="0A B9 3D"), "0A B9 3D")
        self.pad(0, [0, 0, 0, 0], [0, 0])
        self.driver.find_element(By.ID, "mapping-export").click()
        exported = json.loads(self.driver.find_element(By.ID, "mapping-json").get_attribute("value"))
        self.assertEqual(exported, {
            "device": "Test stick (three axes)", "dead_zone": 0.1, "curve": 1,
            "axes": {"pan": {"axis": 0, "invert": False}, "tilt": {"axis": 1, "invert": True},
                     "zoom": {"axis": 3, "invert": True}},
            "buttons": [{"button": 0, "function": "preset_a", "value": 3, "target": ""},
                        {"button": 1, "function": "preset_b", "value": 5, "target": ""}]})
        kept = self.driver.execute_script(
            "return localStorage.getItem('domectl.gamepad.Test stick (three axes)')")
        self.assertEqual(json.loads(kept), {k: v for k, v in exported.items() if k != "device"})
        os.makedirs(OPTIONS.artefacts, exist_ok=True)
        self.driver.find_element(By.ID, "gamepads-card").screenshot(
            os.path.join(OPTIONS.artefacts, "mapping-editor.png"))
        # A mistake is named, and the mapping in use stays.
        self.assertEqual(self.import_mapping(
            '{"dead_zone": 0.1, "curve": 1, "axes": {}, '
            '"buttons": [{"button": 2, "function": "launch"}]}'),
            'not imported: line 1: buttons[0].function: no function "launch" (steer, speed, zoom, '
            'stop, focus, iris, preset_a, preset_b, panel, toggle, limit, help, dome, quit)')
        self.assertEqual(self.driver.find_element(By.ID, "axis-zoom").text, "axis 3")
        self.import_mapping(STICK_MAPPING)


    def test_8_keys_typed_into_fields_stay_there(self):
        box = self.driver.find_element(By.ID, "mapping-json")
        box.clear()
        box.click()
        ActionChains(self.driver).send_keys("{3kf[ ").send_keys(Keys.ARROW_LEFT).perform()
        self.assertEqual(box.get_attribute("value"), "{3kf[ ")
        self.assertTrue(self.text("key-scope").startswith("keys type into"), self.text("key-scope"))
        slider = self.driver.find_element(By.ID, "dead-zone")
        slider.send_keys(Keys.ARROW_RIGHT)
        self.assertEqual(slider.get_attribute("value"), "0.11")
        choice = self.driver.find_element(By.ID, "pad-dome-0")
        choice.send_keys(Keys.ARROW_DOWN)
        self.assertEqual(self.line.read(0.5), "", "nothing reaches the line")
        # The keys given back to the dome.
        self.driver.find_element(By.ID, "key-scope").click()
        self.assertEqual(self.text("key-scope"), "keys steer dome 10")
        ActionChains(self.driver).send_keys(Keys.ARROW_DOWN).perform()
        self.assertIn("0A C0 85 31 80", self.line.read(3, until="0A C0 85 31 80"))
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        self.assertRegex(self.line.read(3, until=TILT_STOP), rf"(0A C0 85 31 80 )*{TILT_STOP}$")
        Select(choice).select_by_value("")
        box.clear()
        self.import_mapping(STICK_MAPPING)

    def test_9_one_hand_on_a_dome(self):
        def notice():
            return self.text("notice")

        # The keys pan dome 10; the gamepad, on the dome in control too, is
        # refused and told why, with nothing sent.
        ActionChains(self.driver).send_keys(Keys.ARROW_LEFT).perform()
        self.assertIn(PAN_WEST_49, self.line.read(3, until=PAN_WEST_49))
        self.pad(0, [1, 0, 0], [0, 0])
        self.wait_until(lambda: notice() == "gamepad 1: dome 10 is steered by keys and buttons", notice)
        self.assertRegex(self.line.read(0.5), rf"^({PAN_WEST_49} ?)*$")
        # Another browser (a script, here) is refused too.
        self.assertEqual(self.server.post("/api/domes/10/move", {"pan": 1, "tilt": 0, "zoom": 0})[::2],
                         (409, {"error": "dome 10 is steered by keys and buttons in another browser"}))
        # Let go of, the dome is the gamepad's on its own next push.
        self.pad(0, [0, 0, 0], [0, 0])
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        self.assertRegex(self.line.read(3, until=PAN_STOP), rf"^({PAN_WEST_49} )*{PAN_STOP}$")
        self.pad(0, [1, 0, 0], [0, 0])
        self.assertIn("0A C0 82 63 51", self.line.read(3, until="0A C0 82 63 51"))
        ActionChains(self.driver).send_keys(Keys.ARROW_LEFT).perform()
        self.wait_until(lambda: notice() == "keys and buttons: dome 10 is steered by gamepad 1", notice)
        self.wait_until(lambda: self.element_text("#state-10 .steering") ==
                        "in control here; steered by gamepad 1", lambda: self.element_text("#state-10 .steering"))
        # Taken over by the button: the gamepad's pan stops, its renewals
        # are refused.
        self.driver.find_element(By.ID, "take-over").click()
        self.assertRegex(self.line.read(3, until=PAN_STOP), rf"^(0A C0 82 63 51 )*{PAN_STOP}$")
        self.wait_until(lambda: notice() == "gamepad 1: dome 10 is steered by keys and buttons", notice)
        self.assertEqual(self.line.read(0.7), "")
        self.pad(0, [0, 0, 0], [0, 0])
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        self.line.read(0.7)

    def test_9b_refused_keys_take_the_dome_on_their_next_press(self):
        # The keys' arrow refused while the gamepad pans; the gamepad lets go,
        # and the same arrow pressed again pans the dome west.
        self.pad(0, [1, 0, 0], [0, 0])
        self.assertIn("0A C0 82 63 51", self.line.read(3, until="0A C0 82 63 51"))
        ActionChains(self.driver).send_keys(Keys.ARROW_LEFT).perform()
        self.wait_until(lambda: self.text("notice") == "keys and buttons: dome 10 is steered by gamepad 1",
                        lambda: self.text("notice"))
        self.pad(0, [0, 0, 0], [0, 0])
        self.assertRegex(self.line.read(3, until=PAN_STOP), rf"{PAN_STOP}$")
        ActionChains(self.driver).send_keys(Keys.ARROW_LEFT).perform()
        self.assertIn(PAN_WEST_49, self.line.read(3, until=PAN_WEST_49))
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        self.assertRegex(self.line.read(3, until=PAN_STOP), rf"{PAN_STOP}$")

    def element_text(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css).text

    def test_10_the_mapping_cases_of_the_console(self):
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                               "support", "mapping_cases.json"), encoding="utf-8") as cases_file:
            cases = json.load(cases_file)
        for case in cases["refused"]:
            self.assertEqual(self.import_mapping(case["text"]), f"not imported: {case['error']}")
        for case in cases["accepted"]:
            self.assertEqual(self.import_mapping(case["text"]), "imported")
            self.driver.find_element(By.ID, "mapping-export").click()
            exported = json.loads(self.driver.find_element(By.ID, "mapping-json").get_attribute("value"))
            self.assertEqual(exported, {"device": "Test stick (three axes)", **case["mapping"]})
        self.import_mapping(STICK_MAPPING)

    def test_11_past_the_dead_zone_the_slowest_speed_that_moves(self):
        cases = serve_support.EXPECTED["stick_demands"]
        got = self.driver.execute_script(
            "return arguments[0].map((c) => stickDemand(c.position, c.dead_zone, c.curve, c.top))", cases)
        self.assertEqual(got, [c["demand"] for c in cases])
        # Just past the dead zone of 0.1: speed 1 west, not speed 0.
        self.pad(0, [-0.11, 0, 0], [0, 0])
        self.assertRegex(self.line.read(3, until="0A C0 81 01 B4"), rf"^{STOPS}0A C0 81 01 B4")
        self.pad(0, [0, 0, 0], [0, 0])
        self.assertRegex(self.line.read(3, until=PAN_STOP), rf"{PAN_STOP}$")

    def test_12_no_violation_with_a_gamepad_and_its_mapping_open(self):
        self.assertEqual(small_text(self.driver), [])
        self.driver.find_element(By.ID, "bind-button").click()
        time.sleep(0.1)
        self.pad(0, [0, 0, 0], [0, 1])
        self.wait_until(lambda: self.driver.find_elements(By.ID, "pending-0"),
                        lambda: self.text("mapping-editor"))
        self.pad(0, [0, 0, 0], [0, 0])
        self.driver.find_element(By.ID, "mapping-export").click()
        self.assertFalse(self.driver.find_element(By.ID, "mapping-editor").get_attribute("hidden"))
        self.assertEqual(axe_violations(self.driver), [])
        self.import_mapping(STICK_MAPPING)


class ALineDown(OnALine):
    """The line hung up: the badge red, what would send disabled, the stop not."""

    def test_the_badge_and_the_controls(self):
        self.element = lambda id: self.driver.find_element(By.ID, id)
        self.element("preset-a-3").click()
        self.assertEqual(self.line.read(3, until="0A B6 40"), "0A B6 40")
        os.close(self.line.master)  # the far end hangs up
        self.line.master = os.open(os.devnull, os.O_RDONLY)  # for close()
        deadline = time.monotonic() + 5
        while ("bad" not in self.element("line-state").get_attribute("class").split() and
               time.monotonic() < deadline):
            self.server.post("/api/domes/10/execute", {"command": 102, "value": 3})
            time.sleep(0.1)
        self.assertTrue(self.element("line-state").text.startswith("line down"), self.element("line-state").text)
        self.assertEqual(self.element("line-state").value_of_css_property("color"), "rgba(255, 107, 107, 1)")
        for id in ["preset-a-3", "panel-NORTH", "focus-plus", "take-over"]:
            self.assertFalse(self.element(id).is_enabled(), id)
        self.assertTrue(self.element("stop-all").is_enabled())
        self.assertEqual(self.element("joystick").get_attribute("aria-disabled"), "true")
        self.assertEqual(axe_violations(self.driver), [])


class TwoLines(unittest.TestCase):
    """Dome 10 on one pseudo-terminal, 11 on another: each line's badge and
    domes, and the one that hangs up leaves the other steerable."""

    def test_each_line_named_and_the_one_hung_up_shown_down(self):
        first, second = serve_support.Line(), serve_support.Line()
        server = serve_support.Server([OPTIONS.domectl, "--library", OPTIONS.driver],
                                      ["--line", f"10={first.path}", "--line", f"11={second.path}"])
        driver = browser()
        element = lambda id: driver.find_element(By.ID, id)
        text = lambda css: driver.find_element(By.CSS_SELECTOR, css).text
        try:
            open_page(driver, server)
            self.assertEqual(driver.find_elements(By.ID, "line-state"), [])
            self.assertEqual((element("line-state-1").text, element("line-state-2").text),
                             ("line 1 up", "line 2 up"))
            self.assertEqual(element("line-state-2").get_attribute("title"), second.path)
            self.assertEqual(element("line").text,
                             f"frames to line 1 {first.path}, line 2 {second.path} (RS485, 4800,8N1)")
            self.assertEqual([b.get_attribute("id") for b in driver.find_elements(
                By.CSS_SELECTOR, "#domes .line-domes button")], ["dome-10", "dome-11"])
            self.assertEqual((text(".line-domes:nth-child(2) .line-name"), text("#state-11 .caption")),
                             ("line 2", "dome 11 \u00B7 line 2"))
            element("dome-11").click()
            element("preset-a-3").click()
            self.assertEqual(second.read(3, until="0B B6 3F"), "0B B6 3F")
            self.assertEqual(first.read(0.3), "")

            os.close(second.master)  # line 2's far end hangs up
            second.master = os.open(os.devnull, os.O_RDONLY)  # for close()
            WebDriverWait(driver, 5).until(
                lambda d: "bad" in element("line-state-2").get_attribute("class").split())
            self.assertTrue(element("line-state-2").text.startswith(f"line 2 down: {second.path}"),
                            element("line-state-2").text)
            self.assertEqual(element("line-state-1").text, "line 1 up")
            self.assertEqual((text("#line-domes-2"), text("#state-11 .caption"),
                              text("#state-10 .caption")),
                             ("line 2 down", "dome 11 \u00B7 line 2 down", "dome 10 \u00B7 line 1"))
            # Dome 11 in control: what would send is disabled, the stop not.
            self.assertFalse(element("preset-a-3").is_enabled())
            self.assertTrue(element("stop-all").is_enabled())
            self.assertEqual(axe_violations(driver), [])
            os.makedirs(OPTIONS.artefacts, exist_ok=True)
            driver.save_screenshot(os.path.join(OPTIONS.artefacts, "serve-page-two-lines.png"))
            # Dome 10's line still takes its frames.
            element("dome-10").click()
            element("preset-a-3").click()
            self.assertEqual(first.read(3, until="0A B6 40"), "0A B6 40")
            self.assertEqual(element("joystick").get_attribute("aria-disabled"), "false")
            # A phone: the badges and the grouped domes reflow.
            driver.set_window_size(390, 1400)
            time.sleep(0.2)
            self.assertEqual(sideways_scroll(driver), 0)
            self.assertEqual(small_targets(driver), [])
            driver.save_screenshot(os.path.join(OPTIONS.artefacts, "serve-page-two-lines-390.png"))
        finally:
            driver.quit()
            shutil.rmtree(driver.profile, ignore_errors=True)
            server.stop()
            first.close()
            second.close()


class TheDomeModel(unittest.TestCase):
    """No line: the page draws what the dome model makes of the frames."""

    def test_the_state_picture_and_a_screenshot(self):
        server = serve_support.Server([OPTIONS.domectl, "--library", OPTIONS.driver],
                                      ["--address", "1,2,10"])
        driver = browser()
        try:
            open_page(driver, server)
            # Nothing moves as the page fills in (the badge's word aside).
            shifts = driver.execute_async_script("""const done = arguments[arguments.length - 1];
                new PerformanceObserver((list) => done(list.getEntries().map((e) => e.value)))
                    .observe({ type: "layout-shift", buffered: true });
                setTimeout(() => done([]), 500);""")
            self.assertLess(sum(shifts), 0.01, shifts)
            driver.find_element(By.ID, "dome-10").click()
            driver.find_element(By.ID, "preset-a-3").click()
            pad = driver.find_element(By.ID, "joystick")
            # Left and up from the middle of the 200-pixel pad: -7500 and 5000.
            drag(driver, pad, -75, -50)
            lit = (By.CSS_SELECTOR, "#state-10 polygon.arrow.moving")
            WebDriverWait(driver, 10).until(lambda d: len(d.find_elements(*lit)) == 2)
            os.makedirs(OPTIONS.artefacts, exist_ok=True)
            driver.save_screenshot(os.path.join(OPTIONS.artefacts, "serve-page.png"))
            # Any screen: no sideways scroll from 320 CSS px (a 1280 px screen
            # at 400 %) up, 640 (at 200 %), a phone, a wide screen; each shot.
            for width, height in [(320, 1400), (390, 2200), (640, 1400), (1920, 1100)]:
                driver.set_window_size(width, height)
                time.sleep(0.2)
                inner = driver.execute_script("return window.innerWidth")
                driver.set_window_size(2 * width - inner, height)
                time.sleep(0.2)
                self.assertEqual(driver.execute_script("return window.innerWidth"), width)
                self.assertEqual(sideways_scroll(driver), 0, driver.execute_script("""
                    const w = document.documentElement.clientWidth;
                    return [...document.querySelectorAll('*')]
                        .filter((e) => e.getBoundingClientRect().right > w + 0.5)
                        .map((e) => `${e.tagName}#${e.id}.${e.className}`).slice(0, 10)"""))
                self.assertEqual(small_text(driver), [], width)
                self.assertEqual(small_targets(driver), [], width)
                if width in (390, 1920):
                    driver.save_screenshot(os.path.join(OPTIONS.artefacts, f"serve-page-{width}.png"))
            driver.set_window_size(1280, 1000)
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
    parser.add_argument("--axe", required=True, help="the folder axe-core is installed into")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
