// SPDX-License-Identifier: Apache-2.0
// Gamepads and joysticks, through the browser's Gamepad API. Each one
// steers a dome of its own: its axes are proportional pan, tilt and zoom
// demands held through the server's renewals, its buttons call the page's
// functions. A mapping is kept per device id in this browser's storage.
"use strict";

const STORE = "domectl.gamepad.";
const SEND_GAP_MS = 50;       // a moving stick's demand goes out at most this often; a stop at once
const POLL_MS = 16;           // the gamepads are looked at this often, about once a frame
const BIND_THRESHOLD = 0.5;   // an axis moved this far from rest, or a button pressed this far, binds
const AXES = ["pan", "tilt", "zoom"];

const pads = new Map();       // the browser's gamepad index -> its state here
let editing = null;           // the pad whose mapping the editor shows
let capture = null;           // { kind: "axis", name, rest } or { kind: "button", pressed }

// ---- mappings --------------------------------------------------------------

const button = (index, fn, value = 0, target = "") => ({ button: index, function: fn, value, target });

// The browser's standard layout: left stick pans and tilts, the right
// stick's vertical zooms; shoulders focus, triggers iris; the cross is the
// panel's arrows.
function standardMapping() {
  return {
    dead_zone: 0.12, curve: 2,
    axes: { pan: { axis: 0, invert: false }, tilt: { axis: 1, invert: true },
            zoom: { axis: 3, invert: true } },
    buttons: [button(0, "preset_a", 1), button(1, "preset_a", 2), button(2, "preset_b", 1),
              button(3, "preset_b", 2), button(4, "focus", -1), button(5, "focus", 1),
              button(6, "iris", -1), button(7, "iris", 1), button(8, "dome", -1),
              button(9, "dome", 1), button(10, "limit"), button(11, "stop"),
              button(12, "panel", 0, "NORTH"), button(13, "panel", 0, "SOUTH"),
              button(14, "panel", 0, "WEST"), button(15, "panel", 0, "EAST"),
              button(16, "panel", 0, "OPEN_CLOSE_MENU")],
  };
}

// A flight-style stick: the stick pans and tilts, the twist zooms.
function stickMapping() {
  return {
    dead_zone: 0.08, curve: 1.5,
    axes: { pan: { axis: 0, invert: false }, tilt: { axis: 1, invert: true },
            zoom: { axis: 2, invert: false } },
    buttons: [button(0, "preset_a", 1), button(1, "preset_a", 2), button(2, "focus", -1),
              button(3, "focus", 1), button(4, "iris", -1), button(5, "iris", 1),
              button(6, "dome", -1), button(7, "dome", 1)],
  };
}

const defaultMapping = (gamepad) =>
  (gamepad.mapping === "standard" ? standardMapping() : stickMapping());

// The mapping as a file holds it, or an error naming the key that is wrong:
// the server reads it as `domectl interactive --mapping` does, so both
// refuse the same mistakes in the same words.
async function checkedMapping(text) {
  const response = await fetch("/api/mapping/check", {
    method: "POST", headers: { "Content-Type": "application/json" }, body: text,
  });
  const answer = await response.json().catch(() => ({ error: `${response.status}` }));
  if (!response.ok) throw new Error(answer.error);
  return answer.mapping;
}

// The kept mapping, checked; until the answer comes the pad steers nothing.
async function loadMapping(pad, gamepad) {
  try {
    const kept = localStorage.getItem(STORE + gamepad.id);
    if (kept) { pad.mapping = await checkedMapping(kept); showPads(); return; }
  } catch (error) {
    note(`gamepad ${gamepad.id}: its kept mapping is unusable (${error.message}); the default applies`, "refusal");
  }
  pad.mapping = defaultMapping(gamepad);
  showPads();
}

function keepMapping(pad) {
  localStorage.setItem(STORE + pad.id, JSON.stringify(pad.mapping));
}

// ---- axes to demands -------------------------------------------------------

function axisPosition(pad, gamepad, name) {
  const bound = pad.mapping.axes[name];
  if (!bound || bound.axis >= gamepad.axes.length) return 0;
  return gamepad.axes[bound.axis] * (bound.invert ? -1 : 1);
}

// The pad's demand: full deflection is the top speed (or the limit), the
// first deflection past the dead zone the slowest that moves (page.js's
// stickDemand); zoom carries a direction only. A button held for an axis
// counts while the axis rests.
function padDemand(pad, gamepad) {
  const { dead_zone: deadZone, curve } = pad.mapping;
  const axis = (name) => stickDemand(axisPosition(pad, gamepad, name), deadZone, curve, stickTop());
  const pan = axis("pan") || pad.buttons.pan;
  const tilt = axis("tilt") || pad.buttons.tilt;
  const zoom = Math.sign(shaped(axisPosition(pad, gamepad, "zoom"), deadZone, curve)) || pad.buttons.zoom;
  return { pan, tilt, zoom };
}

// ---- buttons ---------------------------------------------------------------

const padDome = (pad) => pad.dome ?? dome;

// Lens drives, zoom, axes and panel keys are held while the button is; the
// rest act on the press. Page-wide settings (the limit, the speed, the key
// help) are the page's own functions.
function padButton(pad, bound, down) {
  const address = padDome(pad);
  const source = pad.hold.source;
  switch (bound.function) {
    case "focus": case "iris":
      // Held as the page's lens buttons are: renewed while down (the
      // server stops a drive that is not), stopped on the release.
      pad.driving[bound.function] = down ? bound.value : 0;
      drive(address, C.commands[bound.function], down ? bound.value : 0, source);
      return;
    case "zoom": pad.buttons.zoom = down ? Math.sign(bound.value) : 0; return;
    case "steer": pad.buttons[bound.target] = down ? Math.sign(bound.value) * stickTop() : 0; return;
    case "panel": event(address, bound.target, down ? "press" : "release", source); return;
    default: break;
  }
  if (!down) return;
  switch (bound.function) {
    case "preset_a": execute(address, C.commands.preset_a, bound.value, source); break;
    case "preset_b": execute(address, C.commands.preset_b, bound.value, source); break;
    case "toggle": event(address, "TOGGLE", isChecked("TOGGLE", address) ? "release" : "press", source); break;
    case "dome": {
      const at = driver.domes.indexOf(address);
      const count = driver.domes.length;
      pad.dome = driver.domes[(at + Math.sign(bound.value || 1) + count) % count];
      showPads();
      break;
    }
    case "stop": stopPad(pad, true); break;
    case "quit": break;
    default: FUNCTIONS.get(bound.function)(bound.value, bound.target); break;
  }
}

// What this pad set going comes to rest, at once. Only that: a dome another
// pad or the keys move is theirs to stop, unless always (the stop button).
function stopPad(pad, always = false) {
  pad.buttons = { pan: 0, tilt: 0, zoom: 0 };
  if (always || !isRest(pad.hold.sent)) pad.hold.send(REST, true);
  for (const name of ["focus", "iris"]) {
    if (pad.driving[name] !== 0) drive(padDome(pad), C.commands[name], 0, pad.hold.source);
    pad.driving[name] = 0;
  }
}

// ---- polling ---------------------------------------------------------------

function addPad(gamepad) {
  const pad = {
    index: gamepad.index, id: gamepad.id, dome: null, mapping: null, pending: [],
    hold: new Hold(`gamepad ${gamepad.index + 1}`), pressed: [], buttons: { pan: 0, tilt: 0, zoom: 0 },
    driving: { focus: 0, iris: 0 }, sentAt: -Infinity, demand: REST,
  };
  pads.set(gamepad.index, pad);
  loadMapping(pad, gamepad);
  note(`gamepad ${gamepad.index + 1} connected: ${gamepad.id}`, "note");
  if (editing === null) editing = pad;
  showPads();
  return pad;
}

function dropPad(pad) {
  stopPad(pad);
  pads.delete(pad.index);
  if (editing === pad) { editing = pads.values().next().value ?? null; capture = null; }
  note(`gamepad ${pad.index + 1} is gone: dome ${pad.hold.address ?? padDome(pad)} stopped`, "refusal");
  showPads();
}

const isDown = (b) => Boolean(b && (b.pressed || b.value > BIND_THRESHOLD));

function readPad(pad, gamepad, time) {
  if (pad.mapping === null) return;  // its kept mapping is still being checked
  // While binding, and on the look that binds, no button acts.
  const binding = pad === editing && capture !== null;
  if (binding) captureInput(pad, gamepad);
  const address = padDome(pad);
  if (pad.hold.address !== address) {
    // The dome it leaves stops first: no dome moves unwatched.
    if (pad.hold.address !== null) stopPad(pad);
    pad.hold.take(address);
  }
  // Its own dome's line, which may not be the one of the dome in control.
  const up = lineUpFor(address);
  gamepad.buttons.forEach((b, i) => {
    const down = isDown(b);
    if (down === Boolean(pad.pressed[i])) return;
    pad.pressed[i] = down;
    if (binding || (!up && down)) return;
    for (const bound of pad.mapping.buttons) if (bound.button === i) padButton(pad, bound, down);
  });
  const now = up ? padDemand(pad, gamepad) : REST;
  pad.demand = now;
  if (!same(now, pad.hold.sent) && (isRest(now) || time - pad.sentAt >= SEND_GAP_MS)) {
    pad.hold.send(now);
    pad.sentAt = time;
  }
  if (pad === editing) showLive(pad, gamepad);
}

// On a timer rather than at each frame drawn: a busy or unfocused browser
// draws seldom, and a stick let go must still be seen at once.
function pollGamepads() {
  const time = performance.now();
  const seen = new Set();
  if (!document.hidden) {
    for (const gamepad of navigator.getGamepads ? navigator.getGamepads() : []) {
      if (!gamepad || !gamepad.connected) continue;
      seen.add(gamepad.index);
      let pad = pads.get(gamepad.index);
      if (pad && pad.id !== gamepad.id) { dropPad(pad); pad = null; }
      readPad(pad || addPad(gamepad), gamepad, time);
    }
  }
  // A pad the browser no longer lists was pulled; while the page is
  // hidden, letGoOfEverything has stopped them all.
  for (const pad of [...pads.values()]) if (!seen.has(pad.index) && !document.hidden) dropPad(pad);
}

function renewPadDrives() {
  if (document.hidden) return;
  for (const pad of pads.values()) {
    for (const name of ["focus", "iris"]) {
      if (pad.driving[name] !== 0) drive(padDome(pad), C.commands[name], pad.driving[name], pad.hold.source);
    }
  }
}

// The page is hidden or closed: every pad's dome stops, and stays stopped
// until the page is seen again.
function letGoOfGamepads() {
  for (const pad of pads.values()) {
    stopPad(pad);
    pad.pressed = [];
  }
}

// ---- the list and the editor -----------------------------------------------

function element(tag, attributes = {}, text = "") {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  if (text) node.textContent = text;
  return node;
}

function showPads() {
  const list = $("gamepads");
  list.replaceChildren();
  $("gamepad-none").hidden = pads.size > 0;
  for (const pad of pads.values()) {
    const row = element("div", { class: "pad-row", id: `pad-${pad.index}` });
    row.append(element("span", { class: "pad-name", title: pad.id }, `gamepad ${pad.index + 1}`));
    const choice = element("select", { id: `pad-dome-${pad.index}`, "aria-label": `the dome gamepad ${pad.index + 1} steers` });
    choice.append(element("option", { value: "" }, "the dome in control"));
    for (const address of driver.domes) {
      choice.append(element("option", { value: address },
                            several() ? `dome ${address}, line ${lineOf(address)}` : `dome ${address}`));
    }
    choice.value = pad.dome === null ? "" : String(pad.dome);
    choice.addEventListener("change", () => { pad.dome = choice.value === "" ? null : Number(choice.value); });
    const edit = element("button", { id: `pad-edit-${pad.index}`, "aria-label": `mapping of gamepad ${pad.index + 1}` }, "mapping");
    edit.addEventListener("click", () => { editing = pad; capture = null; showEditor(); });
    row.append(choice, element("output", { id: `pad-demand-${pad.index}`, class: "demand" }), edit);
    list.append(row);
  }
  showEditor();
}

// Everything a button can be bound to, in words.
function buttonChoices() {
  const [first, last] = C.mapping.preset;
  const choices = [
    ["focus", -1, "", "focus minus"], ["focus", 1, "", "focus plus"],
    ["iris", -1, "", "iris minus"], ["iris", 1, "", "iris plus"],
    ["zoom", -1, "", "zoom out"], ["zoom", 1, "", "zoom in"],
    ["steer", -1, "pan", "pan west"], ["steer", 1, "pan", "pan east"],
    ["steer", 1, "tilt", "tilt north"], ["steer", -1, "tilt", "tilt south"],
  ];
  for (const [fn, table] of [["preset_a", "A"], ["preset_b", "B"]]) {
    for (let n = first; n <= last; n++) choices.push([fn, n, "", `preset ${table}${n}`]);
  }
  for (const e of driver.capabilities.elements) {
    if (!C.mapping.panel.includes(e.id)) continue;
    choices.push(["panel", 0, e.id, `panel: ${e.label || e.id.toLowerCase().replaceAll("_", " ")}`]);
  }
  choices.push(["toggle", 0, "", "panel: toggle"], ["dome", -1, "", "previous dome"],
               ["dome", 1, "", "next dome"], ["limit", 0, "", "speed limit on/off"],
               ["speed", -1, "", "speed down"], ["speed", 1, "", "speed up"],
               ["stop", 0, "", "stop everything"], ["help", 0, "", "the keys"]);
  return choices;
}

const choiceKey = (fn, value, target) => `${fn} ${value} ${target}`;

function showEditor() {
  const editor = $("mapping-editor");
  editor.hidden = editing === null || editing.mapping === null;
  if (editor.hidden) return;
  const pad = editing;
  $("mapping-device").textContent = pad.id;
  for (const name of AXES) {
    const bound = pad.mapping.axes[name];
    $(`axis-${name}`).textContent = capture && capture.kind === "axis" && capture.name === name
      ? "move it…" : bound ? `axis ${bound.axis}` : "none";
    $(`invert-${name}`).checked = Boolean(bound && bound.invert);
    $(`invert-${name}`).disabled = !bound;
  }
  [$("dead-zone").min, $("dead-zone").max] = C.mapping.dead_zone;
  [$("curve").min, $("curve").max] = C.mapping.curve;
  $("dead-zone").value = pad.mapping.dead_zone;
  $("dead-zone-shown").textContent = pad.mapping.dead_zone.toFixed(2);
  $("curve").value = pad.mapping.curve;
  $("curve-shown").textContent = pad.mapping.curve.toFixed(1);
  $("bind-button").textContent = capture && capture.kind === "button" ? "press a button…" : "bind a button";
  const list = $("button-bindings");
  list.replaceChildren();
  const choices = buttonChoices();
  pad.mapping.buttons.forEach((bound, i) => {
    const row = element("div", { class: "binding" });
    row.append(element("span", { class: "pad-button", id: `binding-name-${i}` }, `button ${bound.button}`));
    const select = element("select", { id: `binding-${i}`, "aria-labelledby": `binding-name-${i}` });
    for (const [fn, value, target, words] of choices) {
      select.append(element("option", { value: choiceKey(fn, value, target) }, words));
    }
    select.value = choiceKey(bound.function, bound.value, bound.target);
    if (select.value === "") {
      // A binding from a file the list has no words for keeps its name.
      select.append(element("option", { value: choiceKey(bound.function, bound.value, bound.target) },
                             `${bound.function} ${bound.value} ${bound.target}`.trim()));
      select.value = choiceKey(bound.function, bound.value, bound.target);
    }
    select.addEventListener("change", () => {
      const [fn, value, target] = choices.find((c) => choiceKey(c[0], c[1], c[2]) === select.value);
      pad.mapping.buttons[i] = button(bound.button, fn, value, target);
      keepMapping(pad);
    });
    const remove = element("button", { "aria-label": `remove the binding of button ${bound.button}` }, "remove");
    remove.addEventListener("click", () => { pad.mapping.buttons.splice(i, 1); keepMapping(pad); showEditor(); });
    row.append(select, remove);
    list.append(row);
  });
  // A button just bound does nothing until what it does is chosen.
  pad.pending.forEach((number, i) => {
    const row = element("div", { class: "binding" });
    row.append(element("span", { class: "pad-button", id: `pending-name-${i}` }, `button ${number}`));
    const select = element("select", { id: `pending-${i}`, "aria-labelledby": `pending-name-${i}` });
    select.append(element("option", { value: "" }, "choose what it does"));
    for (const [fn, value, target, words] of choices) {
      select.append(element("option", { value: choiceKey(fn, value, target) }, words));
    }
    select.addEventListener("change", () => {
      const choice = choices.find((c) => choiceKey(c[0], c[1], c[2]) === select.value);
      if (!choice) return;
      pad.pending = pad.pending.filter((n) => n !== number);
      pad.mapping.buttons.push(button(number, choice[0], choice[1], choice[2]));
      keepMapping(pad);
      showEditor();
      $(`binding-${pad.mapping.buttons.length - 1}`).focus();
    });
    row.append(select);
    list.append(row);
  });
}

function showLive(pad, gamepad) {
  const d = pad.demand;
  const shown = `pan ${d.pan} tilt ${d.tilt} zoom ${d.zoom}`;
  const out = $(`pad-demand-${pad.index}`);
  if (out && out.textContent !== shown) out.textContent = shown;
  const axes = gamepad.axes.map((a, i) => `${i}: ${a.toFixed(2)}`).join("  ");
  const down = gamepad.buttons.map((b, i) => (isDown(b) ? i : null)).filter((i) => i !== null);
  const live = `axes  ${axes}\nbuttons down  ${down.join(" ") || "none"}`;
  if ($("mapping-live").textContent !== live) $("mapping-live").textContent = live;
}

// While binding: the first axis moved well away from where it rested, or
// the first button pressed that was not down when binding began.
function captureInput(pad, gamepad) {
  if (capture.kind === "axis") {
    if (!capture.rest) { capture.rest = [...gamepad.axes]; return; }
    const moved = gamepad.axes.findIndex((a, i) => Math.abs(a - (capture.rest[i] ?? 0)) > BIND_THRESHOLD);
    if (moved < 0) return;
    // Bound the way it was pushed: pushing a stick forward binds tilt north.
    const invert = gamepad.axes[moved] - (capture.rest[moved] ?? 0) < 0;
    pad.mapping.axes[capture.name] = { axis: moved, invert };
  } else {
    if (!capture.pressed) { capture.pressed = gamepad.buttons.map(isDown); return; }
    const pressed = gamepad.buttons.findIndex((b, i) => isDown(b) && !capture.pressed[i]);
    if (pressed < 0) return;
    // One button, one function: a button bound already keeps its binding.
    if (pad.mapping.buttons.some((b) => b.button === pressed)) {
      $("mapping-error").textContent = `button ${pressed} is bound already: remove its binding first`;
    } else if (!pad.pending.includes(pressed)) {
      pad.pending.push(pressed);
    }
  }
  capture = null;
  keepMapping(pad);
  showEditor();
}

function exportMapping() {
  const { dead_zone, curve, axes, buttons } = editing.mapping;
  const text = JSON.stringify({ device: editing.id, dead_zone, curve, axes, buttons }, null, 2);
  $("mapping-error").textContent = "";
  $("mapping-json").value = text;
  const link = $("mapping-download");
  URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([text + "\n"], { type: "application/json" }));
  link.download = "gamepad-mapping.json";
  link.hidden = false;
}

async function importMapping(text) {
  const pad = editing;
  $("mapping-error").textContent = "";
  try {
    pad.mapping = await checkedMapping(text);
  } catch (error) {
    $("mapping-error").textContent = `not imported: ${error.message}`;
    return;
  }
  pad.pending = [];
  $("mapping-error").textContent = "imported";
  keepMapping(pad);
  showEditor();
}

function setUpGamepads() {
  for (const name of AXES) {
    $(`bind-${name}`).addEventListener("click", () => { capture = { kind: "axis", name, rest: null }; showEditor(); });
    $(`invert-${name}`).addEventListener("change", (e) => {
      const bound = editing.mapping.axes[name];
      if (bound) { bound.invert = e.target.checked; keepMapping(editing); }
    });
  }
  $("dead-zone").addEventListener("input", (e) => {
    editing.mapping.dead_zone = Number(e.target.value); keepMapping(editing); showEditor();
  });
  $("curve").addEventListener("input", (e) => {
    editing.mapping.curve = Number(e.target.value); keepMapping(editing); showEditor();
  });
  $("bind-button").addEventListener("click", () => {
    capture = { kind: "button", pressed: null };
    $("mapping-error").textContent = "";
    showEditor();
  });
  $("mapping-export").addEventListener("click", exportMapping);
  $("mapping-import").addEventListener("click", () => importMapping($("mapping-json").value));
  $("mapping-file").addEventListener("change", async (e) => {
    if (e.target.files[0]) importMapping(await e.target.files[0].text());
  });
  $("mapping-default").addEventListener("click", () => {
    const gamepad = navigator.getGamepads()[editing.index];
    editing.mapping = gamepad ? defaultMapping(gamepad) : standardMapping();
    editing.pending = [];
    keepMapping(editing);
    showEditor();
  });
  setInterval(pollGamepads, POLL_MS);
  setInterval(renewPadDrives, RENEW_MS);
}
