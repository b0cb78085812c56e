// The desktop bridge script under node, against a mock window.
// Usage: node bridge_test.js <dir with bridge.js, main-init.js, panel-init.js> <PANEL_ADDRESS>
"use strict";
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const dir = process.argv[2];
const PANEL = process.argv[3];
const BRIDGE = fs.readFileSync(path.join(dir, "bridge.js"), "utf8");
const MAIN_INIT = fs.readFileSync(path.join(dir, "main-init.js"), "utf8");
const PANEL_INIT = fs.readFileSync(path.join(dir, "panel-init.js"), "utf8");
const SHELL_GLOBAL = /var SHELL_GLOBAL = "([^"]+)";/.exec(BRIDGE)[1];
const APP = "https://app.velunor.io";

let failures = 0;
let current = "";
function check(cond, msg) {
  if (!cond) {
    failures++;
    console.log(`FAIL [${current}] ${msg}`);
  }
}
function eq(actual, expected, msg) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  check(a === e, `${msg}: got ${a}, want ${e}`);
}
const tick = () => new Promise((r) => setImmediate(r));

// A mock of what the scripts touch on the page's window.
function makeWindow(opts = {}) {
  const clock = { now: opts.now ?? 1_000_000 };
  const w = {
    listeners: [],
    posted: [],
    replaced: [],
    calls: [],
    URL,
    Promise,
    Date: { now: () => clock.now },
    origin: opts.origin ?? APP,
    location: {
      href: opts.href ?? APP + "/app/tembril",
      get origin() {
        return new URL(this.href).origin;
      },
      replace(u) {
        w.replaced.push(u);
      },
    },
    document: {},
    addEventListener(type, fn) {
      if (type === "message") w.listeners.push(fn);
    },
    postMessage(data, targetOrigin) {
      w.posted.push({ data, targetOrigin });
    },
  };
  Object.defineProperty(w.document, "referrer", {
    get() {
      if (opts.referrerThrows) throw new Error("no referrer");
      return opts.referrer ?? "";
    },
  });
  const store = opts.storage === undefined ? new Map() : opts.storage;
  Object.defineProperty(w, "sessionStorage", {
    get() {
      if (store === null) throw new Error("SecurityError");
      return {
        getItem: (k) => (store.has(k) ? store.get(k) : null),
        setItem: (k, v) => {
          if (opts.storageFull) throw new Error("QuotaExceededError");
          store.set(k, String(v));
        },
      };
    },
  });
  w.store = store;
  w.clock = clock;
  w.window = w;
  w.self = w;
  w.top = opts.inner ? { other: true } : w;
  if (opts.start !== undefined) w.__VN_PANEL_URL = opts.start;
  if (opts.tts) w[SHELL_GLOBAL] = { core: { invoke: opts.tts(w) } };
  vm.createContext(w);
  return w;
}

function run(w, script = BRIDGE) {
  vm.runInContext(script, w);
  return w;
}

// Shell invoke mocks: record every call; tts_available answers as told.
function ttsAnswering(answer) {
  return (w) =>
    function (cmd, args) {
      w.calls.push([cmd, args]);
      if (cmd === "tts_available") return answer(w);
      return Promise.resolve(null);
    };
}
const ttsYes = ttsAnswering(() => Promise.resolve(true));
const ttsNo = ttsAnswering(() => Promise.resolve(false));

function send(w, data, ...rest) {
  const origin = rest.length > 0 ? rest[0] : APP;
  const source = rest[1];
  for (const fn of w.listeners) fn({ data, origin, source: source === undefined ? w : source });
}
const cmds = (w) => w.calls.map((c) => c[0]);

const cases = [];
function test(name, fn) {
  cases.push([name, fn]);
}

// ---- globals and init scripts ----

test("init scripts set the globals once", async () => {
  const w = run(makeWindow({ href: APP + "/app/tembril" }), MAIN_INIT);
  eq(w.__VN_PANEL_URL, "https://app.velunor.io/app/tembril?a=1&b=\"'<x>", "start address");
  eq(w.__VN_BOOT_LANG, "ar", "boot language");
  eq(w.__VELUNOR_DESKTOP__, true, "desktop flag");
  eq(w.__VELUNOR_DESKTOP_BRIDGE_INSTALLED__, true, "bridge guard");
  eq(w.__VN_SCOPE_GUARD__, true, "scope guard");
  eq(typeof w.__vnScopeTarget, "function", "scope target exposed");
  run(w);
  eq(w.listeners.length, 1, "second run adds no listener");

  const p = run(makeWindow({ href: APP + "/app/tembril" }), PANEL_INIT);
  eq(p.__VN_PANEL_URL, PANEL, "panel start address");
  check(!("__VN_BOOT_LANG" in p), "panel window has no boot language");
});

// ---- launcher guard: address table ----

test("scopeTarget table", () => {
  const st = run(makeWindow({ href: APP + "/app/tembril" })).__vnScopeTarget;
  const rows = [
    // [start, here, ref, want]
    [PANEL, APP + "/", "", PANEL],
    [PANEL, APP, "", PANEL],
    [PANEL, APP + "/index.html", "", PANEL],
    [PANEL, APP + "/index.htm", "", PANEL],
    [PANEL, APP + "/home", "", PANEL],
    [PANEL, APP + "/home#x", "", PANEL],
    [PANEL, APP + "/Home", "", ""],
    [PANEL, APP + "/home/", "", ""],
    [PANEL, APP + "/?next=/x", "", ""],
    [PANEL, APP + "/?auth", "", ""],
    [PANEL, APP + "/?a=1&ticket=", "", ""],
    [PANEL, APP + "/?velunor_sso=1", "", ""],
    [PANEL, APP + "/?signin", "", ""],
    [PANEL, APP + "/?login=x", "", ""],
    [PANEL, APP + "/?redirect=x", "", ""],
    [PANEL, APP + "/?share=x", "", ""],
    [PANEL, APP + "/?nextx=1", "", PANEL],
    [PANEL, APP + "/app/tembril", APP + "/", ""],
    [PANEL, APP + "/app/tembril/", "", ""],
    [PANEL, APP + "/app/tembril/deep/er", APP + "/", ""],
    [PANEL, APP + "/app/tembril?x=1", "", ""],
    [PANEL, APP + "/app/tembrilx", "", ""],
    [PANEL, APP + "/app/tembrilx", APP + "/", PANEL],
    [PANEL, APP + "/app/other", APP + "/", PANEL],
    [PANEL, APP + "/app/other", APP + "/home", PANEL],
    [PANEL, APP + "/app/other", APP + "/app/x", ""],
    [PANEL, APP + "/app/other", "https://www.velunor.io/", ""],
    [PANEL, APP + "/app/other", "not a url", ""],
    [PANEL, APP + "/app/other?next=1", APP + "/", ""],
    [PANEL, "https://www.velunor.io/", "", ""],
    [PANEL, "http://app.velunor.io/", "", ""],
    [PANEL, "https://app.velunor.io:8443/", "", ""],
    [PANEL, "https://app.velunor.io:443/", "", PANEL],
    ["https://app.velunor.io:443/app/tembril", APP + "/", "", APP + "/app/tembril"],
    [APP + "/app/browser", APP + "/", "", ""],
    [APP + "/app/browser?x=1", APP + "/", APP + "/", ""],
    [APP + "/app/browserx", APP + "/", "", APP + "/app/browserx"],
    [APP + "/app/", APP + "/", "", ""],
    [APP + "/app//x", APP + "/", "", ""],
    [APP + "/apps/tembril", APP + "/", "", ""],
    [APP + "/app/tembril/sub", APP + "/", "", APP + "/app/tembril/sub"],
    [APP + "/app/tembril/sub", APP + "/app/tembril/other", "", ""],
    ["not a url", APP + "/", "", ""],
    [PANEL, "not a url", "", ""],
    [PANEL, "", "", ""],
  ];
  for (const [start, here, ref, want] of rows) eq(st(start, here, ref), want, `${start} | ${here} | ${ref}`);
});

// ---- launcher guard: the run ----

function land(opts) {
  return run(makeWindow({ start: PANEL, href: APP + "/", ...opts }));
}
const record = (w) => JSON.parse(w.store.get("velunor.scope.bounce"));

test("a landing on the launcher goes back to the start address", () => {
  const w = land({});
  eq(w.replaced, [PANEL], "replaced");
  eq(w.store.get("velunor.scope.bounce"), JSON.stringify({ n: 1, t: 1_000_000 }), "record text");
});

test("bounce limit and its 15 s window", () => {
  const store = new Map();
  let now = 1_000_000;
  const results = [];
  for (let i = 0; i < 4; i++) {
    results.push(land({ storage: store, now }).replaced.length);
    now += 14_999;
  }
  eq(results, [1, 1, 1, 0], "three bounces, then none");
  eq(JSON.parse(store.get("velunor.scope.bounce")), { n: 3, t: 1_000_000 + 2 * 14_999 }, "record kept");
  // 15000 ms after the last bounce a new series starts.
  const later = land({ storage: store, now: 1_000_000 + 2 * 14_999 + 15_000 });
  eq(later.replaced, [PANEL], "new series");
  eq(record(later).n, 1, "count starts again");
});

test("bounce record contents", () => {
  const rows = [
    // [stored text, want replaced, want n afterwards]
    [JSON.stringify({ n: 2, t: 1_000_000 - 1000 }), true, 3],
    [JSON.stringify({ n: 2.9, t: 1_000_000 }), true, 3],
    [JSON.stringify({ n: "3", t: 1_000_000 }), true, 1],
    [JSON.stringify({ n: 3, t: "1000000" }), true, 1],
    [JSON.stringify({ n: 3 }), true, 1],
    [JSON.stringify({ n: 7, t: 1_000_000 }), false, 7],
    [JSON.stringify({ n: -5, t: 1_000_000 }), true, -4],
    ["null", true, 1],
    ["5", true, 1],
    ["", true, 1],
  ];
  for (const [text, moved, n] of rows) {
    const w = land({ storage: new Map([["velunor.scope.bounce", text]]) });
    eq(w.replaced.length === 1, moved, `moved with ${text}`);
    eq(record(w).n, n, `count after ${text}`);
  }
});

test("vnb road without session storage", () => {
  const rows = [
    // [here, storage, want]
    [APP + "/", null, [PANEL + "&vnb=1"]],
    [APP + "/?vnb=1", null, [PANEL + "&vnb=2"]],
    [APP + "/?a=1&vnb=1", null, [PANEL + "&vnb=2"]],
    [APP + "/?vnb=2", null, []],
    [APP + "/?x=1&vnb=5", null, []],
    [APP + "/?vnb=", null, [PANEL + "&vnb=1"]],
    [APP + "/?xvnb=3", null, [PANEL + "&vnb=1"]],
    [APP + "/#vnb=3", null, [PANEL + "&vnb=1"]],
    [APP + "/?vnb=1x", null, [PANEL + "&vnb=2"]],
    // a stored text that is not JSON takes the same road and leaves the record alone
    [APP + "/", new Map([["velunor.scope.bounce", "{not json"]]), [PANEL + "&vnb=1"]],
  ];
  for (const [href, storage, want] of rows) {
    const w = land({ href, storage });
    eq(w.replaced, want, `from ${href}`);
    if (storage) eq(storage.get("velunor.scope.bounce"), "{not json", "record untouched");
  }
  const full = land({ storageFull: true });
  eq(full.replaced, [PANEL + "&vnb=1"], "storage that refuses writes");
  const withVnb = land({ start: APP + "/app/tembril?vnb=7&sv=1", storage: null });
  eq(withVnb.replaced, [APP + "/app/tembril?vnb=1&sv=1"], "a vnb in the target is replaced");
});

test("the guard stays out of inner frames and of pages without a start address", () => {
  const inner = land({ inner: true });
  eq(inner.replaced, [], "inner frame");
  eq(inner.store.size, 0, "no record in an inner frame");
  eq(inner.__VN_SCOPE_GUARD__, true, "guard still marked");
  for (const start of [undefined, "", 42, null]) {
    const w = run(makeWindow({ start, href: APP + "/" }));
    eq(w.replaced, [], `start ${JSON.stringify(start)}`);
  }
  eq(land({ href: APP + "/app/tembril" }).replaced, [], "own panel");
  eq(land({ href: APP + "/app/other", referrer: APP + "/" }).replaced, [PANEL], "referrer");
  eq(land({ href: APP + "/app/other", referrerThrows: true }).replaced, [], "unreadable referrer");
});

test("a second run in one document does nothing", () => {
  const w = land({});
  run(w);
  eq(w.replaced.length, 1, "one bounce");
});

// ---- speech bridge ----

test("without the shell API the bridge stays quiet", async () => {
  const w = run(makeWindow({}));
  send(w, { type: "velunor.tts.ping" });
  send(w, { type: "velunor.tts.speak", text: "hi" });
  send(w, { type: "velunor.tts.stop" });
  await tick();
  eq(w.posted, [], "no pong");
  const broken = run(makeWindow({ tts: () => () => { throw new Error("boom"); } }));
  send(broken, { type: "velunor.tts.ping" });
  await tick();
  eq(broken.posted, [], "a throwing invoke gives no pong");
  const notThenable = run(makeWindow({ tts: ttsAnswering(() => true) }));
  send(notThenable, { type: "velunor.tts.ping" });
  await tick();
  eq(notThenable.posted, [], "a plain value is not an answer");
});

test("ping is answered after tts_available said true, asked once per document", async () => {
  const frame = { posted: [], postMessage(d, o) { this.posted.push({ data: d, targetOrigin: o }); } };
  const w = run(makeWindow({ tts: ttsYes }));
  send(w, { type: "velunor.tts.ping" }, APP, frame);
  await tick();
  eq(frame.posted, [{ data: { type: "velunor.tts.pong" }, targetOrigin: APP }], "pong to the source");
  send(w, { type: "velunor.tts.ping" }, APP, null);
  await tick();
  eq(w.posted, [{ data: { type: "velunor.tts.pong" }, targetOrigin: APP }], "no source: own window");
  eq(cmds(w), ["tts_available"], "one probe");
  eq(w.calls[0][1], {}, "probe arguments");
  const fresh = run(makeWindow({ tts: ttsYes }));
  send(fresh, { type: "velunor.tts.ping" });
  await tick();
  eq(cmds(fresh), ["tts_available"], "a new document probes again");
});

test("while the probe is pending the answer is false", async () => {
  let answer;
  const w = run(makeWindow({ tts: ttsAnswering(() => new Promise((r) => (answer = r))) }));
  send(w, { type: "velunor.tts.ping" });
  send(w, { type: "velunor.tts.ping" });
  send(w, { type: "velunor.tts.speak", text: "early" });
  send(w, { type: "velunor.tts.stop" });
  await tick();
  eq(w.posted, [], "nothing yet");
  eq(cmds(w), ["tts_available"], "no speak, no stop while pending");
  answer(true);
  await tick();
  eq(w.posted.length, 1, "the first ping is answered");
  eq(cmds(w), ["tts_available"], "the early speak stays dropped");
  send(w, { type: "velunor.tts.stop" });
  eq(cmds(w), ["tts_available", "tts_stop"], "stop once available");
  eq(w.calls[1][1], {}, "stop arguments");
});

test("false, rejected and unavailable answers", async () => {
  for (const [name, tts] of [
    ["false", ttsNo],
    ["rejected", ttsAnswering(() => Promise.reject(new Error("Command tts_available not found")))],
  ]) {
    const w = run(makeWindow({ tts }));
    send(w, { type: "velunor.tts.ping" });
    send(w, { type: "velunor.tts.speak", text: "x" });
    await tick();
    send(w, { type: "velunor.tts.stop" });
    eq(w.posted, [], `${name}: no pong`);
    eq(cmds(w), ["tts_available"], `${name}: nothing else called`);
  }
});

test("stop before any probe calls nothing", async () => {
  const w = run(makeWindow({ tts: ttsYes }));
  send(w, { type: "velunor.tts.stop" });
  await tick();
  eq(cmds(w), [], "no call");
});

test("speak: text cut, lang and rate", async () => {
  const speakArgs = async (data) => {
    const w = run(makeWindow({ tts: ttsYes }));
    send(w, { type: "velunor.tts.speak", ...data });
    await tick();
    await tick();
    const c = w.calls.filter((x) => x[0] === "tts_speak");
    return { probes: cmds(w).filter((x) => x === "tts_available").length, args: c.length ? c[0][1] : null };
  };
  eq(await speakArgs({ text: "سلام" }), { probes: 1, args: { text: "سلام", lang: "fa-IR", rate: 1 } }, "defaults");
  for (const text of ["", "   \n\t\u2028 ", 5, null, undefined]) {
    eq(await speakArgs({ text }), { probes: 0, args: null }, `no probe for ${JSON.stringify(text)}`);
  }
  const long = "a".repeat(500);
  eq((await speakArgs({ text: long })).args.text, "a".repeat(400), "cut to 400");
  const pair = "b".repeat(399) + "\u{1F4E1}" + "c";
  eq((await speakArgs({ text: pair })).args.text, "b".repeat(399) + "\ud83d", "cut inside a surrogate pair");
  eq((await speakArgs({ text: " ".repeat(398) + "xy" + "z".repeat(10) })).args.text, "xy", "cut before trim");
  eq((await speakArgs({ text: "  hi  " })).args.text, "hi", "trimmed");
  eq((await speakArgs({ text: "x", lang: "" })).args.lang, "", "empty lang passed");
  eq((await speakArgs({ text: "x", lang: "en-US" })).args.lang, "en-US", "lang passed");
  eq((await speakArgs({ text: "x", lang: 7 })).args.lang, "fa-IR", "lang not a text");
  for (const [rate, want] of [[0, 1], [-1, 1], [2.5, 1], ["1.5", 1], [NaN, 1], [Infinity, 1], [null, 1], [2, 2], [0.5, 0.5], [1e-9, 1e-9]]) {
    eq((await speakArgs({ text: "x", rate })).args.rate, want, `rate ${String(rate)}`);
  }
});

test("messages the bridge ignores", async () => {
  const w = run(makeWindow({ tts: ttsYes }));
  for (const data of [null, 0, "", "velunor.tts.ping", { type: 5 }, { type: "velunor.ttsping" },
    { type: "other.tts.ping" }, { type: "velunor.tts.pong" }, { type: "velunor.tts.unknown" }, { type: "VELUNOR.tts.ping" }]) {
    send(w, data);
  }
  await tick();
  eq(cmds(w), [], "nothing called");
  eq(w.posted, [], "nothing posted");
});

test("trusted and untrusted origins", async () => {
  const rows = [
    // [document origin, event origin, trusted, pong target]
    [APP, APP, true, APP],
    [APP, "https://velunor.io", true, "https://velunor.io"],
    [APP, "https://games.velunor.io", true, "https://games.velunor.io"],
    [APP, "https://a.b.velunor.io:8443", true, "https://a.b.velunor.io:8443"],
    [APP, "http://x.velunor.io", true, "http://x.velunor.io"],
    [APP, "http://localhost:5173", true, "http://localhost:5173"],
    [APP, "http://127.0.0.1", true, "http://127.0.0.1"],
    [APP, "https://evilvelunor.io", false],
    [APP, "https://velunor.io.evil.example", false],
    [APP, "https://127.0.0.2", false],
    [APP, "null", false],
    [APP, "", false],
    [APP, undefined, false],
    ["null", "null", true, "*"],
    ["https://other.example", "https://other.example", true, "https://other.example"],
  ];
  for (const [own, origin, trusted, target] of rows) {
    const w = run(makeWindow({ tts: ttsYes, origin: own }));
    send(w, { type: "velunor.tts.ping" }, origin);
    await tick();
    eq(cmds(w).length, trusted ? 1 : 0, `${own} <- ${origin}: probe`);
    eq(w.posted.map((p) => p.targetOrigin), trusted ? [target] : [], `${own} <- ${origin}: pong`);
  }
});

test("a failing post of the pong stays inside the bridge", async () => {
  const w = run(makeWindow({ tts: ttsYes }));
  let unhandled = 0;
  const onUnhandled = () => unhandled++;
  process.on("unhandledRejection", onUnhandled);
  send(w, { type: "velunor.tts.ping" }, APP, { postMessage() { throw new Error("gone"); } });
  await tick();
  await tick();
  process.off("unhandledRejection", onUnhandled);
  eq(unhandled, 0, "no unhandled rejection");
});

(async () => {
  for (const [name, fn] of cases) {
    current = name;
    try {
      await fn();
    } catch (e) {
      check(false, `threw ${e && e.stack}`);
    }
  }
  if (failures) {
    console.log(`${failures} failures`);
    process.exit(1);
  }
  console.log(`ok: ${cases.length} cases`);
})();
