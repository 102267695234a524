// The small repairs every part of the studio record is read through: each takes any stored
// value and gives back one of the type it names, never throwing.
import { nanoid } from "nanoid";
import type { Dict } from "./studioTypes";

export const isRecord = (v: unknown): v is Dict =>
  !!v && typeof v === "object" && !Array.isArray(v);
export const text = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : fallback);
export const flag = (v: unknown): boolean => v === true;
export const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
export const nonEmpty = (v: unknown): string | null =>
  typeof v === "string" && v !== "" ? v : null;

/** A non-empty text stays, a finite number becomes its decimal text, anything else null. */
export function idValue(v: unknown): string | null {
  if (typeof v === "string") return v === "" ? null : v;
  if (finite(v)) return String(v);
  return null;
}

export const texts = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
export const nonEmptyTexts = (v: unknown): string[] => texts(v).filter((x) => x !== "");
export const records = (v: unknown): Dict[] => (Array.isArray(v) ? v.filter(isRecord) : []);
export const point = (v: unknown) =>
  isRecord(v) && finite(v.x) && finite(v.y) ? { x: v.x, y: v.y } : null;
export const oneOf = <T extends string>(v: unknown, allowed: readonly T[], fallback: T): T =>
  allowed.includes(v as T) ? (v as T) : fallback;

// A stored "__proto__" key must stay a plain key: assignment would change the map's prototype.
export function setOwn<T>(out: Record<string, T>, key: string, value: T) {
  Object.defineProperty(out, key, { value, enumerable: true, writable: true, configurable: true });
}

export function textMap(
  v: unknown,
  keep: (value: unknown) => string | null,
): Record<string, string> {
  const out: Record<string, string> = {};
  if (!isRecord(v)) return out;
  for (const [k, value] of Object.entries(v)) {
    const kept = keep(value);
    if (kept !== null) setOwn(out, k, kept);
  }
  return out;
}

const JSON_DEPTH = 64;

/**
 * A free-form stored value (parameters, a shot's state, the canvas mirror) as JSON can hold it:
 * numbers that are not finite (a stored "1e999" reads as Infinity) are dropped, which a write
 * would otherwise turn into null, and so is anything nested deeper than a record has use for.
 * A value with nothing to drop is given back as it is.
 */
function jsonSafe(v: unknown, depth = 0): unknown {
  if (typeof v === "number") return Number.isFinite(v) ? v : undefined;
  if (v === null || typeof v !== "object") return v;
  if (depth >= JSON_DEPTH) return undefined;
  if (Array.isArray(v)) {
    let changed = false;
    const out: unknown[] = [];
    for (const x of v) {
      const kept = jsonSafe(x, depth + 1);
      if (kept !== x) changed = true;
      if (kept !== undefined) out.push(kept);
    }
    return changed ? out : v;
  }
  let changed = false;
  const out: Dict = {};
  for (const [k, x] of Object.entries(v)) {
    const kept = jsonSafe(x, depth + 1);
    if (kept !== x) changed = true;
    if (kept !== undefined) setOwn<unknown>(out, k, kept);
  }
  return changed ? out : v;
}
export const safeRecord = (v: unknown): Dict | null => {
  if (!isRecord(v)) return null;
  const kept = jsonSafe(v);
  return isRecord(kept) ? kept : {};
};

export const newStudioId = () => nanoid(21);

// A generation that was in flight when the page went away has nothing left to end it, so a
// record read from storage settles its runs. The page's own reads of a record it holds in
// memory keep them (`keepRuns`), whose ends are still to come; each repair that reads runs takes
// the flag as an argument, and each mode has its own memo, so one never answers with the
// other's repair.
