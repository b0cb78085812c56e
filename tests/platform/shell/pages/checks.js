// Shared by the probe's test pages: run named checks through the page API, then report.
window.vnChecks = (function () {
  const S = window.__SHELL__;
  const results = {};
  async function outcome(p) {
    try { return { ok: await p }; } catch (e) { return { err: e }; }
  }
  async function check(name, fn) {
    try { results[name] = await fn(); } catch (e) { results[name] = { thrown: String(e) }; }
  }
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  async function report(extra) {
    const body = JSON.stringify(Object.assign({ page: location.href }, results, extra || {}));
    // A simple request (text/plain): no preflight.
    await fetch("https://app.velunor.io/__report", { method: "POST", body: body, mode: "no-cors" });
    try { await S.core.invoke("report", JSON.parse(body)); } catch (e) {}
  }
  const inv = (c, a) => outcome(S.core.invoke(c, a));
  // The calls every road in answers alike: values, bytes, large texts, refusals, and the ends
  // of a call (from a worker, never answered, thrown).
  async function commonCalls() {
    await check("echo", () => inv("echo", { a: 1, s: "é" }));
    await check("whoami", () => inv("whoami", {}));
    await check("raw", () => inv("echo", new Uint8Array([1, 2, 255])));
    // Large calls: the API sends an all-ASCII text as bytes of its own, any other as text.
    await check("large", async () => {
      const texts = {
        ascii: "x".repeat(70000) + '"\\\n\u0001',
        latin1: "x".repeat(70000) + "\u00e9",
        wide: "\u0633".repeat(40000) + "\ud83d\ude00",
      };
      const out = {};
      for (const [k, t] of Object.entries(texts)) {
        const r = await S.core.invoke("echo", { s: t });
        out[k] = r.s === t ? "same" : "changed";
      }
      return out;
    });
    await check("refused", () => inv("forbidden cmd", {}));
    await check("tray", () => inv("plugin:tray|new", {}));
    await check("unknown", () => inv("no_such_command", {}));
    await check("worker", () => inv("worker_echo", { x: "y" }));
    await check("dropped", () => inv("drop", {}));
    await check("thrown", () => inv("throw", {}));
  }
  return { S, outcome, inv, check, sleep, report, results, commonCalls };
})();
