// SPDX-License-Identifier: Apache-2.0
// The host, in the browser: the driver's panel, a joystick, the lens drives,
// presets and the keys of `domectl interactive` (gamepads in gamepad.js),
// all through the bench's HTTP API; the line and the dome states from its
// event stream.
"use strict";

const FULL = 10000;          // full deflection of a demand
const RENEW_MS = 200;        // a held demand is renewed this often (the server waits 500 ms)
const DEAD_ZONE = 0.02;      // of the pad's radius: a press in the middle moves nothing
const CELL = 32;             // the driver's grid
const SCALE = 2.5;           // drawn this much larger
const LOG_ROWS = 400;
const SPEED_STEP = 1000, SPEED_LOWEST = 1000, SPEED_HIGHEST = 10000;
const GLYPHS = { AR1N: "\u25B2", AR1S: "\u25BC", AR1W: "\u25C0", AR1E: "\u25B6" };

const $ = (id) => document.getElementById(id);

let driver = null;
let dome = null;                        // the address in control
const checked = new Map();              // "address id" -> bool, as the server says
const states = new Map();               // address -> svg parts

// ---- requests ------------------------------------------------------------

function post(path, body) {
  return fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
    keepalive: true,
  }).then(async (response) => {
    const answer = await response.json().catch(() => ({}));
    if (!response.ok) note(`${path}: ${response.status} ${answer.error || ""}`, "refusal");
    return answer;
  }).catch((error) => note(`${path}: ${error}`, "refusal"));
}

const domePath = (address, verb) => `/api/domes/${address}/${verb}`;
const execute = (address, command, value) => post(domePath(address, "execute"), { command, value });
// Focus and iris one after another: a renewal still on its way must not
// arrive after the stop and start the drive again.
let drives = Promise.resolve();
const drive = (address, command, value) => {
  const next = () => execute(address, command, value);
  drives = drives.then(next, next);
  return drives;
};
// Panel events one after another too, and a direction key held down
// renewed as a drive is: the server stops its axis when the presses stop
// coming (a page gone, a network lost).
let keyEvents = Promise.resolve();
const heldKeys = new Set();             // "address id" of direction keys held down
const DIRECTION_KEYS = new Set(["WEST", "EAST", "NORTH", "SOUTH"]);
const event = (address, id, action) => {
  const key = `${address} ${id}`;
  if (DIRECTION_KEYS.has(id)) {
    if (action === "press") heldKeys.add(key); else heldKeys.delete(key);
  }
  const next = () => post(domePath(address, "event"), { id, action });
  keyEvents = keyEvents.then(next, next);
  return keyEvents;
};
function renewKeys() {
  for (const key of heldKeys) {
    const [address, id] = key.split(" ");
    const next = () => post(domePath(Number(address), "event"), { id, action: "press" });
    keyEvents = keyEvents.then(next, next);
  }
}
setInterval(renewKeys, RENEW_MS);

// ---- the held demand -----------------------------------------------------
// Joystick, zoom buttons and the arrow keys make one demand for the dome in
// control; while it is not zero it is renewed, and zero is sent once.

const stick = { pan: 0, tilt: 0, held: false };
const keys = { pan: 0, tilt: 0, zoom: 0, speed: 5000, presetPrefix: false,
               focusMoving: 0, irisMoving: 0, limit: false };
let zoomButtons = 0;

function demand() {
  const pan = stick.held ? stick.pan : keys.pan;
  const tilt = stick.held ? stick.tilt : keys.tilt;
  const zoom = zoomButtons !== 0 ? zoomButtons : keys.zoom;
  return { pan, tilt, zoom };
}

const REST = Object.freeze({ pan: 0, tilt: 0, zoom: 0 });
const isRest = (d) => d.pan === 0 && d.tilt === 0 && d.zoom === 0;
const same = (a, b) => a.pan === b.pan && a.tilt === b.tilt && a.zoom === b.zoom;

// One holder of a demand for one dome at a time: a changed demand goes out
// at once, a non-zero one is renewed until it changes, and zero is sent
// once. The server stops the dome when the renewals stop coming.
class Hold {
  constructor() { this.address = null; this.sent = REST; this.timer = null; }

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
    post(domePath(this.address, "move"), now);
    clearTimeout(this.timer);
    this.timer = isRest(now) ? null : setTimeout(() => this.renew(), RENEW_MS);
  }

  renew() {
    this.timer = null;
    if (isRest(this.sent)) return;
    post(domePath(this.address, "move"), this.sent);
    this.timer = setTimeout(() => this.renew(), RENEW_MS);
  }
}

const held = new Hold();

function sendDemand(force = false) {
  const now = demand();
  $("demand").textContent = `pan ${now.pan} tilt ${now.tilt} zoom ${now.zoom}`;
  held.send(now, force);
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

// ---- the panel -----------------------------------------------------------

function drawPanel() {
  const panel = $("panel");
  panel.replaceChildren();
  let width = 0, height = 0;
  for (const element of driver.capabilities.elements) {
    const button = document.createElement("button");
    button.className = "element";
    button.id = `panel-${element.id}`;
    button.dataset.id = element.id;
    // Words to read; the driver's id and icon name stay in the tooltip.
    button.title = element.icon ? `${element.id} (icon ${element.icon})` : element.id;
    const glyph = GLYPHS[element.icon];
    if (glyph) {
      const span = document.createElement("span");
      span.className = "glyph";
      span.textContent = glyph;
      button.append(span);
    }
    const text = document.createElement("span");
    text.className = "word";
    text.textContent = element.label || element.id.toLowerCase().replaceAll("_", " ");
    button.append(text);
    // The cell the position falls in, as the host lays it out.
    const x = Math.floor(element.x / CELL) * CELL * SCALE;
    const y = Math.floor(element.y / CELL) * CELL * SCALE;
    button.style.left = `${x}px`;
    button.style.top = `${y}px`;
    width = Math.max(width, x + CELL * SCALE);
    height = Math.max(height, y + CELL * SCALE);
    if (element.checked !== null) {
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
    $(`panel-${element.id}`).classList.toggle("checked", isChecked(element.id));
  }
}

// A button held while the pointer is down on it; let go on pointer up, on
// leaving it, on a cancelled pointer, and when the window loses focus or the
// page is hidden (letGoOfEverything).
function holdable(button, start, stop) {
  button.start = start;
  button.stop = stop;
  button.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || button.classList.contains("down")) return;
    button.classList.add("down");
    start();
  });
  for (const name of ["pointerup", "pointerleave", "pointercancel"]) {
    button.addEventListener(name, () => release(button));
  }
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
  const follow = (e) => {
    const box = pad.getBoundingClientRect();
    let dx = e.clientX - (box.left + box.width / 2);
    let dy = e.clientY - (box.top + box.height / 2);
    const r = radius();
    const length = Math.hypot(dx, dy);
    if (length > r) { dx *= r / length; dy *= r / length; }
    placeKnob(dx, dy);
    // Offset proportional: the edge is full deflection; up is north, left west.
    const axis = (offset) =>
      (Math.abs(offset / r) < DEAD_ZONE ? 0 : Math.round((offset / r) * stickTop()));
    stick.pan = axis(dx);
    stick.tilt = axis(-dy);
    sendDemand();
  };
  const letGo = () => {
    if (!stick.held) return;
    stick.held = false;
    stick.pan = stick.tilt = 0;
    pad.classList.remove("held");
    placeKnob(0, 0);
    sendDemand();
  };
  pad.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    pad.setPointerCapture(e.pointerId);
    stick.held = true;
    pad.classList.add("held");
    follow(e);
  });
  pad.addEventListener("pointermove", (e) => { if (stick.held) follow(e); });
  for (const name of ["pointerup", "pointercancel", "lostpointercapture"]) {
    pad.addEventListener(name, letGo);
  }
}

// ---- lens drives, presets ------------------------------------------------

const driveCommand = { focus: 19, iris: 20 };
const driving = { focus: 0, iris: 0 };

function startDrive(name, sign) {
  if (name === "zoom") { zoomButtons = sign; sendDemand(); return; }
  driving[name] = sign;
  drive(dome, driveCommand[name], sign);
}

function stopDrive(name) {
  if (name === "zoom") { zoomButtons = 0; sendDemand(); return; }
  if (driving[name] === 0) return;
  driving[name] = 0;
  drive(dome, driveCommand[name], 0);
}

function setUpDrives() {
  for (const button of document.querySelectorAll("button.hold")) {
    const name = button.dataset.drive;
    const sign = Number(button.dataset.sign);
    holdable(button, () => startDrive(name, sign), () => stopDrive(name));
  }
  $("iris-sequence-on").addEventListener("click", () => execute(dome, 33, 0));
  $("iris-sequence-off").addEventListener("click", () => execute(dome, 32, 0));
}

function setUpPresets() {
  const presets = driver.capabilities.presets;
  const first = presets.first ?? 1, last = presets.last ?? 7;
  for (const [table, command] of [["a", 102], ["b", 103]]) {
    const row = $(`presets-${table}`);
    for (let n = first; n <= last; n++) {
      const button = document.createElement("button");
      button.id = `preset-${table}-${n}`;
      button.textContent = `${table.toUpperCase()}${n}`;
      button.addEventListener("click", () => execute(dome, command, n));
      row.append(button);
    }
  }
}

// ---- domes ---------------------------------------------------------------

function setUpDomes() {
  const group = $("domes");
  for (const address of driver.domes) {
    const button = document.createElement("button");
    button.id = `dome-${address}`;
    button.textContent = `${address}`;
    button.addEventListener("click", () => choose(address));
    group.append(button);
  }
  choose(driver.domes[0]);
}

function choose(address) {
  if (address === dome) return;
  // The dome left stops what this page had it doing.
  if (dome !== null) letGoOfEverything();
  dome = address;
  held.take(address);
  for (const button of $("domes").children) {
    button.classList.toggle("selected", button.id === `dome-${address}`);
  }
  for (const [key, parts] of states) parts.root.classList.toggle("selected", key === address);
  showChecked();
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
  keys.speed = Math.min(SPEED_HIGHEST, Math.max(SPEED_LOWEST, keys.speed + step));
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
const FUNCTIONS = {
  steer: (value, target) => arrowKey(target, value),
  speed: (value) => speedKey(value * SPEED_STEP),
  zoom: (value) => zoomKey(value),
  stop: () => stopEverything(),
  focus: (value) => { keys.focusMoving = value; drive(dome, 19, value); },
  iris: (value) => { keys.irisMoving = value; drive(dome, 20, value); },
  preset_a: (value) => execute(dome, 102, value),
  preset_b: (value) => {
    if (value !== 0) { execute(dome, 103, value); return; }
    keys.presetPrefix = true;
    note("preset of table B: press 1 to 7", "note");
  },
  panel: (value, target) => click(target),
  toggle: () => event(dome, "TOGGLE", isChecked("TOGGLE") ? "release" : "press"),
  limit: () => toggleLimit(),
  help: () => { $("keys").open = !$("keys").open; },
  dome: (value) => stepDome(value),
  quit: () => {},
};

function stopEverything() {
  keys.pan = keys.tilt = keys.zoom = 0;
  sendDemand(true);  // the stop goes out even at rest, as interactive sends it
  stopKeyDrives();
}

function stopKeyDrives() {
  if (keys.focusMoving) drive(dome, 19, 0);
  if (keys.irisMoving) drive(dome, 20, 0);
  keys.focusMoving = keys.irisMoving = 0;
}

// The server stops a focus or iris drive not renewed within 500 ms, as it
// stops a held demand: each drive this page has going is renewed.
function renewDrives() {
  for (const [name, command] of Object.entries(driveCommand)) {
    const value = driving[name] || keys[`${name}Moving`];
    if (value) drive(dome, command, value);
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
const stickTop = () => (keys.limit ? keys.speed : FULL);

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
  $("key-help").textContent = lines.join("\n");
}

function onKey(e) {
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  const bound = keyMap.get(e.key);
  if (!bound) return;
  e.preventDefault();
  // The prefix holds for one key, as in interactive.
  if (keys.presetPrefix) {
    keys.presetPrefix = false;
    if (bound.function === "preset_a") { FUNCTIONS.preset_b(bound.value); return; }
    if (bound.function === "preset_b") return;
  }
  FUNCTIONS[bound.function](bound.value, bound.target);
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
// dome moves that way; the lens drives below.
function stateParts(address) {
  let parts = states.get(address);
  if (parts) return parts;
  const root = document.createElement("div");
  root.className = "state";
  root.id = `state-${address}`;
  const caption = document.createElement("div");
  caption.className = "caption";
  caption.textContent = `dome ${address}`;
  const picture = svg("svg", { width: 180, height: 210, viewBox: "0 0 180 210" });
  svg("circle", { cx: 90, cy: 90, r: 30, class: "ring" }, picture);
  svg("circle", { cx: 90, cy: 90, r: 6, class: "hub" }, picture);
  const arrow = (points, sx, sy) => {
    const shape = svg("polygon", { points, class: "arrow" }, picture);
    const speed = svg("text", { x: sx, y: sy, "text-anchor": "middle", class: "speed" }, picture);
    return { shape, speed };
  };
  parts = {
    root,
    north: arrow("90,6 74,32 106,32", 114, 24),
    south: arrow("90,174 74,148 106,148", 114, 166),
    west: arrow("6,90 32,74 32,106", 19, 124),
    east: arrow("174,90 148,74 148,106", 161, 124),
    lens: {},
  };
  ["zoom", "focus", "iris"].forEach((name, i) => {
    const x = 30 + i * 60;
    const shape = svg("rect", { x: x - 24, y: 180, width: 48, height: 24, rx: 5, class: "lens" }, picture);
    const text = svg("text", { x, y: 196, "text-anchor": "middle", class: "label" }, picture);
    parts.lens[name] = { shape, text, name };
  });
  const facts = document.createElement("p");
  facts.className = "facts";
  root.append(caption, picture, facts);
  parts.facts = facts;
  $("states").append(root);
  root.classList.toggle("selected", address === dome);
  states.set(address, parts);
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
    lens.text.textContent = `${lens.name} ${WORDS[movement] || movement}`;
  }
  const preset = state.preset ? `${state.preset.table}${state.preset.number}` : "none";
  const speedText = (word, speed) => (speed !== null ? `${word} ${speed}` : word);
  parts.facts.textContent =
    `pan    ${speedText(state.pan, state.pan_speed)}\n` +
    `tilt   ${speedText(state.tilt, state.tilt_speed)}\n` +
    `preset ${preset}   menu ${state.menu}\n` +
    `frames ${state.frames}`;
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
    case "panel":
      for (const [id, on] of Object.entries(e.checked)) checked.set(`${e.address} ${id}`, on);
      showChecked();
      break;
    case "line":
      // A write to the port failed: nothing goes out until it is back.
      $("line").textContent = `line down: ${e.reason}`;
      row(e.time, [[`line down: ${e.reason}`, "note"]]);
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
  $("models").textContent = driver.models.join(" / ");
  $("line").textContent = driver.port
    ? `frames to ${driver.port} (${driver.capabilities.line.type}, ${driver.capabilities.line.settings})`
    : "no line: frames go to the dome model";
  $("no-model").hidden = driver.port === null;
  setUpKeys(await (await fetch("/api/keys")).json());
  drawPanel();
  setUpJoystick();
  setUpDrives();
  setUpPresets();
  setUpDomes();
  listen();
  document.addEventListener("keydown", onKey);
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
