// The one three-way merge of every project file (the project file's studio and canvas list, each
// canvas file, the director's scene): what was last written or read (the base), what this side
// holds (ours) and what the file holds now (theirs), record by record by id, with one set of
// rules:
// - a change on one side only is taken; a removal on one side with no edit on the other is
//   carried;
// - a record both sides changed differently keeps ours and is named, for the caller to keep the
//   other side's file beside and tell the user;
// - an edit beats a removal: the edited record stays, and is named;
// - a record that lives in another (a shot in its episode, a node in its group) keeps it: the
//   one it lives in comes back, named;
// - records both sides appended get distinct numbers (ours keep theirs).
// Values are compared by their JSON text: both sides write them with one writer.

export type Stored = Record<string, unknown>;

const textOf = (v: unknown) => (v === undefined ? undefined : JSON.stringify(v));

/** Why a record is named to the user. */
export type Why = "both" | "removed" | "parent";

export interface Conflict<T = unknown> {
  ours: T | undefined;
  theirs: T | undefined;
  why: Why;
}

export interface MergedList<T> {
  value: T[];
  /** The records named: changed on both sides, kept for an edit against a removal. */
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

function byId(list: readonly unknown[]): Map<string, unknown> | null {
  const out = new Map<string, unknown>();
  for (const item of list) {
    const id = idOf(item);
    if (id === null || out.has(id)) return null;
    out.set(id, item);
  }
  return out;
}

/** How the records of a list are numbered: one number per record, within a field's value. */
export interface Numbering<T> {
  key: string;
  /** Numbers count within the records sharing this field's value (shots within an episode). */
  within?: string;
  /** The record with a new number (a default title that said the old number says the new). */
  renumber?: (record: T, n: number) => T;
}

interface Placed<T> {
  value: T[];
  conflicts: Conflict<T>[];
  took: boolean;
  /** The ids of records new to the base on their side only, as placed in `value`. */
  theirsAdded: Set<string>;
}

function mergeById<T>(
  b: Map<string, unknown>,
  o: Map<string, unknown>,
  t: Map<string, unknown>,
  ours: readonly T[],
  theirs: readonly T[],
): Placed<T> {
  const conflicts: Conflict<T>[] = [];
  let took = false;
  const out: T[] = [];
  const one = (id: string, mine: T | undefined, there: T | undefined) => {
    const base = b.get(id) as T | undefined;
    const [bt, ot, tt] = [textOf(base), textOf(mine), textOf(there)];
    if (ot === tt || tt === bt) return mine;
    if (ot === bt) {
      took = true;
      return there;
    }
    // Both changed it. An edit beats a removal, and is named; two edits keep ours, named.
    if (mine === undefined || there === undefined) {
      if (mine === undefined) took = true;
      conflicts.push({ ours: mine, theirs: there, why: "removed" });
      return mine ?? there;
    }
    conflicts.push({ ours: mine, theirs: there, why: "both" });
    return mine;
  };
  for (const item of ours) {
    const id = idOf(item)!;
    const got = one(id, item, t.get(id) as T | undefined);
    if (got !== undefined) out.push(got);
  }
  const theirsAdded = new Set<string>();
  let previous: string | null = null;
  theirs.forEach((item, i) => {
    const id = idOf(item)!;
    if (!o.has(id)) {
      const got = one(id, undefined, item);
      if (got !== undefined) {
        if (!b.has(id)) theirsAdded.add(id);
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
        out.splice(at, 0, got);
      }
    }
    if (out.some((x) => idOf(x) === id)) previous = id;
  });
  return { value: out, conflicts, took, theirsAdded };
}

/**
 * Gives the records that share a number with another of their group a number of their own after
 * the group's highest; `movable` says which may move (never ours when theirs can).
 */
function distinctNumbers<T>(list: T[], rule: Numbering<T>, movable: (id: string) => boolean): T[] {
  const field = (r: T) => (r as Stored)[rule.key];
  const group = (r: T) => (rule.within ? String((r as Stored)[rule.within]) : "");
  const highest = new Map<string, number>();
  for (const r of list) {
    const n = field(r);
    if (typeof n === "number") highest.set(group(r), Math.max(highest.get(group(r)) ?? n, n));
  }
  const kept = new Map<string, Set<number>>();
  const taken = (r: T) => {
    let s = kept.get(group(r));
    if (!s) kept.set(group(r), (s = new Set()));
    return s;
  };
  // Records that stay where they are take their numbers first.
  for (const r of list) {
    const n = field(r);
    if (typeof n === "number" && !movable(idOf(r)!)) taken(r).add(n);
  }
  let moved = false;
  const out = list.map((r) => {
    const n = field(r);
    if (typeof n !== "number" || !movable(idOf(r)!)) return r;
    if (!taken(r).has(n)) {
      taken(r).add(n);
      return r;
    }
    const next = (highest.get(group(r)) ?? n) + 1;
    highest.set(group(r), next);
    taken(r).add(next);
    moved = true;
    return rule.renumber ? rule.renumber(r, next) : ({ ...r, [rule.key]: next } as T);
  });
  return moved ? out : list;
}

/**
 * A list of records merged by their `id`, by the rules above. Our order is kept; a record only
 * theirs has goes after the one before it in their list. A list whose records lack ids (or repeat
 * one) is merged as one value.
 */
export function mergeList<T>(
  base: readonly T[] | undefined | null,
  ours: readonly T[],
  theirs: readonly T[],
  numbering?: Numbering<T>,
): MergedList<T> {
  const b = byId(base ?? []);
  const o = byId(ours);
  const t = byId(theirs);
  if (!b || !o || !t) {
    const one = mergeValue(base ?? undefined, ours, theirs);
    return {
      value: [...(one.value ?? [])],
      conflicts: one.conflict ? [{ ours: undefined, theirs: undefined, why: "both" }] : [],
      took: one.took,
    };
  }
  const got = mergeById(b, o, t, ours, theirs);
  if (!numbering) return got;
  // Both appended: theirs move on past ours.
  const value = distinctNumbers(got.value, numbering, (id) => got.theirsAdded.has(id));
  return { value, conflicts: got.conflicts, took: got.took || value !== got.value };
}

/** One list of a file's records, how it is numbered and which records its records live in. */
export interface ListRule {
  key: string;
  numbering?: Numbering<Stored>;
  /** Fields naming the record this one lives in, and the list that holds it. */
  livesIn?: { field: string; list: string }[];
}

export type Lists = Record<string, readonly Stored[]>;

export interface NamedRecord extends Conflict<Stored> {
  /** The list the record is in, as the rules name it. */
  list: string;
}

export interface MergedRecords {
  lists: Record<string, Stored[]>;
  named: NamedRecord[];
  took: boolean;
}

/**
 * The lists of one file merged by the rules, the lists holding the records others live in
 * coming first in `rules`. A record kept whose home the merge removed brings it back (from our
 * version, else theirs, else the base), and the home is named.
 */
export function mergeRecords(
  base: Partial<Lists> | null,
  ours: Lists,
  theirs: Lists,
  rules: readonly ListRule[],
): MergedRecords {
  const lists: Record<string, Stored[]> = {};
  const named: NamedRecord[] = [];
  let took = false;
  for (const rule of rules) {
    const got = mergeList(
      base ? (base[rule.key] ?? []) : undefined,
      ours[rule.key] ?? [],
      theirs[rule.key] ?? [],
      rule.numbering,
    );
    lists[rule.key] = got.value;
    for (const c of got.conflicts) named.push({ ...c, list: rule.key });
    if (got.took) took = true;
  }
  const find = (list: string, id: string) =>
    [ours, theirs, base ?? {}].map((side) => side[list]?.find((r) => r.id === id));
  for (let changed = true; changed;) {
    changed = false;
    for (const rule of rules) {
      for (const record of lists[rule.key]) {
        for (const home of rule.livesIn ?? []) {
          const id = record[home.field];
          const held = lists[home.list];
          if (typeof id !== "string" || !held || held.some((r) => r.id === id)) continue;
          const [mine, there, was] = find(home.list, id);
          const back = mine ?? there ?? was;
          if (!back) continue;
          held.push(back);
          named.push({ ours: mine, theirs: there, why: "parent", list: home.list });
          if (!mine) took = true;
          changed = true;
        }
      }
    }
  }
  // A home brought back may share its number with the list's others: it moves on, not they.
  for (const rule of rules) {
    if (!rule.numbering) continue;
    const back = new Set(
      named
        .filter((n) => n.why === "parent" && n.list === rule.key)
        .map((n) => idOf(n.ours ?? n.theirs)),
    );
    if (back.size > 0)
      lists[rule.key] = distinctNumbers(lists[rule.key], rule.numbering, (id) => back.has(id));
  }
  return { lists, named, took };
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
