// Runs the offline page's script against a mock document and checks what go() navigates to.
"use strict";
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const dir = process.argv[2];
const script = fs.readFileSync(path.join(dir, "script.js"), "utf8");
const want = fs.readFileSync(path.join(dir, "want.txt"), "utf8");

const replaced = [];
let click = null;
let timer = null;
const ctx = {
  location: { replace: (u) => replaced.push(u) },
  document: {
    getElementById: (id) => (id === "r" ? { addEventListener: (t, f) => t === "click" && (click = f) } : null),
  },
  setInterval: (f, ms) => (timer = [f, ms]),
};
vm.createContext(ctx);
vm.runInContext(script, ctx);
let ok = true;
const expect = (c, m) => { if (!c) { ok = false; console.log("FAIL " + m); } };
expect(typeof click === "function", "click handler");
expect(timer && timer[1] === 10000, "10 s timer");
click();
timer[0]();
expect(replaced.length === 2 && replaced.every((u) => u === want),
       `retries go to ${JSON.stringify(replaced)}, want ${JSON.stringify(want)}`);
process.exit(ok ? 0 : 1);
