// What the trim editor chooses, as a pure reducer: the video's one range, the audio's segment
// list with split, delete, glue, undo and redo, and the list handed to the tools. The editor's
// view only draws this state and dispatches; times are seconds with at most two decimals.
import { TRIM_TEXTS } from "./toolTexts";

const MIN_SEGMENT_SEC = 0.1;
export const TRIM_FILM_FRAMES = 10;
export const TRIM_UNDO_LIMIT = 30;
const GLUE_TOLERANCE = 0.05;

export interface Segment {
  id: number;
  start: number;
  end: number;
  removed: boolean;
}

export interface TrimRange {
  start: number;
  end: number;
}

export interface TrimState {
  duration: number;
  rangeStart: number;
  rangeEnd: number;
  segments: Segment[];
  selectedId: number | null;
  undo: Segment[][];
  redo: Segment[][];
}

export type TrimAction =
  | { type: "open" }
  | { type: "duration"; duration: number }
  | { type: "rangeStart"; value: number }
  | { type: "rangeEnd"; value: number }
  | { type: "select"; id: number | null }
  | { type: "split"; at: number }
  | { type: "remove" }
  | { type: "glue" }
  | { type: "undo" }
  | { type: "redo" };

// Ids are unique for the life of the page, so a restored snapshot never meets a stranger's id.
let segmentCounter = 0;
const nextSegmentId = () => ++segmentCounter;

export const round2 = (v: number) => Math.round(v * 100) / 100;
// Differences of two-decimal numbers, freed of binary noise before a comparison.
const span = (a: number, b: number) => Math.round((b - a) * 1e6) / 1e6;

/** The duration cut down to hundredths; a duration under 0.1 s is used as it is. */
export function maxTime(duration: number): number {
  if (!(duration >= MIN_SEGMENT_SEC)) return duration > 0 ? duration : 0;
  return Math.floor(Math.round(duration * 1e6) / 1e4) / 100;
}

/** "m:ss.cc": minutes, then seconds with two decimals padded to five characters. */
export function formatTrimTime(t: number | null | undefined): string {
  const v = typeof t === "number" && Number.isFinite(t) && t > 0 ? t : 0;
  const cents = Math.round(v * 100);
  const minutes = Math.floor(cents / 6000);
  const seconds = (cents - minutes * 6000) / 100;
  return `${minutes}:${seconds.toFixed(2).padStart(5, "0")}`;
}

export function initialTrimState(): TrimState {
  const first = { id: nextSegmentId(), start: 0, end: 0, removed: false };
  return {
    duration: 0,
    rangeStart: 0,
    rangeEnd: 0,
    segments: [first],
    selectedId: first.id,
    undo: [],
    redo: [],
  };
}

export const selectedSegment = (s: TrimState): Segment | null =>
  s.segments.find((g) => g.id === s.selectedId && !g.removed) ?? null;

const keptCount = (s: TrimState) => s.segments.filter((g) => !g.removed).length;

/** Where a split at t would cut the selected segment, or null when it may not. */
export function splitPoint(s: TrimState, t: number): number | null {
  const seg = selectedSegment(s);
  if (!seg || !Number.isFinite(t)) return null;
  if (!(t > seg.start + MIN_SEGMENT_SEC && t < seg.end - MIN_SEGMENT_SEC)) return null;
  const at = round2(t);
  return at > seg.start && at < seg.end ? at : null;
}

export const canRemove = (s: TrimState) => !!selectedSegment(s) && keptCount(s) > 1;

export interface GlueChoice {
  neighbour: Segment | null;
  title: string;
  enabled: boolean;
}

/** The neighbour a glue would take, with the button's title. */
export function glueChoice(s: TrimState): GlueChoice {
  const seg = selectedSegment(s);
  if (!seg) return { neighbour: null, title: TRIM_TEXTS.glueNone, enabled: false };
  const others = s.segments.filter((g) => !g.removed && g.id !== seg.id);
  let left: Segment | null = null;
  let right: Segment | null = null;
  for (const g of others) {
    if (g.end <= seg.start + GLUE_TOLERANCE && (!left || g.end > left.end)) left = g;
    if (g.start >= seg.end - GLUE_TOLERANCE && (!right || g.start < right.start)) right = g;
  }
  if (left && right) {
    const near = span(left.end, seg.start) <= span(seg.end, right.start) ? left : right;
    return { neighbour: near, title: TRIM_TEXTS.glueBoth, enabled: true };
  }
  if (left) return { neighbour: left, title: TRIM_TEXTS.glueLeft, enabled: true };
  if (right) return { neighbour: right, title: TRIM_TEXTS.glueRight, enabled: true };
  return { neighbour: null, title: TRIM_TEXTS.glueNothing, enabled: false };
}

const limited = (stack: Segment[][]) =>
  stack.length > TRIM_UNDO_LIMIT ? stack.slice(stack.length - TRIM_UNDO_LIMIT) : stack;

/** The state after an edit: the list before it saved for undo, redo emptied. */
function edited(s: TrimState, segments: Segment[], selectedId = s.selectedId): TrimState {
  return {
    ...s,
    segments,
    selectedId,
    undo: limited([...s.undo, s.segments]),
    redo: [],
  };
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function trimReducer(s: TrimState, a: TrimAction): TrimState {
  switch (a.type) {
    case "open":
      return initialTrimState();
    case "duration": {
      const duration = Number.isFinite(a.duration) && a.duration > 0 ? a.duration : 0;
      const top = maxTime(duration);
      const next = { ...s, duration };
      if (duration > 0 && s.rangeEnd === 0) next.rangeEnd = top;
      if (duration > 0 && s.segments.length === 1 && s.segments[0].end === 0)
        next.segments = [{ ...s.segments[0], end: top }];
      return next;
    }
    case "rangeStart": {
      if (!Number.isFinite(a.value)) return s;
      const v = clamp(round2(a.value), 0, round2(s.rangeEnd - MIN_SEGMENT_SEC));
      return { ...s, rangeStart: Math.max(0, v) };
    }
    case "rangeEnd": {
      if (!Number.isFinite(a.value)) return s;
      const lo = round2(s.rangeStart + MIN_SEGMENT_SEC);
      const v = clamp(round2(a.value), lo, maxTime(s.duration));
      return { ...s, rangeEnd: Math.max(lo, v) };
    }
    case "select":
      return { ...s, selectedId: a.id };
    case "split": {
      const at = splitPoint(s, a.at);
      const seg = selectedSegment(s);
      if (at === null || !seg) return s;
      const left = { id: nextSegmentId(), start: seg.start, end: at, removed: false };
      const right = { id: nextSegmentId(), start: at, end: seg.end, removed: false };
      const segments = s.segments.flatMap((g) => (g.id === seg.id ? [left, right] : [g]));
      return edited(s, segments, right.id);
    }
    case "remove": {
      if (!canRemove(s)) return s;
      const id = s.selectedId;
      return edited(
        s,
        s.segments.map((g) => (g.id === id ? { ...g, removed: true } : g)),
      );
    }
    case "glue": {
      const seg = selectedSegment(s);
      const { neighbour } = glueChoice(s);
      if (!seg || !neighbour) return s;
      const grown =
        neighbour.start < seg.start
          ? { ...seg, start: neighbour.start }
          : { ...seg, end: neighbour.end };
      return edited(
        s,
        s.segments.map((g) =>
          g.id === seg.id ? grown : g.id === neighbour.id ? { ...g, removed: true } : g,
        ),
      );
    }
    case "undo": {
      if (s.undo.length === 0) return s;
      const segments = s.undo[s.undo.length - 1];
      return {
        ...s,
        segments,
        selectedId: segments.some((g) => g.id === s.selectedId) ? s.selectedId : null,
        undo: s.undo.slice(0, -1),
        redo: [s.segments, ...s.redo].slice(0, TRIM_UNDO_LIMIT),
      };
    }
    case "redo": {
      if (s.redo.length === 0) return s;
      const segments = s.redo[0];
      return {
        ...s,
        segments,
        selectedId: segments.some((g) => g.id === s.selectedId) ? s.selectedId : null,
        undo: limited([...s.undo, s.segments]),
        redo: s.redo.slice(1),
      };
    }
  }
}

/** The kept segments in time order, a segment starting within 0.05 s of the last end joined to it. */
export function mergeSegments(segments: readonly Segment[]): TrimRange[] {
  const kept = segments.filter((g) => !g.removed).sort((a, b) => a.start - b.start);
  const out: TrimRange[] = [];
  for (const g of kept) {
    const last = out[out.length - 1];
    if (last && span(last.end, g.start) < GLUE_TOLERANCE) last.end = Math.max(last.end, g.end);
    else out.push({ start: g.start, end: g.end });
  }
  return out;
}

export function exportList(s: TrimState, mediaType: "video" | "audio"): TrimRange[] {
  return mediaType === "video"
    ? [{ start: s.rangeStart, end: s.rangeEnd }]
    : mergeSegments(s.segments);
}

/** Longer than the shortest range, after the binary noise of two-decimal sums is gone. */
const longEnough = (r: TrimRange) => span(r.start, r.end) > MIN_SEGMENT_SEC;

export const exportValid = (list: readonly TrimRange[]) =>
  list.length > 0 && list.every(longEnough);

export const exportTotal = (list: readonly TrimRange[]) =>
  list.reduce((sum, r) => sum + (r.end - r.start), 0);
