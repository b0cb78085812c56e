// Shared by the end-to-end pages (served as /t/common.js).
function report(o) {
  return fetch("https://app.velunor.io/__report", { method: "POST", body: JSON.stringify(o) });
}
function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}
