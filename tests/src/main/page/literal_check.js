// Evaluates the literals written by ScriptStringLiteral.EvaluatesToTheValueForEveryCodePoint.
"use strict";
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const dir = process.argv[2];
const src = fs.readFileSync(path.join(dir, "literals.js"), "utf8");
const decisions = fs.readFileSync(path.join(dir, "decisions.txt"), "utf8");
const extras = fs.readFileSync(path.join(dir, "extras.js"), "utf8");

let failures = 0;
function fail(msg) {
  if (failures < 30) console.log(msg);
  failures++;
}

const codePoints = [];
for (let c = 0; c <= 0x10ffff; c++) if (c < 0xd800 || c > 0xdfff) codePoints.push(c);

for (const mode of ['"use strict";', ""]) {
  let values;
  try {
    values = vm.runInNewContext(mode + src);
  } catch (e) {
    fail(`literals do not parse (${mode || "sloppy"}): ${e}`);
    continue;
  }
  if (values.length !== codePoints.length) fail(`expected ${codePoints.length} values, got ${values.length}`);
  codePoints.forEach((c, i) => {
    if (values[i] !== String.fromCodePoint(c)) fail(`U+${c.toString(16)} evaluates to ${JSON.stringify(values[i])}`);
  });
  const x = vm.runInNewContext(mode + extras);
  const want = ["\0" + "1", "\0" + "0", "\0" + "9", "\0\0", '\\"\\', "a\r\nb", "\\0", "\\x41", "<!--<script>"];
  want.forEach((w, i) => {
    if (x[i] !== w) fail(`extra ${JSON.stringify(w)} evaluates to ${JSON.stringify(x[i])}`);
  });
}

// The engine's Unicode tables may be newer than the library's. A code point the library still
// sees as unassigned ("2") may be assigned there, and Grapheme_Extend ("3") has been revised for
// some marks between versions; everything else must agree.
const ourVersion = fs.readFileSync(path.join(dir, "unicode-version.txt"), "utf8");
const sameVersion = process.versions.unicode.startsWith(ourVersion);
const byCategory = /^(?:[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Co}\p{Cn}]|(?! )\p{Zs})$/u;
const graphemeExtend = /^\p{Grapheme_Extend}$/u;
const mark = /^\p{M}$/u;
const special = new Set([0x09, 0x0a, 0x0d, 0x00, 0x22, 0x5c]);
let newer = 0;
let revised = 0;
codePoints.forEach((c, i) => {
  const s = String.fromCodePoint(c);
  const ours = decisions[i];
  if (special.has(c)) {
    if (ours !== "1") fail(`U+${c.toString(16)} must be escaped`);
    return;
  }
  const cat = byCategory.test(s);
  const ge = graphemeExtend.test(s);
  if (ours === "2") {
    if (!cat) newer++;
    return;
  }
  if (ours === "1") {
    if (!cat) fail(`U+${c.toString(16)}: escaped by category, the engine disagrees`);
    return;
  }
  if (cat) {
    fail(`U+${c.toString(16)}: the engine's category says escape, ours=${ours}`);
    return;
  }
  if (ge === (ours === "3")) return;
  if (!sameVersion && mark.test(s)) {
    revised++;
    return;
  }
  fail(`U+${c.toString(16)}: Grapheme_Extend ours=${ours === "3"}, engine ${ge}`);
});
// Revisions touch a few dozen marks; thousands would mean the property is not applied at all.
if (revised > 64) fail(`${revised} marks disagree on Grapheme_Extend`);
console.log(`library Unicode ${ourVersion}, engine ${process.versions.unicode}: ` +
            `${newer} newly assigned, ${revised} marks with a revised Grapheme_Extend`);

if (failures) {
  console.log(`${failures} failures`);
  process.exit(1);
}
console.log("ok");
