// The project file's text, two-space indented as `JSON.stringify(value, null, 2)` writes it,
// byte for byte. A one-field edit of a large studio record would otherwise pay for the indented
// text of every record that did not change: the store replaces a record whenever it changes and
// never edits one in place, so the text of a plain object or array is kept per object (and per
// depth, as the indent is part of it) and reused while the object lives.

type Dict = Record<string, unknown>;

const GAP = "  ";

// Texts up to this length are joined into one flat string, which is cheap to keep and to copy.
// A longer one (a list of a thousand shots) is only chained from its members' texts: joining
// would copy the whole file once for every level above a shot, and a chain of flat members is
// copied once, when the text is handed on.
const CHAIN_FROM = 1 << 16;

// From this depth on (a record in a list of the studio record: a shot, an episode) a value is
// written whole by the built-in writer, which is much faster than walking it here: a record is
// the unit that is replaced on a change, so the texts of its parts would seldom be reused.
const WHOLE_FROM = 3;

// One memo per depth: the same object written at another depth has another indent.
const memos: WeakMap<object, string>[] = [];
const indents: string[] = ["\n"];

function indentAt(depth: number): string {
  for (let d = indents.length; d <= depth; d++) indents[d] = indents[d - 1] + GAP;
  return indents[depth];
}

function isPlain(value: object): boolean {
  if (Array.isArray(value)) return true;
  const proto = Object.getPrototypeOf(value) as unknown;
  return proto === Object.prototype || proto === null;
}

/** The built-in writer's text of a value, moved to `depth`. */
function builtIn(value: object, depth: number): string | undefined {
  const text = JSON.stringify(value, null, 2) as string | undefined;
  // A raw line break occurs in JSON text only between tokens, so only the indent changes.
  return text === undefined || depth === 0 ? text : text.replace(/\n/g, indentAt(depth));
}

/** `open`, the members' texts and `close` as one text: see `CHAIN_FROM`. */
function enclose(open: string, parts: string[], length: number, depth: number, close: string) {
  if (parts.length === 0) return open + close;
  const inner = indentAt(depth + 1);
  if (length < CHAIN_FROM)
    return `${open}${inner}${parts.join(`,${inner}`)}${indentAt(depth)}${close}`;
  const sep = `,${inner}`;
  let text = open + inner + parts[0];
  for (let i = 1; i < parts.length; i++) text = text + sep + parts[i];
  return text + indentAt(depth) + close;
}

type WithToJson = { toJSON?: (key: string) => unknown };

/**
 * The text at `depth` of a value under `key`; undefined where `JSON.stringify` leaves the value
 * out (undefined, functions, symbols). `open` holds the objects being written, as a cycle must
 * throw; `kept`: the texts of objects are kept and reused.
 */
function write(
  raw: unknown,
  key: string,
  depth: number,
  open: Set<object>,
  kept: boolean,
): string | undefined {
  let value = raw;
  if ((typeof value === "object" && value !== null) || typeof value === "bigint") {
    const toJson = (value as WithToJson).toJSON;
    if (typeof toJson === "function") value = toJson.call(value, key);
  }
  if (value === null || typeof value !== "object") return JSON.stringify(value);
  // Boxed values, class instances: written as the built-in writer does.
  if (!isPlain(value)) return builtIn(value, depth);
  let memo = memos[depth];
  if (!memo) memo = memos[depth] = new WeakMap();
  const hit = kept ? memo.get(value) : undefined;
  if (hit !== undefined) return hit;
  if (depth >= WHOLE_FROM) {
    const whole = builtIn(value, depth) as string;
    if (kept) memo.set(value, whole);
    return whole;
  }
  if (open.has(value)) throw new TypeError("Converting circular structure to JSON");
  open.add(value);
  const parts: string[] = [];
  let length = 0;
  let text: string;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) {
      const part = write(value[i] as unknown, String(i), depth + 1, open, kept) ?? "null";
      parts.push(part);
      length += part.length;
    }
    text = enclose("[", parts, length, depth, "]");
  } else {
    for (const key of Object.keys(value)) {
      const member = write((value as Dict)[key], key, depth + 1, open, kept);
      if (member === undefined) continue;
      const part = `${JSON.stringify(key)}: ${member}`;
      parts.push(part);
      length += part.length;
    }
    text = enclose("{", parts, length, depth, "}");
  }
  open.delete(value);
  if (kept) memo.set(value, text);
  return text;
}

/**
 * `JSON.stringify(record, null, 2)` of a file record whose members named in `kept` hold records
 * that are replaced, never changed in place: their texts are kept per object. The record's own
 * level and its other members are written afresh every time.
 */
export function indentedJson(record: Dict, kept: readonly string[]): string {
  const keep = new Set(kept);
  const parts: string[] = [];
  let length = 0;
  for (const key of Object.keys(record)) {
    const member = write(record[key], key, 1, new Set(), keep.has(key));
    if (member === undefined) continue;
    const part = `${JSON.stringify(key)}: ${member}`;
    parts.push(part);
    length += part.length;
  }
  return enclose("{", parts, length, 0, "}");
}
