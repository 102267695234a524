// Reading JSON out of an AI reply: fenced, wrapped in prose, or encoded once more as a JSON text.
// A reply cut off mid-object fails as incomplete instead of yielding an inner fragment, which the
// pages would take for the whole answer.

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

const INNER_SCAN_PASSES = 4;

const OPEN = (c: number) => c === 0x7b || c === 0x5b;
const CLOSE = (c: number) => c === 0x7d || c === 0x5d;

/**
 * Where the scan from an opening bracket returns to depth 0, or -1 when it never does (or not
 * within `limit` characters).
 */
function spanEnd(t: string, from: number, limit = t.length): number {
  let depth = 0;
  let inString = false;
  const stop = Math.min(t.length, from + limit);
  for (let i = from; i < stop; i++) {
    const c = t.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) i++;
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) inString = true;
    else if (OPEN(c)) depth++;
    else if (CLOSE(c) && --depth === 0) return i;
  }
  return -1;
}

interface Span {
  start: number;
  end: number;
}

/**
 * The spans of every opening bracket that lies outside strings as read from the text's start,
 * in one pass: from such a bracket, a scan of its own sees the same strings, so its span ends at
 * the bracket that closes it here. Also the openers inside strings, whose scans differ.
 */
function outerSpans(t: string): { spans: Span[]; inner: number[] } {
  const spans: Span[] = [];
  const inner: number[] = [];
  const stack: number[] = [];
  let inString = false;
  for (let i = 0; i < t.length; i++) {
    const c = t.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) {
        if (OPEN(t.charCodeAt(i + 1))) inner.push(i + 1);
        i++;
      } else if (c === 0x22) inString = false;
      else if (OPEN(c)) inner.push(i);
    } else if (c === 0x22) inString = true;
    else if (OPEN(c)) stack.push(i);
    else if (CLOSE(c) && stack.length > 0) spans.push({ start: stack.pop()!, end: i });
  }
  return { spans, inner };
}

const byLength = (a: Span, b: Span) => b.end - b.start - (a.end - a.start) || a.start - b.start;

function readValue(candidate: string): object | undefined {
  if (!candidate) return undefined;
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

/** The first object or list that can be read out of the reply. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- an AI reply is whatever JSON the model wrote; each feature reads its own fields
export function parseAiJson(reply: unknown): any {
  const raw = typeof reply === "string" ? reply : String(reply ?? "");
  const t = stripFences(raw);
  const whole = readValue(t);
  if (whole) return whole;
  const first = t.search(/[{[]/);
  if (first >= 0 && spanEnd(t, first) < 0)
    fail(AI_JSON_TEXTS.warnIncomplete, AI_JSON_TEXTS.incomplete, raw);
  const { spans, inner } = outerSpans(t);
  spans.sort(byLength);
  for (const s of spans) {
    const v = readValue(t.slice(s.start, s.end + 1));
    if (v) return v;
  }
  // Openers inside quoted prose: their scans differ from the one above, so each runs on its own,
  // within a budget of a few passes over the text so that a reply full of quoted brackets stays
  // near linear.
  const rest: Span[] = [];
  let budget = INNER_SCAN_PASSES * t.length;
  for (const start of inner) {
    if (budget <= 0) break;
    const end = spanEnd(t, start, budget);
    budget -= (end >= 0 ? end : t.length) - start + 1;
    if (end >= 0) rest.push({ start, end });
  }
  rest.sort(byLength);
  for (const s of rest) {
    const v = readValue(t.slice(s.start, s.end + 1));
    if (v) return v;
  }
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
