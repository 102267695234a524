// Generated replies, mutated from the shapes the studio's features receive: whatever comes back,
// the parser gives a value that an exhaustive reading of the spans also gives, or fails with one
// of its own two texts, within a bounded amount of work and without touching shared prototypes.
import { afterEach, describe, expect, it, vi } from "vitest";
import { isDeepStrictEqual } from "node:util";
import { AI_JSON_TEXTS, aiJsonWork, parseAiJson, stripFences } from "./parseAiJson";

const FIXTURES = [
  { shots: [{ no: 1, desc: "林夏推门", dialogue: "林夏：我回来了。", duration: 4 }] },
  { scenes: [{ no: 1, heading: "夜·码头", dialogue: [{ role: "周野", line: "十年了。" }] }] },
  { characters: [{ name: "林夏", role: "主角", look: "短发 {利落}" }], setting: { era: "近未来" } },
  { episodes: [{ no: 1, title: "归来", summary: '她说："[别走]"' }] },
  [
    { name: "庙", desc: "破败" },
    { name: "灯塔", desc: "雨夜\\n孤光" },
  ],
  { prompt: "雨夜的灯塔，冷色调", weights: [0.5, -1.25e3, true, null] },
];

/** A small deterministic generator, so that a failure names its seed. */
function rng(seed: number) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 0x100000000;
  };
}

const STRAY = ["[", "{", "]", "}", '"', "\\", ",", ":", "\u0001", "“", "1e999", "\\u12"];
const PROSE = ["好的：", "按 [5, 10) 秒", '以 "{" 开头', "```json\n", "\n```", "如下 ", "】"];

function mutate(base: string, r: () => number): string {
  const at = () => Math.floor(r() * (base.length + 1));
  const pick = <T>(list: T[]) => list[Math.floor(r() * list.length)];
  let t = base;
  const rounds = 1 + Math.floor(r() * 3);
  for (let k = 0; k < rounds; k++) {
    const p = Math.floor(r() * (t.length + 1));
    switch (Math.floor(r() * 9)) {
      case 0:
        t = t.slice(0, at());
        break;
      case 1:
        t = t.slice(0, p) + pick(STRAY) + t.slice(p);
        break;
      case 2: {
        const depth = 1 + Math.floor(r() * (r() < 0.1 ? 700 : 20));
        const open = pick(["[", '{"k":']);
        t = open.repeat(depth) + t + (open === "[" ? "]" : "}").repeat(depth - (r() < 0.3 ? 1 : 0));
        break;
      }
      case 3:
        t = t.replace('"', `"${"长".repeat(Math.floor(r() * (r() < 0.05 ? 20_000 : 40)))}`);
        break;
      case 4:
        t = t.replace(
          "{",
          '{"__proto__": {"polluted": 1}, "constructor": {"prototype": {"x": 1}},',
        );
        break;
      case 5:
        t = t.replace(/\d+/, "1e999");
        break;
      case 6:
        t = pick(PROSE) + t + (r() < 0.5 ? pick(PROSE) : "");
        break;
      case 7:
        t = t.slice(0, p) + t.slice(p + 1 + Math.floor(r() * 8));
        break;
      default:
        t = JSON.stringify(t);
    }
  }
  return t;
}

// The reading the parser must agree with, by brute force: the whole text, then every balanced
// span from an opener outside strings as read from the start, then every other, longest first.
function spanEnd(t: string, from: number): number {
  let depth = 0;
  let inString = false;
  for (let i = from; i < t.length; i++) {
    const c = t[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === "{" || c === "[") depth++;
    else if ((c === "}" || c === "]") && --depth === 0) return i;
  }
  return -1;
}
function read(candidate: string): unknown {
  try {
    let v: unknown = JSON.parse(candidate);
    if (typeof v === "string") v = JSON.parse(v);
    return v !== null && typeof v === "object" ? v : undefined;
  } catch {
    return undefined;
  }
}
function reference(t: string): unknown {
  const whole = read(t);
  if (whole) return whole;
  const outside = new Set<number>();
  let inString = false;
  for (let i = 0; i < t.length; i++) {
    const c = t[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === "{" || c === "[") outside.add(i);
  }
  const tiers: { start: number; end: number }[][] = [[], []];
  for (let i = 0; i < t.length; i++) {
    if (t[i] !== "{" && t[i] !== "[") continue;
    const end = spanEnd(t, i);
    if (end >= 0) tiers[outside.has(i) ? 0 : 1].push({ start: i, end });
  }
  for (const tier of tiers) {
    tier.sort((a, b) => b.end - b.start - (a.end - a.start) || a.start - b.start);
    for (const s of tier) {
      const v = read(t.slice(s.start, s.end + 1));
      if (v) return v;
    }
  }
  return undefined;
}

const maxDepth = (t: string) => {
  let d = 0;
  let m = 0;
  for (const c of t) {
    if (c === "{" || c === "[") m = Math.max(m, ++d);
    else if (c === "}" || c === "]") d--;
  }
  return m;
};

describe("parseAiJson on generated replies", () => {
  afterEach(() => vi.restoreAllMocks());

  it("100,000 mutated replies: a value the exhaustive reading agrees with, or its own message", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const bases = FIXTURES.map((f) => JSON.stringify(f));
    const r = rng(59);
    let read = 0;
    let refused = 0;
    // Plain checks in the loop (an expect per reply would cost more than the parsing); the first
    // few faults are reported with their replies.
    const faults: string[] = [];
    const fault = (what: string, reply: string) => {
      if (faults.length < 5) faults.push(`${what}: ${JSON.stringify(reply.slice(0, 400))}`);
    };
    const texts = [AI_JSON_TEXTS.invalid, AI_JSON_TEXTS.incomplete];
    for (let n = 0; n < 100_000; n++) {
      const reply = mutate(bases[n % bases.length], r);
      let value: unknown;
      let message = "";
      try {
        value = parseAiJson(reply);
      } catch (error) {
        message = error instanceof Error ? error.message : String(error);
      }
      if (message) {
        if (!texts.includes(message)) fault(`threw "${message}"`, reply);
        refused++;
      } else {
        if (value === null || typeof value !== "object") fault("gave no object", reply);
        read++;
      }
      if (aiJsonWork() > 8 * reply.length + 8) fault(`worked ${aiJsonWork()}`, reply);
      // The brute-force reading is quadratic: it checks every twentieth reply of moderate depth.
      if (n % 20 === 0 && maxDepth(reply) < 500) {
        const expected = reference(stripFences(reply));
        if (!message && !isDeepStrictEqual(value, expected)) fault("read differently", reply);
        if (message === AI_JSON_TEXTS.invalid && expected !== undefined)
          fault("refused a readable reply", reply);
      }
    }
    expect(faults).toEqual([]);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    // Both outcomes are well represented, or the generator has gone lopsided.
    expect(read).toBeGreaterThan(10_000);
    expect(refused).toBeGreaterThan(10_000);
  }, 120_000);
});
