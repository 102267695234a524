// The one three-way merge of every project file (the project file's studio and canvas list, each
// canvas file, the director's scene): what was last written or read (the base), what this side
// holds (ours) and what the file holds now (theirs), record by record by id, with one set of
// rules:
// - a change on one side only is taken; a removal on one side with no edit on the other is
//   carried;
// - a record both sides changed is merged field by field by the same rules: a field one side
//   changed is taken; a field both changed to different values keeps ours, and the record is
//   named, for the caller to keep the other side's file beside and tell the user;
// - an edit beats a removal: the edited record stays, and is named;
// - a record that lives in another (a shot in its episode, a node in its group) keeps it: the
//   one it lives in comes back, named;
// - numbers stay distinct within their scope, whichever side moved them: a repeated number is
//   given to the record whose number is ours, and the other moves on past the highest.
// Values are compared as the JSON they write (`sameJson`): both sides write them with one writer. Every step
// goes through maps by id, so a merge costs in proportion to the records, not their square.

export type Stored = Record<string, unknown>;

/**
 * Whether two values write the same JSON: keys whose value is undefined count as absent, and the
 * order of a record's keys does not matter. Walked without building texts, and stopping at the
 * first difference, so that a merge of thousands of unchanged records costs little.
 */
function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a === "number" && typeof b === "number")
    return a === b || (!Number.isFinite(a) && !Number.isFinite(b));
  if (!a || !b || typeof a !== "object" || typeof b !== "object") {
    // A value JSON writes as null: a number that is not finite, null itself.
    const nullish = (v: unknown) => v === null || (typeof v === "number" && !Number.isFinite(v));
    return nullish(a) && nullish(b);
  }
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const other = b as unknown[];
    if (a.length !== other.length) return false;
    for (let i = 0; i < a.length; i++) {
      // An undefined item is written as null.
      const [x, y] = [a[i] === undefined ? null : a[i], other[i] === undefined ? null : other[i]];
      if (!sameJson(x, y)) return false;
    }
    return true;
  }
  const ra = a as Stored;
  const rb = b as Stored;
  let count = 0;
  for (const key in ra) {
    if (!Object.prototype.hasOwnProperty.call(ra, key) || ra[key] === undefined) continue;
    count++;
    if (!sameJson(ra[key], rb[key])) return false;
  }
  for (const key in rb)
    if (Object.prototype.hasOwnProperty.call(rb, key) && rb[key] !== undefined) count--;
  return count === 0;
}

/** Why a record is named to the user: changed on both sides, an edit against a removal, the home
 * of a record kept, or a number the user had that the merge had to change. */
type Why = "both" | "removed" | "parent" | "number";

interface Conflict<T = unknown> {
  ours: T | undefined;
  theirs: T | undefined;
  why: Why;
  /** The fields both sides changed to different values (a record changed on both sides). */
  fields?: string[];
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
  if (sameJson(theirs, ours) || sameJson(theirs, base))
    return { value: ours, conflict: false, took: false };
  if (sameJson(ours, base)) return { value: theirs, conflict: false, took: true };
  // Both changed it: a removal never wins over an edit, so nothing of either is dropped.
  if (ours === undefined) return { value: theirs, conflict: false, took: true };
  if (theirs === undefined) return { value: ours, conflict: false, took: false };
  return { value: ours, conflict: true, took: false };
}

const isRecord = (v: unknown): v is Stored => !!v && typeof v === "object" && !Array.isArray(v);

const idOf = (v: unknown): string | null => (isRecord(v) && typeof v.id === "string" ? v.id : null);

const BASE = 0;
const OURS = 1;
const THEIRS = 2;

/**
 * The three sides of a list by id, each id given one slot: where the record stands in each
 * side's list (`at[slot * 3 + side]`, -1 when that side lacks it) and, for each side's place, the
 * slot of its record. The merge then walks slots and typed arrays instead of looking ids up in a
 * map per side and per step, which at tens of thousands of records is where its time went.
 */
interface Sides {
  lists: readonly [readonly unknown[], readonly unknown[], readonly unknown[]];
  slots: Map<string, number>;
  ids: string[];
  at: Int32Array;
  slotOf: readonly [Int32Array, Int32Array, Int32Array];
}

/** The sides indexed, or null when a list has a record without an id or repeats one. */
function indexSides(
  base: readonly unknown[],
  ours: readonly unknown[],
  theirs: readonly unknown[],
): Sides | null {
  const lists = [base, ours, theirs] as const;
  // Room for as many ids as the longest side has, grown when the sides differ by more.
  let at = new Int32Array(3 * (Math.max(base.length, ours.length, theirs.length) + 8)).fill(-1);
  const slotOf = [
    new Int32Array(base.length),
    new Int32Array(ours.length),
    new Int32Array(theirs.length),
  ] as const;
  const slots = new Map<string, number>();
  const ids: string[] = [];
  for (let side = BASE; side <= THEIRS; side++) {
    const list = lists[side];
    const mine = slotOf[side];
    for (let i = 0; i < list.length; i++) {
      const item = list[i];
      // Sides mostly keep their order and their records: a record at the place it has in a side
      // indexed before is found there, by the object itself or by its id, without hashing.
      let slot: number | undefined;
      for (let before = BASE; before < side && slot === undefined; before++)
        if (i < lists[before].length && lists[before][i] === item) slot = slotOf[before][i];
      if (slot === undefined) {
        const id = idOf(item);
        if (id === null) return null;
        for (let before = BASE; before < side && slot === undefined; before++)
          if (i < lists[before].length && ids[slotOf[before][i]] === id) slot = slotOf[before][i];
        // The first side has nothing to find: an id it repeats shows as a map that did not grow.
        if (slot === undefined && side !== BASE) slot = slots.get(id);
        if (slot === undefined) {
          slot = ids.length;
          ids.push(id);
          const had = slots.size;
          slots.set(id, slot);
          if (slots.size === had) return null;
          if (slot * 3 + 3 > at.length) {
            const more = new Int32Array(at.length * 2).fill(-1);
            more.set(at);
            at = more;
          }
        }
      }
      if (at[slot * 3 + side] !== -1) return null;
      at[slot * 3 + side] = i;
      mine[i] = slot;
    }
  }
  return { lists, slots, ids, at, slotOf };
}

/** The record of one side with this slot, if that side has it. */
function sideRecord(s: Sides, side: number, slot: number): unknown {
  const i = s.at[slot * 3 + side];
  return i < 0 ? undefined : s.lists[side][i];
}

/** The record of one side with this id, if that side has it. */
function sideRecordOf(s: Sides, side: number, id: string): unknown {
  const slot = s.slots.get(id);
  return slot === undefined ? undefined : sideRecord(s, side, slot);
}

/**
 * One record of a list, by the list's rules: taken whole when one side changed it, merged field
 * by field when both did. `fields` names the fields both changed to different values (ours
 * stay); `removed` an edit kept against a removal on the other side.
 */
function mergeRecord<T>(
  base: T | undefined,
  ours: T | undefined,
  theirs: T | undefined,
): { value: T | undefined; took: boolean; fields: string[]; removed: boolean } {
  if (sameJson(ours, theirs) || sameJson(theirs, base))
    return { value: ours, took: false, fields: [], removed: false };
  if (sameJson(ours, base)) return { value: theirs, took: true, fields: [], removed: false };
  // Both changed it. An edit beats a removal, and is named.
  if (ours === undefined || theirs === undefined)
    return { value: ours ?? theirs, took: ours === undefined, fields: [], removed: true };
  // Both added it (no base) or it is no record of fields: one value, ours kept.
  if (!isRecord(base) || !isRecord(ours) || !isRecord(theirs))
    return { value: ours, took: false, fields: ["*"], removed: false };
  const got = mergeFields(base, ours, theirs);
  return {
    value: got.took ? (got.value as T) : ours,
    took: got.took,
    fields: got.conflicts,
    removed: false,
  };
}

/**
 * A field both sides changed, one level down by the same rules: a record's fields one by one
 * (a node's transform moved here and rotated there), a list of records by id (a camera path's
 * keyframes), anything else as one value. `conflict`: some part of it both changed differently.
 */
function mergeNested(
  base: unknown,
  ours: unknown,
  theirs: unknown,
): { value: unknown; conflict: boolean; took: boolean } {
  if (isRecord(base) && isRecord(ours) && isRecord(theirs)) {
    const got = mergeFields(base, ours, theirs);
    return {
      value: got.took ? got.value : ours,
      conflict: got.conflicts.length > 0,
      took: got.took,
    };
  }
  if (Array.isArray(base) && Array.isArray(ours) && Array.isArray(theirs)) {
    const sides = indexSides(base, ours, theirs);
    if (sides && base.length + ours.length + theirs.length > 0) {
      const got = mergeById(sides, ours, theirs);
      return {
        value: got.took ? got.value : ours,
        conflict: got.conflicts.length > 0,
        took: got.took,
      };
    }
  }
  const got = mergeValue(base, ours, theirs);
  return { value: got.value, conflict: got.conflict, took: got.took };
}

/**
 * The fields of a record both sides changed, each merged; `conflicts` names those both changed
 * differently. `nested`: such a field is merged one level down (a record's records), else it
 * keeps ours as a whole.
 */
function mergeFields(
  base: Stored,
  ours: Stored,
  theirs: Stored,
  nested = true,
): { value: Stored; conflicts: string[]; took: boolean } {
  const value: Stored = { ...ours };
  const conflicts: string[] = [];
  let took = false;
  const keys = new Set([...Object.keys(ours), ...Object.keys(theirs), ...Object.keys(base)]);
  for (const key of keys) {
    const [b, o, t] = [base[key], ours[key], theirs[key]];
    if (sameJson(o, t) || sameJson(t, b)) continue;
    if (sameJson(o, b)) {
      took = true;
      if (t === undefined) delete value[key];
      else value[key] = t;
      continue;
    }
    // Both changed this field: a removal never wins over an edit.
    if (o === undefined || t === undefined) {
      if (o === undefined) {
        took = true;
        value[key] = t;
      }
      continue;
    }
    const got = nested ? mergeNested(b, o, t) : { value: o, conflict: true, took: false };
    if (got.conflict) conflicts.push(key);
    if (got.took) {
      took = true;
      value[key] = got.value;
    }
  }
  return { value, conflicts, took };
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
}

function mergeById<T>(s: Sides, ours: readonly T[], theirs: readonly T[]): Placed<T> {
  const { at, slotOf } = s;
  const conflicts: Conflict<T>[] = [];
  let took = false;
  const one = (slot: number, mine: T | undefined, there: T | undefined) => {
    // Most records are the same on both sides: nothing to build for them.
    if (mine !== undefined && there !== undefined && sameJson(mine, there)) return mine;
    const got = mergeRecord(sideRecord(s, BASE, slot) as T | undefined, mine, there);
    if (got.took) took = true;
    if (got.removed) conflicts.push({ ours: mine, theirs: there, why: "removed" });
    else if (got.fields.length > 0)
      conflicts.push({ ours: mine, theirs: there, why: "both", fields: got.fields });
    return got.value;
  };
  const inOurs = (slot: number) => at[slot * 3 + OURS] >= 0;
  // Ours in our order, as merged; `dropped` the records of ours the merge removed.
  const keptSlots: number[] = [];
  const keptValues: T[] = [];
  const dropped = new Uint8Array(s.ids.length);
  for (let i = 0; i < ours.length; i++) {
    const slot = slotOf[OURS][i];
    const got = one(slot, ours[i], sideRecord(s, THEIRS, slot) as T | undefined);
    if (got === undefined) {
      dropped[slot] = 1;
      continue;
    }
    keptSlots.push(slot);
    keptValues.push(got);
  }
  // Where each record only theirs has goes: after the one before it in their list (past the
  // records only we added there: both added after one record, ours first, then theirs), else
  // before the first of theirs that is kept, else at the end.
  const placed = new Uint8Array(s.ids.length);
  let placedCount = 0;
  const present = (slot: number) => (inOurs(slot) && !dropped[slot]) || placed[slot] === 1;
  const after = new Map<number, [number, T][]>();
  const before = new Map<number, [number, T][]>();
  const atEnd: [number, T][] = [];
  const push = (map: Map<number, [number, T][]>, key: number, entry: [number, T]) => {
    const list = map.get(key);
    if (list) list.push(entry);
    else map.set(key, [entry]);
  };
  let previous: number | null = null;
  let nextAt: number | null | undefined;
  for (let i = 0; i < theirs.length; i++) {
    const slot = slotOf[THEIRS][i];
    if (!inOurs(slot)) {
      const got = one(slot, undefined, theirs[i]);
      if (got !== undefined) {
        // The first of theirs after this one that we kept: found once for the records before
        // it, as it stays the same for them.
        if (previous === null && (nextAt === undefined || (nextAt !== null && nextAt <= i))) {
          nextAt = null;
          for (let j = i + 1; j < theirs.length && nextAt === null; j++) {
            const later = slotOf[THEIRS][j];
            if (inOurs(later) && !dropped[later]) nextAt = j;
          }
        }
        const next = previous === null && nextAt != null ? slotOf[THEIRS][nextAt] : null;
        if (previous !== null) push(after, previous, [slot, got]);
        else if (next !== null) push(before, next, [slot, got]);
        else atEnd.push([slot, got]);
        placed[slot] = 1;
        placedCount++;
      }
    }
    if (present(slot)) previous = slot;
  }
  if (placedCount === 0) return { value: keptValues, conflicts, took };
  const out: T[] = [];
  const emit = ([slot, v]: [number, T]) => {
    out.push(v);
    for (const next of after.get(slot) ?? []) emit(next);
  };
  const oursOnly = (slot: number) => at[slot * 3 + BASE] < 0 && at[slot * 3 + THEIRS] < 0;
  let waiting: [number, T][] = [];
  const flush = () => {
    const now = waiting;
    waiting = [];
    for (const entry of now) emit(entry);
  };
  for (let k = 0; k < keptSlots.length; k++) {
    const [slot, v] = [keptSlots[k], keptValues[k]];
    if (waiting.length > 0 && !oursOnly(slot)) flush();
    const first = before.size > 0 ? before.get(slot) : undefined;
    if (first) for (const entry of first) emit(entry);
    out.push(v);
    const following = after.size > 0 ? after.get(slot) : undefined;
    if (following) waiting.push(...following);
  }
  flush();
  for (const entry of atEnd) emit(entry);
  return { value: out, conflicts, took };
}

/**
 * Gives every record that shares a number with another of its group a number of its own after
 * the group's highest. The records whose number is ours (`oursFirst`) keep theirs first; among
 * equals the first in the list keeps it. Answers the list (the same one when nothing moved) and
 * the ids of the records moved.
 */
function distinctNumbers<T>(
  list: T[],
  rule: Numbering<T>,
  oursFirst: (id: string) => boolean,
): { value: T[]; moved: Set<string> } {
  const field = (r: T) => (r as Stored)[rule.key];
  const group = (r: T) => (rule.within ? String((r as Stored)[rule.within]) : "");
  const highest = new Map<string, number>();
  const kept = new Map<string, Set<number>>();
  const taken = (g: string) => {
    let s = kept.get(g);
    if (!s) kept.set(g, (s = new Set()));
    return s;
  };
  const moves = new Set<number>();
  for (const first of [true, false]) {
    list.forEach((r, i) => {
      const n = field(r);
      if (typeof n !== "number" || oursFirst(idOf(r)!) !== first) return;
      const g = group(r);
      highest.set(g, Math.max(highest.get(g) ?? n, n));
      if (taken(g).has(n)) moves.add(i);
      else taken(g).add(n);
    });
  }
  const moved = new Set<string>();
  if (moves.size === 0) return { value: list, moved };
  const value = list.map((r, i) => {
    if (!moves.has(i)) return r;
    const g = group(r);
    const next = highest.get(g)! + 1;
    highest.set(g, next);
    moved.add(idOf(r)!);
    return rule.renumber ? rule.renumber(r, next) : ({ ...r, [rule.key]: next } as T);
  });
  return { value, moved };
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
  const sides = indexSides(base ?? [], ours, theirs);
  if (!sides) {
    const one = mergeValue(base ?? undefined, ours, theirs);
    return {
      value: [...(one.value ?? [])],
      conflicts: one.conflict ? [{ ours: undefined, theirs: undefined, why: "both" }] : [],
      took: one.took,
    };
  }
  const got = mergeById(sides, ours, theirs);
  if (!numbering) return got;
  return numbered(got, numbering, sides);
}

/**
 * The merged list with its numbers distinct. A record's number is ours when it is the number of
 * our version of the record; a record moved is named when the number it loses is the one it
 * had in the version both came from (a number the user knew, not one a side just gave it).
 */
function numbered<T>(got: Placed<T>, rule: Numbering<T>, sides: Sides): Placed<T> {
  const byIdNow = new Map(got.value.map((r) => [idOf(r)!, r]));
  const numberOf = (r: unknown) => (isRecord(r) ? r[rule.key] : undefined);
  const mine = (id: string) => sideRecordOf(sides, OURS, id);
  const oursFirst = (id: string) =>
    mine(id) !== undefined && numberOf(mine(id)) === numberOf(byIdNow.get(id));
  const { value, moved } = distinctNumbers(got.value, rule, oursFirst);
  if (moved.size === 0) return got;
  const named = new Set(got.conflicts.map((c) => idOf(c.ours ?? c.theirs)));
  const conflicts = [...got.conflicts];
  for (const id of moved) {
    const had = numberOf(byIdNow.get(id));
    const was = sideRecordOf(sides, BASE, id);
    if (was === undefined || numberOf(was) !== had || named.has(id)) continue;
    conflicts.push({
      ours: mine(id) as T | undefined,
      theirs: (sideRecordOf(sides, THEIRS, id) as T | undefined) ?? (byIdNow.get(id) as T),
      why: "number",
    });
  }
  return { value, conflicts, took: true };
}

/** One list of a file's records, how it is numbered and which records its records live in. */
export interface ListRule {
  key: string;
  numbering?: Numbering<Stored>;
  /** Fields naming the record this one lives in, and the list that holds it. */
  livesIn?: { field: string; list: string }[];
}

export type Lists = Record<string, readonly Stored[]>;

interface NamedRecord extends Conflict<Stored> {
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
  // Each side's records by id, made once a list is looked into: a home is found in one step.
  const index = new Map<Partial<Lists>, Map<string, Map<string, Stored>>>();
  const lookUp = (side: Partial<Lists>, list: string, id: string) => {
    let lists = index.get(side);
    if (!lists) index.set(side, (lists = new Map()));
    let map = lists.get(list);
    if (!map) lists.set(list, (map = new Map((side[list] ?? []).map((r) => [r.id as string, r]))));
    return map.get(id);
  };
  const held = new Map<string, Set<unknown>>();
  const heldIn = (list: string) => {
    let ids = held.get(list);
    if (!ids) held.set(list, (ids = new Set((lists[list] ?? []).map((r) => r.id))));
    return ids;
  };
  for (let changed = true; changed;) {
    changed = false;
    for (const rule of rules) {
      for (const record of lists[rule.key]) {
        for (const home of rule.livesIn ?? []) {
          const id = record[home.field];
          if (typeof id !== "string" || !lists[home.list] || heldIn(home.list).has(id)) continue;
          const mine = lookUp(ours, home.list, id);
          const there = lookUp(theirs, home.list, id);
          const back = mine ?? there ?? (base ? lookUp(base, home.list, id) : undefined);
          if (!back) continue;
          lists[home.list].push(back);
          heldIn(home.list).add(id);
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
      lists[rule.key] = distinctNumbers(
        lists[rule.key],
        rule.numbering,
        (id) => !back.has(id),
      ).value;
  }
  return { lists, named, took };
}

/** The keys of a record merged one by one; `conflicts` names the keys changed on both sides. */
export function mergeKeys(
  base: Stored | undefined,
  ours: Stored,
  theirs: Stored,
): { value: Stored; conflicts: string[]; took: boolean } {
  return mergeFields(base ?? {}, ours, theirs, false);
}
