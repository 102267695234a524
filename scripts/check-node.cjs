// Stops the set-up before `npm ci` when this node is outside what the page's tools need, and says
// which versions they take and how to get one on Debian. The ranges are read from the lock files,
// so an upgrade of a tool moves the requirement with it. Written for old nodes too (Debian 12's
// own is 18): plain CommonJS, nothing newer than what node 12 runs.
// Usage: node scripts/check-node.cjs [--node VERSION] [--need] LOCK...
//   --node VERSION  check that version instead of this node's
//   --need          only print the versions the tools take, as the README words them
"use strict";
const fs = require("fs");

// The tools the page's build, its tests and its lint run on (in web/ and web/lint/); an engines
// range of a library they only bundle is a claim about its own users, not about the build.
const TOOLS = [
  "vite",
  "rolldown",
  "@vitejs/plugin-react",
  "vitest",
  "jsdom",
  "playwright-core",
  "eslint",
  "typescript-eslint",
  "knip",
  "dependency-cruiser",
];

function parse(text) {
  const parts = String(text).replace(/^v/, "").split(".");
  const nums = [];
  for (let i = 0; i < 3; i++) {
    const p = parts[i];
    nums.push(p === undefined || p === "" || p === "x" || p === "X" || p === "*" ? null : parseInt(p, 10));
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
      const hyphen = /^\s*(\S+)\s+-\s+(\S+)\s*$/.exec(alt);
      const spec = hyphen ? ">=" + hyphen[1] + " <=" + hyphen[2] : alt.trim();
      const tokens = spec.replace(/(>=|<=|>|<|=|\^|~)\s+/g, "$1").split(/\s+/).filter(Boolean);
      let low = [0, 0, 0];
      let high = null;
      for (const t of tokens.length ? tokens : ["*"]) {
        const c = comparator(t);
        if (compare(c[0], low) > 0) low = c[0];
        if (c[1] && (!high || compare(c[1], high) < 0)) high = c[1];
      }
      return [low, high];
    })
    .filter((a) => !a[1] || compare(a[0], a[1]) < 0);
}
function satisfies(version, alts) {
  return alts.some((a) => compare(version, a[0]) >= 0 && (!a[1] || compare(version, a[1]) < 0));
}

// The versions every range takes, as ordered, separate spans.
function intersect(ranges) {
  let spans = [[[0, 0, 0], null]];
  for (const alts of ranges) {
    const out = [];
    for (const s of spans) {
      for (const a of alts) {
        const low = compare(s[0], a[0]) > 0 ? s[0] : a[0];
        const high = !s[1] ? a[1] : !a[1] ? s[1] : compare(s[1], a[1]) < 0 ? s[1] : a[1];
        if (!high || compare(low, high) < 0) out.push([low, high]);
      }
    }
    out.sort((x, y) => compare(x[0], y[0]));
    spans = [];
    for (const s of out) {
      const last = spans[spans.length - 1];
      if (last && (!last[1] || compare(s[0], last[1]) <= 0)) {
        if (last[1] && (!s[1] || compare(s[1], last[1]) > 0)) last[1] = s[1];
      } else spans.push([s[0], s[1]]);
    }
  }
  return spans;
}

// "20.19.0 or newer on the 20 line, 22.13.0 or newer on the 22 line, or 24.0.0 or newer".
function words(spans) {
  if (!spans.length) return "no version at all: their ranges do not meet";
  const parts = spans.map((s) => {
    const low = s[0].join(".");
    if (!s[1]) return low + " or newer";
    if (compare(s[1], [s[0][0] + 1, 0, 0]) === 0) return low + " or newer on the " + s[0][0] + " line";
    return low + " up to, not including, " + s[1].join(".");
  });
  if (parts.length === 1) return parts[0];
  return parts.slice(0, -1).join(", ") + ", or " + parts[parts.length - 1];
}

const args = process.argv.slice(2);
let given = process.versions.node;
let needOnly = false;
const lockFiles = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--node") given = args[++i];
  else if (args[i] === "--need") needOnly = true;
  else lockFiles.push(args[i]);
}
if (!lockFiles.length || !given) {
  process.stderr.write("usage: node scripts/check-node.cjs [--node VERSION] [--need] LOCK...\n");
  process.exit(2);
}

const needs = [];
for (const file of lockFiles) {
  const lock = JSON.parse(fs.readFileSync(file, "utf8"));
  for (const name of TOOLS) {
    const entry = (lock.packages || {})["node_modules/" + name];
    const engines = entry && entry.engines && entry.engines.node;
    if (typeof engines === "string") {
      needs.push({ name: name + " " + entry.version, text: engines, alts: range(engines) });
    }
  }
}
const need = words(intersect(needs.map((n) => n.alts)));
if (needOnly) {
  process.stdout.write(need + "\n");
  process.exit(0);
}

const version = full(parse(given));
const unmet = needs.filter((n) => !satisfies(version, n.alts));
if (!unmet.length) process.exit(0);

const lines = [
  "set-up: this node is " + version.join(".") + "; the page's tools need Node.js " + need + " (" +
    unmet.map((n) => n.name + ": " + n.text).join("; ") + ").",
  "Debian 12's own nodejs is 18.20.4, too old. Install a newer nodejs package, then run the set-up again:",
  "  - on Debian 12, NodeSource's nodejs package (add its Debian repository for Node.js 22, the",
  "    long-term one, then: apt-get install nodejs), which brings npm with it;",
  "  - or on Debian 13, whose own nodejs (20.19) is new enough: apt-get install nodejs npm.",
];
process.stderr.write(lines.join("\n") + "\n");
process.exit(1);
