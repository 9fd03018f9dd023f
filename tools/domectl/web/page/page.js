// SPDX-License-Identifier: Apache-2.0
// The host, in the browser: the driver's panel, a joystick, the lens drives,
// presets and the keys of `domectl interactive` (gamepads in gamepad.js),
// all through the bench's HTTP API; the line and the dome states from its
// event stream. Command numbers, speeds and ranges come from the server
// (/api/driver's constants): the page spells none of them.
"use strict";

const RENEW_MS = 200;        // a held demand is renewed this often (the server waits 500 ms)
const DEAD_ZONE = 0.02;      // of the pad's radius: a press in the middle moves nothing
const CELL = 32;             // the driver's grid
const SCALE = 2.5;           // drawn this much larger
const LOG_ROWS = 400;
const GLYPHS = { AR1N: "\u25B2", AR1S: "\u25BC", AR1W: "\u25C0", AR1E: "\u25B6" };
// Who asks, as the server tells hands apart: this page, and its sources.
const CLIENT = Array.from({ length: 4 }, () => Math.floor(Math.random() * 2 ** 32).toString(16)).join("");
const KEYS = "keys and buttons";
const STICK = "the on-screen stick";

const $ = (id) => document.getElementById(id);

let driver = null;
let C = null;                           // the server's constants
let dome = null;                        // the address in control
let lineUp = true;                      // the line of the dome in control
const lines = new Map();                // line number -> { line, port, domes, state, reason }
const checked = new Map();              // "address id" -> bool, as the server says
const states = new Map();               // address -> svg parts
const holders = new Map();              // address -> { holder, client }, as the server says

// ---- requests ------------------------------------------------------------

// source: the hand that asks; a dome another hand steers answers 409, with
// nothing sent, and says so once in the notice.
function post(path, body, source = KEYS) {
  return fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Domectl-Hand": `${CLIENT} ${source}` },
    body: JSON.stringify(body),
    keepalive: true,
  }).then(async (response) => {
    const answer = await response.json().catch(() => ({}));
    if (response.status === 409) {
      refused(`${source}: ${answer.error}`);
      return { refused: true };
    }
    if (!response.ok) note(`${path}: ${response.status} ${answer.error || ""}`, "refusal");
    else if (lastRefusal.startsWith(`${source}: `)) refused("");  // it may act again
    return answer;
  }).catch((error) => note(`${path}: ${error}`, "refusal"));
}

let lastRefusal = "";
function refused(text) {
  $("notice").textContent = text;
  if (text && text !== lastRefusal) note(text, "refusal");
  lastRefusal = text;
}

const domePath = (address, verb) => `/api/domes/${address}/${verb}`;
const execute = (address, command, value, source = KEYS) =>
  post(domePath(address, "execute"), { command, value }, source);
// Focus and iris one after another: a renewal still on its way must not
// arrive after the stop and start the drive again.
let drives = Promise.resolve();
const drive = (address, command, value, source = KEYS) => {
  const next = () => execute(address, command, value, source);
  drives = drives.then(next, next);
  return drives;
};
// Panel events one after another too, and a direction key held down
// renewed as a drive is: the server stops its axis when the presses stop
// coming (a page gone, a network lost).
let keyEvents = Promise.resolve();
const heldKeys = new Map();             // "address id" of direction keys held down -> source
const DIRECTION_KEYS = new Set(["WEST", "EAST", "NORTH", "SOUTH"]);
const event = (address, id, action, source = KEYS) => {
  const key = `${address} ${id}`;
  if (DIRECTION_KEYS.has(id)) {
    if (action === "press") heldKeys.set(key, source); else heldKeys.delete(key);
  }
  const next = () => post(domePath(address, "event"), { id, action }, source).then((answer) => {
    if (answer && answer.refused) heldKeys.delete(key);
    return answer;
  });
  keyEvents = keyEvents.then(next, next);
  return keyEvents;
};
function renewKeys() {
  for (const [key, source] of heldKeys) {
    const [address, id] = key.split(" ");
    const next = () => post(domePath(Number(address), "event"), { id, action: "press" }, source);
    keyEvents = keyEvents.then(next, next);
  }
}
setInterval(renewKeys, RENEW_MS);

// ---- held demands ----------------------------------------------------------
// The keys with the zoom buttons make one demand, the on-screen stick one
// of its own, each gamepad one: each its own hand for the server.

const stick = { pan: 0, tilt: 0, held: false };
const keys = { pan: 0, tilt: 0, zoom: 0, speed: 0, presetPrefix: false,
               focusMoving: 0, irisMoving: 0, limit: false };
let zoomButtons = 0;

const REST = Object.freeze({ pan: 0, tilt: 0, zoom: 0 });
const isRest = (d) => d.pan === 0 && d.tilt === 0 && d.zoom === 0;
const same = (a, b) => a.pan === b.pan && a.tilt === b.tilt && a.zoom === b.zoom;

// One holder of a demand for one dome at a time: a changed demand goes out
// at once, a non-zero one is renewed until it changes, and zero is sent
// once. The server stops the dome when the renewals stop coming. Refused
// (another hand steers the dome), it waits for a demand of its own again.
class Hold {
  constructor(source) { this.source = source; this.address = null; this.sent = REST; this.timer = null; }

  // From now on for address, with nothing sent to it yet.
  take(address) {
    this.address = address;
    this.sent = REST;
    clearTimeout(this.timer);
    this.timer = null;
  }

  // force: even when unchanged, as a stop key sends its stop at rest.
  send(now, force = false) {
    if (this.address === null || (!force && same(now, this.sent))) return;
    this.sent = now;
    this.post(now);
    clearTimeout(this.timer);
    this.timer = isRest(now) ? null : setTimeout(() => this.renew(), RENEW_MS);
  }

  post(now) {
    post(domePath(this.address, "move"), now, this.source).then((answer) => {
      if (answer && answer.refused && same(now, this.sent)) {
        clearTimeout(this.timer);
        this.timer = null;
        if (this.onRefused) this.onRefused();
      }
    });
  }

  renew() {
    this.timer = null;
    if (isRest(this.sent)) return;
    this.post(this.sent);
    this.timer = setTimeout(() => this.renew(), RENEW_MS);
  }
}

const held = new Hold(KEYS);
const stickHold = new Hold(STICK);
// The keys latch: refused, they are let go of, so that the same key
// pressed once the holder lets go is a demand of its own and goes out.
held.onRefused = () => {
  keys.pan = keys.tilt = keys.zoom = 0;
  held.sent = REST;
  if (!stick.held) $("demand").textContent = "pan 0 tilt 0 zoom 0";
};

function keysDemand() {
  return { pan: keys.pan, tilt: keys.tilt, zoom: zoomButtons !== 0 ? zoomButtons : keys.zoom };
}

function sendDemand(force = false) {
  const now = stick.held ? { pan: stick.pan, tilt: stick.tilt, zoom: 0 } : keysDemand();
  $("demand").textContent = `pan ${now.pan} tilt ${now.tilt} zoom ${now.zoom}`;
  held.send(keysDemand(), force);
  stickHold.send({ pan: stick.pan, tilt: stick.tilt, zoom: 0 });
}

// Everything this page set going on the dome in control comes to rest.
function letGoOfEverything() {
  stick.held = false;
  stick.pan = stick.tilt = 0;
  placeKnob(0, 0);
  $("joystick").classList.remove("held");
  keys.pan = keys.tilt = keys.zoom = 0;
  zoomButtons = 0;
  for (const button of document.querySelectorAll("button.down")) release(button);
  stopDrive("focus");
  stopDrive("iris");
  stopKeyDrives();
  sendDemand();
}

// The stick's rule, as the console's (joystick_mapping.cpp's stick_demand,
// both checked against tests/support/expected.json): nothing inside the
// dead zone, past it never less than the slowest speed that moves the dome.
function shaped(x, deadZone, curve) {
  const a = Math.min(1, Math.abs(x));
  if (a <= deadZone) return 0;
  return Math.sign(x) * Math.pow((a - deadZone) / (1 - deadZone), curve);
}

function stickDemand(position, deadZone, curve, top) {
  const part = shaped(position, deadZone, curve);
  if (part === 0) return 0;
  return Math.sign(part) * Math.max(C.speed.slowest_moving, Math.round(Math.abs(part) * top));
}

// ---- the panel -----------------------------------------------------------

function drawPanel() {
  const panel = $("panel");
  panel.replaceChildren();
  let width = 0, height = 0;
  // In reading order, row by row, so that Tab follows the layout.
  const cell = (v) => Math.floor(v / CELL);
  const elements = [...driver.capabilities.elements]
    .sort((a, b) => cell(a.y) - cell(b.y) || cell(a.x) - cell(b.x));
  for (const element of elements) {
    const button = document.createElement("button");
    button.className = "element sends";
    button.id = `panel-${element.id}`;
    button.dataset.id = element.id;
    // Words to read; the driver's id and icon name stay in the tooltip.
    button.title = element.icon ? `${element.id} (icon ${element.icon})` : element.id;
    const glyph = GLYPHS[element.icon];
    if (glyph) {
      const span = document.createElement("span");
      span.className = "glyph";
      span.setAttribute("aria-hidden", "true");
      span.textContent = glyph;
      button.append(span);
    }
    const text = document.createElement("span");
    text.className = "word";
    text.textContent = element.label || element.id.toLowerCase().replaceAll("_", " ");
    button.append(text);
    // The cell the position falls in, as the host lays it out.
    const x = cell(element.x) * CELL * SCALE;
    const y = cell(element.y) * CELL * SCALE;
    button.style.left = `${x}px`;
    button.style.top = `${y}px`;
    width = Math.max(width, x + CELL * SCALE);
    height = Math.max(height, y + CELL * SCALE);
    if (element.checked !== null) {
      button.setAttribute("aria-pressed", "false");
      button.addEventListener("click", () => {
        const on = !isChecked(element.id);
        event(dome, element.id, on ? "press" : "release");
      });
    } else {
      holdable(button, () => event(dome, element.id, "press"),
                       () => event(dome, element.id, "release"));
    }
    panel.append(button);
  }
  panel.style.width = `${width}px`;
  panel.style.height = `${height}px`;
  showChecked();
}

function isChecked(id, address = dome) {
  const element = driver.capabilities.elements.find((e) => e.id === id);
  const known = checked.get(`${address} ${id}`);
  return known !== undefined ? known : Boolean(element && element.checked);
}

function showChecked() {
  for (const element of driver.capabilities.elements) {
    if (element.checked === null) continue;
    const button = $(`panel-${element.id}`);
    button.classList.toggle("checked", isChecked(element.id));
    button.setAttribute("aria-pressed", String(isChecked(element.id)));
  }
}

// A button held while the pointer is down on it, or Enter or Space while
// the key is; let go on pointer up, on leaving it, on a cancelled pointer,
// on the key's release or the focus leaving, and when the window loses
// focus or the page is hidden (letGoOfEverything).
function holdable(button, start, stop) {
  button.start = start;
  button.stop = stop;
  const down = () => {
    if (button.classList.contains("down") || button.disabled) return;
    button.classList.add("down");
    start();
  };
  button.addEventListener("pointerdown", (e) => { if (e.button === 0) down(); });
  for (const name of ["pointerup", "pointerleave", "pointercancel", "blur"]) {
    button.addEventListener(name, () => release(button));
  }
  button.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    e.stopPropagation();
    if (!e.repeat) down();
  });
  button.addEventListener("keyup", (e) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    release(button);
  });
}

function release(button) {
  if (!button.classList.contains("down")) return;
  button.classList.remove("down");
  button.stop();
}

// A panel click from a key: press and release, as a click reports them.
function click(id) {
  event(dome, id, "press");
  event(dome, id, "release");
}

// ---- joystick ------------------------------------------------------------

function placeKnob(dx, dy) {
  const knob = $("knob");
  knob.style.transform = `translate(${dx}px, ${dy}px)`;
}

function setUpJoystick() {
  const pad = $("joystick");
  const radius = () => pad.clientWidth / 2;
  const show = () => sendDemand();
  const follow = (e) => {
    const box = pad.getBoundingClientRect();
    let dx = e.clientX - (box.left + box.width / 2);
    let dy = e.clientY - (box.top + box.height / 2);
    const r = radius();
    const length = Math.hypot(dx, dy);
    if (length > r) { dx *= r / length; dy *= r / length; }
    placeKnob(dx, dy);
    // Offset proportional: the edge is full deflection; up is north, left west.
    stick.pan = stickDemand(dx / r, DEAD_ZONE, 1, stickTop());
    stick.tilt = stickDemand(-dy / r, DEAD_ZONE, 1, stickTop());
    show();
  };
  const letGo = () => {
    if (!stick.held) return;
    stick.held = false;
    stick.pan = stick.tilt = 0;
    pad.classList.remove("held");
    placeKnob(0, 0);
    show();
  };
  pad.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || !lineUp) return;
    pad.setPointerCapture(e.pointerId);
    stick.held = true;
    pad.classList.add("held");
    follow(e);
  });
  pad.addEventListener("pointermove", (e) => { if (stick.held) follow(e); });
  for (const name of ["pointerup", "pointercancel", "lostpointercapture"]) {
    pad.addEventListener(name, letGo);
  }
  // Focused, the arrows push it at the keys' speed while they are down.
  const arrows = { ArrowLeft: ["pan", -1], ArrowRight: ["pan", 1], ArrowUp: ["tilt", 1], ArrowDown: ["tilt", -1] };
  const pushed = new Set();
  const fromArrows = () => {
    const axis = (name) => [...pushed].reduce((sum, k) => sum + (arrows[k][0] === name ? arrows[k][1] : 0), 0);
    stick.pan = axis("pan") * keys.speed;
    stick.tilt = axis("tilt") * keys.speed;
    stick.held = pushed.size > 0;
    pad.classList.toggle("held", stick.held);
    const r = radius();
    placeKnob(Math.sign(stick.pan) * r * 0.6, -Math.sign(stick.tilt) * r * 0.6);
    show();
  };
  pad.addEventListener("keydown", (e) => {
    if (!(e.key in arrows)) return;
    e.preventDefault();
    e.stopPropagation();
    if (e.repeat || !lineUp) return;
    pushed.add(e.key);
    fromArrows();
  });
  pad.addEventListener("keyup", (e) => {
    if (!pushed.delete(e.key)) return;
    fromArrows();
  });
  pad.addEventListener("blur", () => { if (pushed.size) { pushed.clear(); fromArrows(); } });
}

// ---- lens drives, presets ------------------------------------------------

const driving = { focus: 0, iris: 0 };

function startDrive(name, sign) {
  if (name === "zoom") { zoomButtons = sign; sendDemand(); return; }
  driving[name] = sign;
  drive(dome, C.commands[name], sign);
}

function stopDrive(name) {
  if (name === "zoom") { zoomButtons = 0; sendDemand(); return; }
  if (driving[name] === 0) return;
  driving[name] = 0;
  drive(dome, C.commands[name], 0);
}

function setUpDrives() {
  for (const button of document.querySelectorAll("button.hold")) {
    const name = button.dataset.drive;
    const sign = Number(button.dataset.sign);
    holdable(button, () => startDrive(name, sign), () => stopDrive(name));
  }
  $("iris-sequence-on").addEventListener("click", () => execute(dome, C.commands.iris_sequence_on, 0));
  $("iris-sequence-off").addEventListener("click", () => execute(dome, C.commands.iris_sequence_off, 0));
}

function setUpPresets() {
  const presets = driver.capabilities.presets;
  const first = presets.first ?? C.mapping.preset[0], last = presets.last ?? C.mapping.preset[1];
  for (const table of ["a", "b"]) {
    const row = $(`presets-${table}`);
    for (let n = first; n <= last; n++) {
      const button = document.createElement("button");
      button.id = `preset-${table}-${n}`;
      button.className = "sends";
      button.textContent = `${table.toUpperCase()}${n}`;
      button.setAttribute("aria-label", `preset ${table.toUpperCase()}${n}`);
      button.addEventListener("click", () => execute(dome, C.commands[`preset_${table}`], n));
      row.append(button);
    }
  }
}

// ---- domes ---------------------------------------------------------------

function setUpDomes() {
  const group = $("domes");
  // With several lines, the domes of each under its name.
  const groups = new Map();
  if (several()) {
    for (const known of lines.values()) {
      const part = document.createElement("div");
      part.className = "line-domes";
      part.setAttribute("role", "group");
      part.setAttribute("aria-labelledby", `line-domes-${known.line}`);
      const name = document.createElement("span");
      name.className = "line-name";
      name.id = `line-domes-${known.line}`;
      name.textContent = `line ${known.line}`;
      name.title = known.port;
      part.append(name);
      group.append(part);
      groups.set(known.line, part);
    }
  }
  for (const address of driver.domes) {
    const button = document.createElement("button");
    button.id = `dome-${address}`;
    button.textContent = `${address}`;
    button.setAttribute("aria-label", `dome ${address}`);
    button.addEventListener("click", () => choose(address));
    (groups.get(lineOf(address)) || group).append(button);
    stateParts(address);
  }
  choose(driver.domes[0]);
}

// The picture's caption names its dome's line, and says when it is down.
function showDomeLine(address) {
  const parts = states.get(address);
  if (!parts || !several()) return;
  const known = lines.get(lineOf(address));
  const down = known && known.state !== "up";
  parts.caption.textContent = `dome ${address} \u00B7 line ${lineOf(address)}${down ? ` ${known.state}` : ""}`;
  parts.caption.classList.toggle("bad", Boolean(down));
}

function choose(address) {
  if (address === dome) return;
  // The dome left stops what this page had it doing.
  if (dome !== null) letGoOfEverything();
  dome = address;
  held.take(address);
  stickHold.take(address);
  for (const button of $("domes").querySelectorAll("button")) {
    const chosen = button.id === `dome-${address}`;
    button.classList.toggle("selected", chosen);
    button.setAttribute("aria-pressed", String(chosen));
  }
  for (const [key, parts] of states) {
    parts.root.classList.toggle("selected", key === address);
    showHolder(key);
  }
  showChecked();
  showKeyScope();
  // The dome's own line decides what may send.
  showControls();
}

// Take over: this page's keys steer the dome in control from now on, and
// what another hand had going there stops.
function takeOver() {
  post(domePath(dome, "take"), {}).then((answer) => {
    if (answer && !answer.refused) { $("notice").textContent = `the keys steer dome ${dome}`; lastRefusal = ""; }
  });
}

// ---- keys, as in `domectl interactive` -----------------------------------

const sign = (v) => (v > 0) - (v < 0);

function arrowKey(axis, direction) {
  // Against the motion an arrow lets go of the axis; otherwise it moves at
  // the current speed.
  keys[axis] = sign(keys[axis]) === -direction ? 0 : direction * keys.speed;
  sendDemand();
}

function zoomKey(direction) {
  keys.zoom = keys.zoom === -direction ? 0 : direction;
  sendDemand();
}

function speedKey(step) {
  keys.speed = Math.min(C.speed.highest, Math.max(C.speed.lowest, keys.speed + step));
  $("speed").textContent = keys.speed;
  showLimit();
  if (keys.pan !== 0 || keys.tilt !== 0) {
    keys.pan = sign(keys.pan) * keys.speed;
    keys.tilt = sign(keys.tilt) * keys.speed;
    sendDemand();
  }
}

// Every function a key or a gamepad button can call, by the names of the
// server's key table; value and target as the table's keys carry them.
const FUNCTIONS = new Map(Object.entries({
  steer: (value, target) => arrowKey(target, value),
  speed: (value) => speedKey(value * C.speed.step),
  zoom: (value) => zoomKey(value),
  stop: () => stopEverything(),
  focus: (value) => { keys.focusMoving = value; drive(dome, C.commands.focus, value); },
  iris: (value) => { keys.irisMoving = value; drive(dome, C.commands.iris, value); },
  preset_a: (value) => execute(dome, C.commands.preset_a, value),
  preset_b: (value) => {
    if (value !== 0) { execute(dome, C.commands.preset_b, value); return; }
    keys.presetPrefix = true;
    note("preset of table B: press 1 to 7", "note");
  },
  panel: (value, target) => click(target),
  toggle: () => event(dome, "TOGGLE", isChecked("TOGGLE") ? "release" : "press"),
  limit: () => toggleLimit(),
  help: () => { $("keys").open = !$("keys").open; },
  dome: (value) => stepDome(value),
  quit: () => {},
}));

function stopEverything() {
  keys.pan = keys.tilt = keys.zoom = 0;
  sendDemand(true);  // the stop goes out even at rest, as interactive sends it
  stopKeyDrives();
}

// Escape and the button: everything this page set going, on every dome.
function stopAll() {
  letGoOfEverything();
  stopEverything();
  if (typeof letGoOfGamepads === "function") letGoOfGamepads();
}

function stopKeyDrives() {
  if (keys.focusMoving) drive(dome, C.commands.focus, 0);
  if (keys.irisMoving) drive(dome, C.commands.iris, 0);
  keys.focusMoving = keys.irisMoving = 0;
}

// The server stops a focus or iris drive not renewed within 500 ms, as it
// stops a held demand: each drive this page has going is renewed.
function renewDrives() {
  for (const name of ["focus", "iris"]) {
    const value = driving[name] || keys[`${name}Moving`];
    if (value) drive(dome, C.commands[name], value);
  }
}
setInterval(renewDrives, RENEW_MS);

function toggleLimit() {
  keys.limit = !keys.limit;
  showLimit();
}

function showLimit() {
  $("limit").textContent = keys.limit ? `limit ${keys.speed}` : "full speed";
  $("limit").classList.toggle("on", keys.limit);
}

// The top of the sticks' range: the keys' speed while the limit is on.
const stickTop = () => (keys.limit ? keys.speed : C.speed.full);

function stepDome(step) {
  const at = driver.domes.indexOf(dome);
  const count = driver.domes.length;
  choose(driver.domes[(at + step + count) % count]);
}

// key name -> { function, value, target }, from the server's table; the
// rows a browser keeps for itself are the console's alone.
const keyMap = new Map();

function setUpKeys(table) {
  const lines = [];
  for (const row of table.bindings) {
    if (row.console_only) continue;
    lines.push(row.help);
    for (const key of row.keys) keyMap.set(key.key, { function: row.function, ...key });
  }
  lines.push("Esc         stop everything, wherever the focus is");
  $("key-help").textContent = lines.join("\n");
}

// The shortcuts act while the focus is on the page itself, on a button or
// on the stick; a key typed into a field, a list, a slider or any other
// control that takes keys (the log, which the arrows scroll) does what it
// does there and nothing else. On a button, Space and Enter press it.
const TAKES_KEYS = "input, select, textarea, [contenteditable], #log";
function shortcutsAct(target = document.activeElement) {
  return !target || !target.closest || !target.closest(TAKES_KEYS);
}

function showKeyScope() {
  const scope = $("key-scope");
  const live = shortcutsAct();
  const where = document.activeElement;
  const name = where && (where.getAttribute("aria-label") || where.labels?.[0]?.textContent ||
                         where.id || where.tagName.toLowerCase());
  scope.textContent = live ? `keys steer dome ${dome}` : `keys type into ${name.trim()}`;
  scope.classList.toggle("on", live);
  scope.setAttribute("aria-pressed", String(live));
}

function onKey(e) {
  if (e.key === "Escape") { stopAll(); return; }
  if (e.ctrlKey || e.altKey || e.metaKey || !shortcutsAct(e.target)) return;
  const bound = keyMap.get(e.key);
  if (!bound) return;
  // Space on a button presses it.
  if (e.key === " " && e.target.tagName === "BUTTON") return;
  e.preventDefault();
  if (!lineUp) return;
  // The prefix holds for one key, as in interactive.
  if (keys.presetPrefix) {
    keys.presetPrefix = false;
    if (bound.function === "preset_a") { FUNCTIONS.get("preset_b")(bound.value); return; }
    if (bound.function === "preset_b") return;
  }
  FUNCTIONS.get(bound.function)(bound.value, bound.target);
}

// ---- the line and the dome states ----------------------------------------

function row(time, parts) {
  const log = $("log");
  const line = document.createElement("div");
  const stamp = document.createElement("span");
  stamp.className = "time";
  stamp.textContent = `${String(time).padStart(8)}  `;
  line.append(stamp);
  for (const [text, kind] of parts) {
    const span = document.createElement("span");
    if (kind) span.className = kind;
    span.textContent = text;
    line.append(span);
  }
  const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  log.append(line);
  while (log.childElementCount > LOG_ROWS) log.firstElementChild.remove();
  if (atEnd) log.scrollTop = log.scrollHeight;
}

function note(text, kind) { row("", [[text, kind]]); }

const SVG = "http://www.w3.org/2000/svg";
function svg(name, attributes, parent) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  if (parent) parent.append(node);
  return node;
}

// A dome seen from above: an arrow each way, lit with its speed while the
// dome moves that way; the lens drives below. Drawn for every dome offered
// at the start, from the frames sent to it (on a real line too).
function stateParts(address) {
  let parts = states.get(address);
  if (parts) return parts;
  const root = document.createElement("div");
  root.className = "state";
  root.id = `state-${address}`;
  const caption = document.createElement("div");
  caption.className = "caption";
  caption.textContent = `dome ${address}`;
  const steering = document.createElement("div");
  steering.className = "steering";
  const picture = svg("svg", { width: 180, height: 210, viewBox: "0 0 180 210", role: "img",
                               "aria-label": `dome ${address} seen from above` });
  svg("circle", { cx: 90, cy: 90, r: 30, class: "ring" }, picture);
  svg("circle", { cx: 90, cy: 90, r: 6, class: "hub" }, picture);
  const arrow = (points, sx, sy) => {
    const shape = svg("polygon", { points, class: "arrow" }, picture);
    const speed = svg("text", { x: sx, y: sy, "text-anchor": "middle", class: "speed" }, picture);
    return { shape, speed };
  };
  parts = {
    root,
    caption,
    steering,
    north: arrow("90,6 74,32 106,32", 114, 24),
    south: arrow("90,174 74,148 106,148", 114, 166),
    west: arrow("6,90 32,74 32,106", 19, 124),
    east: arrow("174,90 148,74 148,106", 161, 124),
    lens: {},
  };
  ["zoom", "focus", "iris"].forEach((name, i) => {
    const x = 30 + i * 60;
    const shape = svg("rect", { x: x - 28, y: 180, width: 56, height: 26, rx: 5, class: "lens" }, picture);
    const text = svg("text", { x, y: 198, "text-anchor": "middle", class: "label" }, picture);
    text.textContent = name;
    parts.lens[name] = { shape, text, name };
  });
  const facts = document.createElement("p");
  facts.className = "facts";
  facts.textContent = "nothing sent yet";
  root.append(caption, steering, picture, facts);
  parts.facts = facts;
  $("states").append(root);
  root.classList.toggle("selected", address === dome);
  states.set(address, parts);
  showHolder(address);
  showDomeLine(address);
  return parts;
}

const WORDS = { plus: "+", minus: "\u2212", stopped: "\u25A0", unknown: "?" };

function showState(state) {
  const parts = stateParts(state.address);
  const light = (arrow, on, speed) => {
    arrow.shape.classList.toggle("moving", on);
    arrow.speed.textContent = on && speed !== null ? speed : "";
  };
  light(parts.west, state.pan === "west", state.pan_speed);
  light(parts.east, state.pan === "east", state.pan_speed);
  light(parts.north, state.tilt === "north", state.tilt_speed);
  light(parts.south, state.tilt === "south", state.tilt_speed);
  for (const lens of Object.values(parts.lens)) {
    const movement = state[lens.name];
    lens.shape.classList.toggle("moving", movement === "plus" || movement === "minus");
    lens.text.classList.toggle("moving", movement === "plus" || movement === "minus");
    lens.text.textContent = `${lens.name} ${WORDS[movement] || movement}`;
  }
  const preset = state.preset ? `${state.preset.table}${state.preset.number}` : "none";
  const speedText = (word, speed) => (speed !== null ? `${word} ${speed}` : word);
  parts.facts.textContent =
    `pan    ${speedText(state.pan, state.pan_speed)}\n` +
    `tilt   ${speedText(state.tilt, state.tilt_speed)}\n` +
    `preset ${preset}   menu ${state.menu}\n` +
    `zoom   ${state.zoom}\nfocus  ${state.focus}\niris   ${state.iris}\n` +
    `frames ${state.frames}`;
}

// Who steers the dome, as the server says; the dome in control marked.
function showHolder(address) {
  const parts = states.get(address);
  if (!parts) return;
  const known = holders.get(address);
  let text = address === dome ? "in control here" : "";
  if (known && known.holder) {
    const where = known.client === CLIENT ? "" : " in another browser";
    text += `${text ? "; " : ""}steered by ${known.holder}${where}`;
  }
  parts.steering.textContent = text || "\u00A0";
}

// ---- the lines -------------------------------------------------------------
// Each dome is on one line; with several, each has its badge, its domes
// are grouped under its name, and each dome's picture names it. One line
// is shown as it always was: a badge, nothing more.

const several = () => lines.size > 1;
const lineOf = (address) => driver.line_of[address];
const lineName = (number) => (several() ? `line ${number}` : "line");
function lineUpFor(address) {
  const known = lines.get(lineOf(address));
  return !known || known.state === "up";
}

function lineWords(known) {
  const name = lineName(known.line);
  return known.state === "up" ? `${name} up` : `${name} ${known.state}${known.reason ? `: ${known.reason}` : ""}`;
}

// The lines as the server names them: one keeps the page's one badge;
// several each get one of their own in its place.
function setUpLines() {
  const given = driver.lines;
  for (const known of given) lines.set(known.line, { ...known });
  const type = `${driver.capabilities.line.type}, ${driver.capabilities.line.settings}`;
  if (!several()) {
    $("line").textContent = driver.port ? `frames to ${driver.port} (${type})` : "no line: frames go to the dome model";
    lines.get(given[0].line).badge = $("line-state");
    return;
  }
  $("line").textContent = `frames to ${given.map((known) => `line ${known.line} ${known.port}`).join(", ")} (${type})`;
  const first = $("line-state");
  for (const known of lines.values()) {
    const badge = document.createElement("span");
    badge.className = "badge";
    badge.id = `line-state-${known.line}`;
    badge.title = known.port;
    first.before(badge);
    known.badge = badge;
  }
  first.remove();
}

// A line down (or opened again): its badge says so in red, its domes'
// pictures name it, and while it is the line of the dome in control
// nothing that would send can be used, but the stop.
function showLine(number, state, reason) {
  const known = lines.get(number);
  if (!known) return;
  known.state = state;
  known.reason = reason || null;
  known.badge.textContent = lineWords(known);
  known.badge.classList.toggle("bad", state !== "up");
  if (several()) {
    for (const address of known.domes) showDomeLine(address);
    const heading = $(`line-domes-${number}`);
    heading.textContent = state === "up" ? `line ${number}` : `line ${number} ${state}`;
    heading.classList.toggle("bad", state !== "up");
  }
  showControls();
}

function showControls() {
  const up = dome === null || lineUpFor(dome);
  const was = lineUp;
  lineUp = up;
  for (const control of document.querySelectorAll("button.sends")) control.disabled = !lineUp;
  $("joystick").setAttribute("aria-disabled", String(!lineUp));
  $("joystick").classList.toggle("disabled", !lineUp);
  if (was && !lineUp) letGoOfEverything();
}

function onEvent(message) {
  const e = JSON.parse(message.data);
  switch (e.type) {
    case "frame":
      row(e.time, [[e.hex, "hex"], [`  ${e.meaning}`, ""]]);
      break;
    case "trace":
      row(e.time, [["driver: ", "driver"], [e.text, "driver"]]);
      break;
    case "refusal":
      row(e.time, [[`dome ${e.address}: ${e.request}: refused, ${e.meaning} (${e.result})`, "refusal"]]);
      break;
    case "note":
      row(e.time, [[`dome ${e.address}: ${e.text}`, "note"]]);
      break;
    case "state":
      showState(e);
      break;
    case "steering":
      holders.set(e.address, { holder: e.holder, client: e.client });
      showHolder(e.address);
      break;
    case "panel":
      for (const [id, on] of Object.entries(e.checked)) checked.set(`${e.address} ${id}`, on);
      showChecked();
      break;
    case "line":
      // A write to the port failed: nothing goes out until it is back.
      showLine(e.line, e.state, e.reason);
      row(e.time, [[`${lineName(e.line)} ${e.state}${e.reason ? `: ${e.reason}` : ""}`, "note"]]);
      break;
    default:
      break;
  }
}

function listen() {
  const source = new EventSource("/api/events");
  const status = $("connection");
  source.onopen = () => { status.textContent = "live"; status.classList.add("live"); };
  source.onerror = () => { status.textContent = "reconnecting"; status.classList.remove("live"); };
  source.onmessage = onEvent;
}

// ---- start ---------------------------------------------------------------

async function start() {
  driver = await (await fetch("/api/driver")).json();
  C = driver.constants;
  keys.speed = C.speed.at_start;
  $("speed").textContent = keys.speed;
  $("models").textContent = driver.models.join(" / ");
  setUpLines();
  setUpKeys(await (await fetch("/api/keys")).json());
  drawPanel();
  setUpJoystick();
  setUpDrives();
  setUpPresets();
  setUpDomes();
  for (const known of lines.values()) showLine(known.line, known.state, known.reason);
  document.body.classList.remove("loading");
  listen();
  document.addEventListener("keydown", onKey);
  document.addEventListener("focusin", showKeyScope);
  document.addEventListener("focusout", () => setTimeout(showKeyScope, 0));
  $("key-scope").addEventListener("click", () => { $("control").focus(); showKeyScope(); });
  $("stop-all").addEventListener("click", stopAll);
  $("take-over").addEventListener("click", takeOver);
  setUpGamepads();
  // A gamepad keeps steering while the window is seen without focus; a
  // hidden or closed page stops everything.
  window.addEventListener("blur", letGoOfEverything);
  const hidden = () => { letGoOfEverything(); letGoOfGamepads(); };
  document.addEventListener("visibilitychange", () => { if (document.hidden) hidden(); });
  window.addEventListener("pagehide", hidden);
  $("clear").addEventListener("click", () => $("log").replaceChildren());
}

start();
