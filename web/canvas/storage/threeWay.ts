// Three-way merges of stored records: what we last wrote or read (the base), what we hold now
// (ours) and what the file holds now (theirs). A change on one side only is taken; a change on
// both sides to different values is a conflict, where ours stays and the caller keeps theirs in
// a side copy. Values are compared by their JSON text: both sides write them with one writer.

type Stored = Record<string, unknown>;

const textOf = (v: unknown) => (v === undefined ? undefined : JSON.stringify(v));

export interface Conflict<T = unknown> {
  ours: T | undefined;
  theirs: T | undefined;
}

export interface MergedList<T> {
  value: T[];
  /** The records changed on both sides to different values; ours stayed. */
  conflicts: Conflict<T>[];
  /** Whether anything of theirs was taken. */
  took: boolean;
}

/** One value as a whole. A removal on one side against a change on the other keeps the change. */
export function mergeValue<T>(base: T | undefined, ours: T | undefined, theirs: T | undefined) {
  const b = textOf(base);
  const o = textOf(ours);
  const t = textOf(theirs);
  if (t === b || t === o) return { value: ours, conflict: false, took: false };
  if (o === b) return { value: theirs, conflict: false, took: true };
  // Both changed it: a removal never wins over an edit, so nothing of either is dropped.
  if (ours === undefined) return { value: theirs, conflict: false, took: true };
  if (theirs === undefined) return { value: ours, conflict: false, took: false };
  return { value: ours, conflict: true, took: false };
}

const idOf = (v: unknown): string | null =>
  !!v && typeof v === "object" && typeof (v as Stored).id === "string"
    ? ((v as Stored).id as string)
    : null;

function byId(list: unknown[]): Map<string, unknown> | null {
  const out = new Map<string, unknown>();
  for (const item of list) {
    const id = idOf(item);
    if (id === null || out.has(id)) return null;
    out.set(id, item);
  }
  return out;
}

/**
 * A list of records merged by their `id`: each record as `mergeValue` decides. Our order is
 * kept; a record only theirs has goes after the one before it in their list. A list whose
 * records lack ids (or repeat one) is merged as one value.
 */
export function mergeList<T>(base: T[] | undefined, ours: T[], theirs: T[]): MergedList<T> {
  const b = byId(base ?? []);
  const o = byId(ours);
  const t = byId(theirs);
  if (!b || !o || !t) {
    const one = mergeValue(base, ours, theirs);
    return {
      value: one.value ?? [],
      conflicts: one.conflict ? [{ ours: undefined, theirs: undefined }] : [],
      took: one.took,
    };
  }
  const conflicts: Conflict<T>[] = [];
  let took = false;
  const out: T[] = [];
  for (const item of ours) {
    const id = idOf(item)!;
    const got = mergeValue(b.get(id), item, t.get(id));
    if (got.conflict) conflicts.push({ ours: item, theirs: t.get(id) as T });
    if (got.took) took = true;
    if (got.value !== undefined) out.push(got.value as T);
  }
  let previous: string | null = null;
  theirs.forEach((item, i) => {
    const id = idOf(item)!;
    if (!o.has(id)) {
      const got = mergeValue(b.get(id), undefined, item);
      if (got.value !== undefined) {
        took = true;
        let at = out.length;
        if (previous !== null) {
          at = out.findIndex((x) => idOf(x) === previous) + 1;
          // Both added after one record: ours first, then theirs.
          const oursOnly = (x: T) => !b.has(idOf(x)!) && !t.has(idOf(x)!);
          while (at < out.length && oursOnly(out[at])) at++;
        } else {
          // First in their list: before the first of theirs that we have, else at the end.
          const next = theirs.slice(i + 1).find((x) => o.has(idOf(x)!));
          if (next) at = out.findIndex((x) => idOf(x) === idOf(next));
          if (at < 0) at = out.length;
        }
        out.splice(at, 0, got.value as T);
      }
    }
    if (out.some((x) => idOf(x) === id)) previous = id;
  });
  return { value: out, conflicts, took };
}

/** The keys of a record merged one by one; `conflicts` names the keys changed on both sides. */
export function mergeKeys(
  base: Stored | undefined,
  ours: Stored,
  theirs: Stored,
): { value: Stored; conflicts: string[]; took: boolean } {
  const value: Stored = { ...ours };
  const conflicts: string[] = [];
  let took = false;
  const keys = new Set([...Object.keys(ours), ...Object.keys(theirs), ...Object.keys(base ?? {})]);
  for (const key of keys) {
    const got = mergeValue(base?.[key], ours[key], theirs[key]);
    if (got.conflict) conflicts.push(key);
    if (got.took) took = true;
    if (got.value === undefined) delete value[key];
    else value[key] = got.value;
  }
  return { value, conflicts, took };
}
