// Reading JSON out of an AI reply: fenced, wrapped in prose, or encoded once more as a JSON text.
// A reply cut off mid-object fails as incomplete instead of yielding an inner fragment, which the
// pages would take for the whole answer.
//
// The spans are found and checked in a few linear passes with a grammar check per open bracket,
// so a reply's reading costs a bounded multiple of its length: the page's main thread reads it,
// and a nested or bracket-heavy reply must not hold the page for seconds.

export const AI_JSON_TEXTS = {
  invalid: "AI 返回的内容不是合法 JSON",
  incomplete: "AI 回复不完整",
  warnInvalid: "[studio] AI 返回无法解析为 JSON：",
  warnIncomplete: "[studio] AI 回复不完整：",
};

export function stripFences(reply: string): string {
  let t = reply.trim();
  if (t.startsWith("```")) t = t.replace(/^```[A-Za-z]*\s*/, "");
  if (t.endsWith("```")) t = t.replace(/\n?```\s*$/, "");
  return t.trim();
}

/**
 * Replies longer than this are searched for JSON inside prose no further: no model answers a
 * studio feature with half a megabyte of text, and scanning a longer one would hold the page.
 * A reply that is JSON as a whole (a stored preview of a long storyboard) is still read, by the
 * browser's own parser, up to `WHOLE_LIMIT`; anything longer is refused as unreadable.
 */
export const READ_LIMIT = 500_000;
const WHOLE_LIMIT = 4_000_000;
/** Characters the scan passes may visit together, as a multiple of the reply's length. */
const SCAN_PASSES = 4;
/** Characters `JSON.parse` may be handed over all span candidates, as a multiple of the length. */
const PARSE_PASSES = 4;

// Lexical states of a scan.
const OUT = 0;
const IN = 1;
const ESC = 2;

// What a bracket's content expects next.
const KEY_OR_END = 0; // after "{"
const KEY = 1; // after "," in an object
const COLON = 2; // after a key
const VALUE = 3; // after ":" or "," in a list
const VALUE_OR_END = 4; // after "["
const NEXT_OR_END = 5; // after a value
const CHILD = 6; // a nested bracket is open

interface Span {
  start: number;
  end: number;
}

const SCALAR = /^(?:-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?|true|false|null)$/;
const isSpace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
const isHex = (c: number) =>
  (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x46) || (c >= 0x61 && c <= 0x66);
const isEscape = (c: number) =>
  c === 0x22 ||
  c === 0x5c ||
  c === 0x2f ||
  c === 0x62 ||
  c === 0x66 ||
  c === 0x6e ||
  c === 0x72 ||
  c === 0x74 ||
  c === 0x75;
const isDelimiter = (c: number) =>
  isSpace(c) ||
  c === 0x2c ||
  c === 0x3a ||
  c === 0x5b ||
  c === 0x5d ||
  c === 0x7b ||
  c === 0x7d ||
  c === 0x22;

/** Brackets nested deeper than this make their span unreadable: no feature's answer is so deep. */
const MAX_DEPTH = 512;

interface Scan {
  spans: Span[];
  /** Brackets of the reading from the text's start still open at its end, reading as JSON so far. */
  openViable: number[];
  /** Openers seen inside strings or after a backslash: their own scans read differently. */
  inner: number[];
  steps: number;
}

/** The open brackets of a pass, one slot per depth, shared by the passes of one reply. */
interface Stack {
  start: Int32Array;
  list: Uint8Array;
  want: Uint8Array;
  /** What the content expects once the string, token or nested bracket now open is read. */
  after: Uint8Array;
  ok: Uint8Array;
}

/**
 * One scan from `from` (outside a string there) to the end, or until it joins the lexical state
 * an earlier pass had at the same place with nothing of its own open, or until the budget ends.
 * Every bracket opened outside a string gets a slot whose content is checked against the JSON
 * grammar as it goes, so the spans that read as JSON are known when they close. False when the
 * budget ran out.
 */
function scanPass(
  t: string,
  from: number,
  seen: Uint8Array,
  st: Stack,
  budget: number,
  out: Scan,
): boolean {
  const { start, list, want, after, ok } = st;
  const n = t.length;
  const stop = Math.min(n, from + budget);
  let sp = 0; // open brackets; the top is sp - 1
  let state = OUT;
  let hexLeft = 0;
  let token = -1;
  let i = from;
  for (; i < stop; i++) {
    const bit = 1 << state;
    if (seen[i] & bit && sp === 0 && i > from) break;
    seen[i] |= bit;
    const c = t.charCodeAt(i);
    const top = sp - 1;
    if (state === IN) {
      if (hexLeft > 0) {
        hexLeft--;
        if (!isHex(c) && top >= 0) ok[top] = 0;
        if (c !== 0x22) continue;
      }
      if (c === 0x22) {
        state = OUT;
        if (top >= 0 && ok[top]) want[top] = after[top];
      } else if (c === 0x5c) state = ESC;
      else if (c < 0x20) {
        if (top >= 0) ok[top] = 0;
      } else if (c === 0x7b || c === 0x5b) out.inner.push(i);
      continue;
    }
    if (state === ESC) {
      state = IN;
      if (!isEscape(c)) {
        if (top >= 0) ok[top] = 0;
      } else if (c === 0x75) hexLeft = 4;
      if (c === 0x7b || c === 0x5b) out.inner.push(i);
      continue;
    }
    // Outside strings.
    if (token >= 0) {
      if (!isDelimiter(c)) continue;
      if (top >= 0 && ok[top]) {
        if (SCALAR.test(t.slice(token, i))) want[top] = after[top];
        else ok[top] = 0;
      }
      token = -1;
    }
    if (c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09) continue;
    if (c === 0x7b || c === 0x5b) {
      if (top >= 0 && ok[top]) {
        if (want[top] === VALUE || want[top] === VALUE_OR_END) {
          after[top] = NEXT_OR_END;
          want[top] = CHILD;
        } else ok[top] = 0;
      }
      const isList = c === 0x5b;
      start[sp] = i;
      list[sp] = isList ? 1 : 0;
      want[sp] = isList ? VALUE_OR_END : KEY_OR_END;
      ok[sp] = sp < MAX_DEPTH ? 1 : 0;
      sp++;
      continue;
    }
    if (c === 0x7d || c === 0x5d) {
      if (top < 0) continue;
      sp--;
      const fits =
        ok[top] === 1 &&
        (list[top] === 1) === (c === 0x5d) &&
        (want[top] === NEXT_OR_END || want[top] === (list[top] ? VALUE_OR_END : KEY_OR_END));
      if (fits) out.spans.push({ start: start[top], end: i });
      const parent = top - 1;
      if (parent >= 0 && ok[parent]) {
        if (fits && want[parent] === CHILD) want[parent] = after[parent];
        else ok[parent] = 0;
      }
      continue;
    }
    if (top < 0) {
      // prose; only a quote changes how what follows reads
      if (c === 0x22) state = IN;
      continue;
    }
    const w = want[top];
    if (c === 0x22) {
      state = IN;
      hexLeft = 0;
      if (ok[top]) {
        if (w === KEY_OR_END || w === KEY) after[top] = COLON;
        else if (w === VALUE || w === VALUE_OR_END) after[top] = NEXT_OR_END;
        else ok[top] = 0;
      }
    } else if (c === 0x3a) {
      if (ok[top] && w === COLON) want[top] = VALUE;
      else ok[top] = 0;
    } else if (c === 0x2c) {
      if (ok[top] && w === NEXT_OR_END) want[top] = list[top] ? VALUE : KEY;
      else ok[top] = 0;
    } else {
      if (ok[top]) {
        if (w === VALUE || w === VALUE_OR_END) after[top] = NEXT_OR_END;
        else ok[top] = 0;
      }
      token = i;
    }
  }
  out.steps += i - from;
  if (i < n && i === stop) return false;
  if (i >= n && from === 0) {
    const top = sp - 1;
    if (token >= 0 && top >= 0 && ok[top] && !SCALAR.test(t.slice(token))) ok[top] = 0;
    for (let d = 0; d < sp; d++) if (ok[d]) out.openViable.push(start[d]);
  }
  return true;
}

const byLength = (a: Span, b: Span) => b.end - b.start - (a.end - a.start) || a.start - b.start;

let kept: { seen: Uint8Array; st: Stack } | null = null;
/** The scan's arrays, kept from one reply to the next and grown when a longer one comes. */
function buffers(length: number): { seen: Uint8Array; st: Stack } {
  if (!kept || kept.seen.length < length + 1) {
    const size = Math.max(length + 1, 4096);
    kept = {
      seen: new Uint8Array(size),
      st: {
        start: new Int32Array(size),
        list: new Uint8Array(size),
        want: new Uint8Array(size),
        after: new Uint8Array(size),
        ok: new Uint8Array(size),
      },
    };
  } else kept.seen.fill(0, 0, length + 1);
  return kept;
}

/**
 * The reading of the text from its start: the spans that read as JSON, and the brackets still
 * open at the end. `more` reads the openers that this reading saw inside strings, each pass
 * from the first one no pass has read outside a string yet, within the scan budget.
 */
function scanSpans(t: string): { scan: Scan; more: () => Span[] } {
  const scan: Scan = { spans: [], openViable: [], inner: [], steps: 0 };
  if (t.search(/[{[]/) < 0) return { scan, more: () => [] };
  const { seen, st } = buffers(t.length);
  let budget = SCAN_PASSES * t.length;
  scanPass(t, 0, seen, st, budget, scan);
  budget -= scan.steps;
  const more = () => {
    const found: Span[] = [];
    const pass: Scan = { spans: found, openViable: [], inner: scan.inner, steps: 0 };
    let next = 0;
    while (budget > 0) {
      let at = -1;
      while (next < pass.inner.length) {
        const p = pass.inner[next++];
        if (!(seen[p] & (1 << OUT))) {
          at = p;
          break;
        }
      }
      if (at < 0) break;
      const before = pass.steps;
      const whole = scanPass(t, at, seen, st, budget, pass);
      budget -= pass.steps - before;
      if (!whole) break;
    }
    scan.steps += pass.steps;
    return found;
  };
  return { scan, more };
}

let lastSteps = 0;
/** The characters the last `parseAiJson` scanned and handed to `JSON.parse`; for tests. */
export const aiJsonWork = () => lastSteps;

function readValue(candidate: string): object | undefined {
  if (!candidate) return undefined;
  // Only these can be an object, a list or a text holding one; a failed JSON.parse is costly.
  const head = candidate.charCodeAt(0);
  const tail = candidate.charCodeAt(candidate.length - 1);
  if (!(
    (head === 0x7b && tail === 0x7d) ||
    (head === 0x5b && tail === 0x5d) ||
    (head === 0x22 && tail === 0x22)
  ))
    return undefined;
  try {
    let v: unknown = JSON.parse(candidate);
    if (typeof v === "string") v = JSON.parse(v);
    return v !== null && typeof v === "object" ? v : undefined;
  } catch {
    return undefined;
  }
}

function fail(warn: string, message: string, reply: string): never {
  console.warn(warn, reply.slice(0, 300));
  throw new Error(message);
}

/**
 * The first object or list that can be read out of the reply, longest first; with `expects`,
 * the first that the feature can use, so that an example or a quoted fragment in the prose does
 * not stand in for the answer.
 */
export function parseAiJson(
  reply: unknown,
  expects?: (value: unknown) => boolean,
): // eslint-disable-next-line @typescript-eslint/no-explicit-any -- an AI reply is whatever JSON the model wrote; each feature reads its own fields
any {
  const raw = typeof reply === "string" ? reply : String(reply ?? "");
  const t = stripFences(raw);
  lastSteps = 0;
  if (t.length > WHOLE_LIMIT) return fail(AI_JSON_TEXTS.warnInvalid, AI_JSON_TEXTS.invalid, raw);
  const whole = readValue(t);
  if (whole && (!expects || expects(whole))) return whole;
  if (t.length > READ_LIMIT) {
    if (whole) return whole;
    return fail(AI_JSON_TEXTS.warnInvalid, AI_JSON_TEXTS.invalid, raw);
  }
  const { scan, more } = scanSpans(t);
  let budget = PARSE_PASSES * t.length;
  let found: object | undefined;
  let foundAt = -1;
  let foundLength = 0;
  let fits = false;
  const pick = (spans: Span[]) => {
    for (const s of spans.sort(byLength)) {
      const length = s.end - s.start + 1;
      if (length > budget) return;
      budget -= length;
      const v = readValue(t.slice(s.start, s.end + 1));
      if (!v) continue;
      fits = !expects || expects(v);
      if (fits || !found) {
        found = v;
        foundAt = s.start;
        foundLength = length;
      }
      if (fits) return;
    }
  };
  pick(scan.spans);
  // Openers inside quoted prose read differently from the text's start: their passes run only
  // when the reading from the start gave nothing the feature can use.
  if (!fits) pick(more());
  lastSteps = scan.steps + PARSE_PASSES * t.length - budget;
  if (whole && !fits) return whole;
  // A value inside a bracket that stays open to the end, with JSON so far, is a fragment of a
  // reply that was cut off; so is one before a longer such bracket, which is the answer cut off
  // after a small example of its format.
  if (
    scan.openViable.some(
      (start) => foundAt < 0 || start < foundAt || t.length - start > foundLength,
    )
  )
    fail(AI_JSON_TEXTS.warnIncomplete, AI_JSON_TEXTS.incomplete, raw);
  if (found) return found;
  return fail(AI_JSON_TEXTS.warnInvalid, AI_JSON_TEXTS.invalid, raw);
}

/**
 * The parsed reply of a feature that expects an object with the given top-level member (or, where
 * the feature allows it, a bare list); null when the reply does not hold one.
 */
export function aiMember(value: unknown, member: string, allowList = false): unknown {
  if (Array.isArray(value)) return allowList ? value : null;
  if (!value || typeof value !== "object") return null;
  return Object.prototype.hasOwnProperty.call(value, member)
    ? (value as Record<string, unknown>)[member]
    : null;
}

/** The `expects` test of a feature whose answer is an object with that member (or a bare list). */
export const withMember =
  (member: string, allowList = false) =>
  (value: unknown) =>
    aiMember(value, member, allowList) != null;
