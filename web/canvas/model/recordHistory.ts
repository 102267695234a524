// One undo history for any editor whose document is a set of records by id (a canvas: nodes,
// edges, groups, its settings; the director: objects, assets, cameras, settings). A step holds,
// for each record it touched, the record before and after; nothing else. Changes that come
// from elsewhere (a save's merge, a reload, a late result) are applied apart: they record no
// step, and a record they change is marked in every step that holds it, so that undo and redo
// put back only the step's own fields of it, as the other side left the rest; a field both sides
// changed is left as the other side made it, and said, instead of throwing their edit away (the
// step's other fields of that record still go back).
//
// The kernel owns no state of its own beyond an open batch: the steps live in the host's store,
// so that whatever empties the store's history (a canvas switch) empties it here too.

/** One record's change: `undefined` stands for "not there" (made or removed by the step). */
export interface RecordChange {
  readonly before: unknown;
  readonly after: unknown;
}

export interface HistoryStep {
  readonly changes: ReadonlyMap<string, RecordChange>;
  /** Records changed from elsewhere since the step: undo and redo leave them as they are. */
  readonly taken: ReadonlySet<string>;
}

export interface HistoryRecord<V> {
  past: HistoryStep[];
  future: HistoryStep[];
  /** The merge key of the last step and when it was last extended. */
  merge: { key: string; time: number } | null;
  /** A step held open across events (a drag): where it started and what came in meanwhile. */
  held: Held<V> | null;
}

export interface Held<V> {
  readonly base: V;
  /** Records set meanwhile by other changes (other steps, the other side): not the gesture's. */
  readonly apart: ReadonlyMap<string, unknown>;
}

export interface HistoryHost<V> {
  /** The editor's records as they are now; records are never changed in place. */
  view(): V | null;
  /** The records whose content for history differs between two views, with both versions. */
  diff(a: V, b: V): Map<string, RecordChange>;
  /** One record of a view; `undefined` when it has none of that id. */
  get(v: V, id: string): unknown;
  /** Whether two versions of a record are the same for history. */
  same(a: unknown, b: unknown): boolean;
  /**
   * Puts the given records in place (`undefined` removes), all in one change of the store.
   * Answers how many it left out because what they hang on is gone now (an edge whose end, a
   * member whose group the other side removed): they count as left records.
   */
  put(records: ReadonlyMap<string, unknown>, current: V): number | void;
  read(): HistoryRecord<V>;
  write(patch: Partial<HistoryRecord<V>>): void;
  /** Some records were left because the other side changed them since: tell the user. */
  left(count: number, from: "past" | "future"): void;
}

export interface HistoryOptions {
  limit: number;
  mergeMs: number;
}

export interface BatchOptions {
  /** Edits of one thing under one key that follow each other within the merge window are one step. */
  merge?: string;
  /** Batches marked `tick` within one task of the event loop are one step (React Flow sends one
   * Delete press as a change of the edges and another of the nodes). */
  tick?: boolean;
}

const NO_TAKEN: ReadonlySet<string> = new Set();
/** The records `diffList` keeps a list's order in. */
const ORDER = "order:";
const AMEND = "\u0000amend";

export interface RecordHistory {
  /** Runs `fn` as one undo step; nested batches and the changes inside record none of their own. */
  batch<T>(fn: () => T, options?: BatchOptions): T;
  /** Starts a step held open across events; `settle` ends it. */
  hold(): void;
  /** Ends a held step: kept (and not empty), it becomes the last step and the future goes. */
  settle(keep: boolean): void;
  /** Applies a change from elsewhere: no step, and the steps holding its records leave them. */
  applyUnrecorded<T>(fn: () => T): T;
  undo(): void;
  redo(): void;
  /** Changes one record in every step that holds it (a result for a record the steps hold). */
  patch(id: string, fn: (record: unknown) => unknown): void;
  /** Runs `fn` as a batch whose changes join the last step (one made just before, by the caller). */
  amend<T>(fn: () => T): T;
}

function capped(list: HistoryStep[], limit: number): HistoryStep[] {
  return list.length > limit ? list.slice(list.length - limit) : list;
}

/** The changes of `next` laid over `last`: each record keeps its first "before". */
function squash(
  last: HistoryStep,
  next: Map<string, RecordChange>,
  same: (a: unknown, b: unknown) => boolean,
): HistoryStep {
  const changes = new Map(last.changes);
  for (const [id, change] of next) {
    const first = changes.get(id);
    const merged = first ? { before: first.before, after: change.after } : change;
    if (bothEqual(merged.before, merged.after, same)) changes.delete(id);
    else changes.set(id, merged);
  }
  return { changes, taken: last.taken };
}

function bothEqual(a: unknown, b: unknown, same: (a: unknown, b: unknown) => boolean): boolean {
  if (a === undefined || b === undefined) return a === b;
  return same(a, b);
}

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/**
 * A record the other side changed since a step, with the step's own fields put back (`want`
 * where the step had left `leftBy`) and every other field as the other side made it. Fields are
 * compared as `same` compares records, so what history ignores (run state) never counts as
 * changed. A field the other side changed too is left as they made it and counted in `left`;
 * null when the record cannot be taken apart into fields (one side is not a record).
 */
function ownFieldsBack(
  leftBy: unknown,
  want: unknown,
  current: unknown,
  same: (a: unknown, b: unknown) => boolean,
  top = true,
): { value: unknown; left: number } | null {
  // further in, the caller has weighed these already
  if (top && (bothEqual(current, leftBy, same) || bothEqual(current, want, same)))
    return { value: want, left: 0 };
  if (!isRecord(leftBy) || !isRecord(want) || !isRecord(current)) return null;
  // a field is weighed as a record holding it alone would be: at the top under its own name, so
  // that what history ignores of a record stays ignored; further in, under a name of no record
  const equal = (k: string, a: unknown, b: unknown) => {
    const name = top ? k : "\u0000";
    return same({ [name]: a }, { [name]: b });
  };
  const out: Record<string, unknown> = { ...current };
  let left = 0;
  for (const k of new Set([...Object.keys(leftBy), ...Object.keys(want)])) {
    if (equal(k, leftBy[k], want[k])) continue;
    if (equal(k, current[k], leftBy[k]) || equal(k, current[k], want[k])) out[k] = want[k];
    else {
      const inner = ownFieldsBack(leftBy[k], want[k], current[k], same, false);
      // a field both sides changed keeps the other side's value
      if (!inner) left++;
      else {
        out[k] = inner.value;
        left += inner.left;
      }
    }
    if (out[k] === undefined) delete out[k];
  }
  return { value: out, left };
}

/**
 * Whether an edit joins the last step: the same key within the merge window, and no record of it
 * changed by the other side since that step opened. Squashed over such a record, the step's
 * "after" would hold their change and an undo would take it back unseen.
 */
function joinsLast(
  last: HistoryStep | undefined,
  merge: HistoryRecord<unknown>["merge"],
  key: string | null,
  time: number,
  mergeMs: number,
  ids: Iterable<string>,
): last is HistoryStep {
  if (key === null || !last || merge?.key !== key || time - merge.time >= mergeMs) return false;
  for (const id of ids) if (last.taken.has(id)) return false;
  return true;
}

/** What one side of a step puts back, and how many records it leaves as the other side made them. */
function stepTargets<V>(
  host: HistoryHost<V>,
  step: HistoryStep,
  from: "past" | "future",
  now: V,
): { targets: Map<string, unknown>; left: number } {
  const targets = new Map<string, unknown>();
  let left = 0;
  for (const [id, c] of step.changes) {
    const [want, leftBy] = from === "past" ? [c.before, c.after] : [c.after, c.before];
    // A list's order is put back whatever came in since: what the other side added stays,
    // after the step's own records, so no record is lost and no line is owed.
    const order = id.startsWith(ORDER);
    const current = host.get(now, id);
    if (order || !step.taken.has(id) || bothEqual(current, leftBy, host.same)) {
      targets.set(id, want);
      continue;
    }
    const merged = ownFieldsBack(leftBy, want, current, host.same);
    if (merged) targets.set(id, merged.value);
    if (!merged || merged.left > 0) left++;
  }
  return { targets, left };
}

/** The steps with the records `changes` touched marked as taken by a change from elsewhere. */
function markTaken(list: HistoryStep[], changes: ReadonlyMap<string, unknown>): HistoryStep[] {
  return list.map((step) => {
    let taken: Set<string> | null = null;
    for (const id of changes.keys())
      if (step.changes.has(id) && !step.taken.has(id)) (taken ??= new Set(step.taken)).add(id);
    return taken ? { changes: step.changes, taken } : step;
  });
}

/** The steps with both sides of record `id` passed through `fn`; the same list when none has it. */
function patchSteps(
  list: HistoryStep[],
  id: string,
  fn: (value: unknown) => unknown,
): HistoryStep[] {
  let changed = false;
  const next = list.map((step) => {
    const c = step.changes.get(id);
    if (!c) return step;
    changed = true;
    const changes = new Map(step.changes);
    changes.set(id, {
      before: c.before === undefined ? undefined : fn(c.before),
      after: c.after === undefined ? undefined : fn(c.after),
    });
    return { changes, taken: step.taken };
  });
  return changed ? next : list;
}

export function createRecordHistory<V>(
  host: HistoryHost<V>,
  options: HistoryOptions,
): RecordHistory {
  let depth = 0;
  let open: { base: V | null; apart: Map<string, unknown> } | null = null;
  let tick = 0;
  let tickTaken = false;

  /** What changed from `base` to now, less what other changes set meanwhile. */
  function changesSince(base: V, apart: ReadonlyMap<string, unknown>): Map<string, RecordChange> {
    const now = host.view();
    if (!now) return new Map();
    const changes = host.diff(base, now);
    for (const [id, value] of apart) {
      const current = host.get(now, id);
      if (bothEqual(current, value, host.same)) changes.delete(id);
      else changes.set(id, { before: value, after: current });
    }
    return changes;
  }

  /** Other steps' and the other side's records, kept out of whatever step is open now. */
  function setApart(changes: ReadonlyMap<string, RecordChange>): void {
    if (open) for (const [id, c] of changes) open.apart.set(id, c.after);
    const held = host.read().held;
    if (held) {
      const apart = new Map(held.apart);
      for (const [id, c] of changes) apart.set(id, c.after);
      host.write({ held: { base: held.base, apart } });
    }
  }

  function record(changes: Map<string, RecordChange>, key: string | null): void {
    for (const [id, c] of changes) if (bothEqual(c.before, c.after, host.same)) changes.delete(id);
    if (changes.size === 0) return;
    const h = host.read();
    const time = Date.now();
    const last = h.past[h.past.length - 1];
    let past: HistoryStep[];
    if (joinsLast(last, h.merge, key, time, options.mergeMs, changes.keys())) {
      const step = squash(last, changes, host.same);
      past = step.changes.size > 0 ? [...h.past.slice(0, -1), step] : h.past.slice(0, -1);
    } else {
      past = capped([...h.past, { changes, taken: NO_TAKEN }], options.limit);
    }
    host.write({ past, future: [], merge: key !== null ? { key, time } : null });
    setApart(changes);
  }

  /** Puts one side of a step back where the records still hold the other side. */
  function replay(from: "past" | "future"): void {
    if (host.read().held) api.settle(true);
    const h = host.read();
    const list = h[from];
    const step = list[list.length - 1];
    const now = host.view();
    if (!step || !now) return;
    const { targets, left: kept } = stepTargets(host, step, from, now);
    const left = kept + (host.put(targets, now) ?? 0);
    const to = from === "past" ? "future" : "past";
    host.write({
      [from]: list.slice(0, -1),
      [to]: capped([...h[to], step], options.limit),
      merge: null,
    });
    if (left > 0) host.left(left, from);
  }

  const api: RecordHistory = {
    batch(fn, opts) {
      if (depth > 0) return fn();
      let key = opts?.merge ?? null;
      if (opts?.tick) {
        if (!tickTaken) {
          tick++;
          tickTaken = true;
          queueMicrotask(() => (tickTaken = false));
        }
        key = `\u0000tick${tick}`;
      }
      open = { base: host.view(), apart: new Map() };
      depth++;
      try {
        return fn();
      } finally {
        depth--;
        const { base, apart } = open;
        open = null;
        if (base) record(changesSince(base, apart), key);
      }
    },
    hold() {
      const base = host.view();
      if (base) host.write({ held: { base, apart: new Map() } });
    },
    settle(keep) {
      const held = host.read().held;
      if (!held) return;
      host.write({ held: null });
      if (keep) record(changesSince(held.base, held.apart), null);
    },
    applyUnrecorded(fn) {
      const before = host.view();
      const out = fn();
      const after = host.view();
      if (!before || !after) return out;
      const changes = host.diff(before, after);
      if (changes.size === 0) return out;
      const h = host.read();
      host.write({ past: markTaken(h.past, changes), future: markTaken(h.future, changes) });
      setApart(changes);
      return out;
    },
    undo: () => replay("past"),
    redo: () => replay("future"),
    amend(fn) {
      if (host.read().past.length > 0) host.write({ merge: { key: AMEND, time: Date.now() } });
      return api.batch(fn, { merge: AMEND });
    },
    patch(id, fn) {
      const h = host.read();
      const past = patchSteps(h.past, id, fn);
      const future = patchSteps(h.future, id, fn);
      if (past !== h.past || future !== h.future) host.write({ past, future });
    },
  };
  return api;
}

/**
 * The records of two lists by id that differ for history, each under `prefix` + its id, with
 * the list's order as one more record when it changed.
 */
export function diffList<T extends { id: string }>(
  prefix: string,
  a: readonly T[],
  b: readonly T[],
  same: (x: T, y: T) => boolean,
  out: Map<string, RecordChange>,
): void {
  if (a === b) return;
  const was = new Map(a.map((x) => [x.id, x]));
  const now = new Map(b.map((x) => [x.id, x]));
  for (const [id, x] of was) {
    const y = now.get(id);
    if (y === undefined) out.set(prefix + id, { before: x, after: undefined });
    else if (x !== y && !same(x, y)) out.set(prefix + id, { before: x, after: y });
  }
  for (const [id, y] of now)
    if (!was.has(id)) out.set(prefix + id, { before: undefined, after: y });
  const order = (l: readonly T[]) => l.map((x) => x.id);
  const oa = order(a);
  const ob = order(b);
  if (oa.length !== ob.length || oa.some((id, i) => id !== ob[i]))
    out.set(ORDER + prefix, { before: oa, after: ob });
}

/**
 * A list with the given records put in place by id (`undefined` removes), in `order` when one
 * is given: entries the order does not name stay after, in their own order.
 */
export function putList<T extends { id: string }>(
  prefix: string,
  list: readonly T[],
  records: ReadonlyMap<string, unknown>,
  fit: (target: T, current: T | undefined) => T,
): T[] {
  const byId = new Map(list.map((x) => [x.id, x]));
  let changed = false;
  for (const [key, value] of records) {
    if (!key.startsWith(prefix)) continue;
    const id = key.slice(prefix.length);
    changed = true;
    if (value === undefined) byId.delete(id);
    else byId.set(id, fit(value as T, byId.get(id)));
  }
  const order = records.get(ORDER + prefix) as string[] | undefined;
  if (!changed && !order) return list as T[];
  const ids = [...(order ?? []), ...list.map((x) => x.id), ...byId.keys()];
  const seen = new Set<string>();
  const out: T[] = [];
  for (const id of ids) {
    const x = byId.get(id);
    if (x === undefined || seen.has(id)) continue;
    seen.add(id);
    out.push(x);
  }
  return out;
}
