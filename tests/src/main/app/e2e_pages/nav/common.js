// Shared by the navigation pages (served as /nav/common.js).
function report(o) {
  return fetch("https://app.velunor.io/__report", { method: "POST", body: JSON.stringify(o) });
}
function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}
async function invoke(cmd) {
  try {
    return { ok: await window.__SHELL__.core.invoke(cmd, {}) };
  } catch (e) {
    return { err: e instanceof Error ? "page: " + e.message : e };
  }
}
