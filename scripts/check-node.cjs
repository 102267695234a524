// Stops the set-up before `npm ci` when this node is older than the page's tools need, and says
// which version they need and how to get it on Debian. The ranges are read from the lock file, so
// an upgrade of a tool moves the requirement with it. Written for old nodes too (Debian 12's own
// is 18): plain CommonJS, nothing newer than what node 12 runs.
// Usage: node scripts/check-node.cjs <package-lock.json> [node version, default this node's]
"use strict";
const fs = require("fs");

// The tools the page's build and its tests run on; an engines range of a library they only bundle
// is a claim about its own users, not about the build.
const TOOLS = ["vite", "rolldown", "@vitejs/plugin-react", "vitest", "jsdom", "playwright-core"];

function parse(text) {
  const parts = String(text).replace(/^v/, "").split(".");
  const nums = [];
  for (let i = 0; i < 3; i++) {
    const p = parts[i];
    nums.push(p === undefined || p === "" || p === "x" || p === "*" ? null : parseInt(p, 10));
  }
  return nums;
}
function full(v) {
  return [v[0] || 0, v[1] || 0, v[2] || 0];
}
function compare(a, b) {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}
function next(v, at) {
  const out = full(v).slice();
  out[at] += 1;
  for (let i = at + 1; i < 3; i++) out[i] = 0;
  return out;
}

// A comparator as [lowest allowed (inclusive), first not allowed (exclusive) or null].
function comparator(token) {
  const m = /^(\^|~|>=|<=|>|<|=)?v?(.*)$/.exec(token);
  const op = m[1] || "";
  const v = parse(m[2]);
  const given = v.filter((n) => n !== null).length;
  if (m[2] === "*" || m[2] === "" || given === 0) return [[0, 0, 0], null];
  if (op === ">=") return [full(v), null];
  if (op === ">") return [given === 3 ? next(v, 2) : next(v, given - 1), null];
  if (op === "<") return [[0, 0, 0], full(v)];
  if (op === "<=") return [[0, 0, 0], given === 3 ? next(v, 2) : next(v, given - 1)];
  if (op === "^") return [full(v), next(v, v[0] > 0 || given === 1 ? 0 : given === 2 || v[1] > 0 ? 1 : 2)];
  if (op === "~") return [full(v), next(v, given === 1 ? 0 : 1)];
  return [full(v), given === 3 ? next(v, 2) : next(v, given - 1)];
}

// A range as a list of alternatives, each the intersection of its comparators.
function range(text) {
  return String(text)
    .split("||")
    .map((alt) => {
      const tokens = alt.trim().replace(/(>=|<=|>|<|=|\^|~)\s+/g, "$1").split(/\s+/).filter(Boolean);
      let low = [0, 0, 0];
      let high = null;
      for (const t of tokens.length ? tokens : ["*"]) {
        const c = comparator(t);
        if (compare(c[0], low) > 0) low = c[0];
        if (c[1] && (!high || compare(c[1], high) < 0)) high = c[1];
      }
      return [low, high];
    });
}
function satisfies(version, alts) {
  return alts.some((a) => compare(version, a[0]) >= 0 && (!a[1] || compare(version, a[1]) < 0));
}

const lockFile = process.argv[2];
const version = full(parse(process.argv[3] || process.versions.node));
const lock = JSON.parse(fs.readFileSync(lockFile, "utf8"));
const needs = [];
for (const name of TOOLS) {
  const entry = (lock.packages || {})["node_modules/" + name];
  const engines = entry && entry.engines && entry.engines.node;
  if (engines) needs.push({ name: name + " " + entry.version, text: engines, alts: range(engines) });
}
const unmet = needs.filter((n) => !satisfies(version, n.alts));
if (!unmet.length) process.exit(0);

// The lowest version every tool takes is one of the ranges' own lower bounds.
const lows = [];
for (const n of needs) for (const a of n.alts) lows.push(a[0]);
lows.sort(compare);
const lowest = lows.find((v) => needs.every((n) => satisfies(v, n.alts)));
const shown = version.join(".");
const lines = [
  "set-up: this node is " + shown + "; the page's tools need Node.js " +
    (lowest ? lowest.join(".") + " or a newer version that their ranges allow" : "a version their ranges allow") +
    " (" + needs.map((n) => n.name + ": " + n.text).join("; ") + ").",
  "Debian 12's own nodejs is 18.20.4, too old. Install a newer nodejs package, then run the set-up again:",
  "  - on Debian 12, NodeSource's nodejs package (add its Debian repository for Node.js 22, the",
  "    long-term one, then: apt-get install nodejs), which brings npm with it;",
  "  - or on Debian 13, whose own nodejs (20.19) is new enough: apt-get install nodejs npm.",
];
process.stderr.write(lines.join("\n") + "\n");
process.exit(1);
