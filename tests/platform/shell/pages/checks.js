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
  return { S, outcome, check, sleep, report, results };
})();
