// The undo history of the active canvas and the one-node clipboard. Snapshots are whole deep
// copies of the canvas's nodes, edges and groups; a run of keyed edits of one node within the
// merge window is one step.
import type { AppState, StoreGet, StoreSet } from "./storeTypes";
import { activeCanvas, changeCanvas, reuseById, withSelected } from "./canvasChange";
import { isRunUnderWay } from "./generationSeam";
import {
  newId,
  RUNTIME_NODE_KEYS,
  type Canvas,
  type CanvasEdge,
  type CanvasGroup,
  type CanvasNode,
} from "./records";

export interface Snapshot {
  nodes: CanvasNode[];
  edges: CanvasEdge[];
  groups: CanvasGroup[];
}

export const HIST_LIMIT = 50;
export const HIST_MERGE_MS = 1500;
export const PASTE_OFFSET = 32;
export const PASTE_NEAR = 24;

// Left behind by a copy: the node's place and identity, and the state of its last run.
const NOT_COPIED = [
  "id",
  "position",
  "selected",
  "status",
  "error",
  "startedAt",
  "runInfo",
  "progress",
  "queuePosition",
  "measured",
] as const;

export interface BatchOptions {
  /** Edits of one thing under one key that follow each other within the merge window are one step. */
  merge?: string;
  /** Batches marked `tick` within one task of the event loop are one step (React Flow sends one
   * Delete press as a change of the edges and another of the nodes). */
  tick?: boolean;
}

export interface HistoryActions {
  /**
   * Runs `fn` as one undo step: the canvas as it was before is the step, and the changes inside
   * (other batches included) record none of their own. Answers what `fn` answers.
   */
  batch: <T>(fn: () => T, options?: BatchOptions) => T;
  /** Holds the canvas as it is now as a step that a gesture's end keeps or drops. */
  holdStep: () => void;
  /** Ends a held step: kept, it becomes the last step and the future goes. */
  settleStep: (keep: boolean) => void;
  _applySnap: (snap: Snapshot) => void;
  /** A run's change of a node that was deleted while it ran: it goes to the node's undo records. */
  _patchHistNode: (nodeId: string, patch: Partial<CanvasNode>) => void;
  undo: () => void;
  redo: () => void;
  copyNode: (nodeId: string) => void;
  pasteNode: (position?: { x?: number; y?: number }) => void;
}

declare module "./storeTypes" {
  interface AppState {
    hist: { past: Snapshot[]; future: Snapshot[] };
    _histMerge: { key: string; time: number } | null;
    _histPending: Snapshot | null;
  }
  interface StoreSlices {
    history: HistoryActions;
  }
}

/** A deep copy of what a step holds: the nodes, edges and groups of a canvas or a snapshot. */
export function takeSnapshot(c: Pick<Canvas, "nodes" | "edges"> & { groups?: unknown }): Snapshot {
  return structuredClone({
    nodes: c.nodes,
    edges: c.edges,
    groups: Array.isArray(c.groups) ? c.groups : [],
  });
}

function capped(list: Snapshot[]): Snapshot[] {
  return list.length > HIST_LIMIT ? list.slice(list.length - HIST_LIMIT) : list;
}

/**
 * The snapshot with the run-time fields of every node that is also on the canvas taken from
 * the canvas: run results record no step, so a snapshot older than a result that has landed
 * since would otherwise make the node forget its output (whose files stay on disk).
 */
export function keepRuntimeFields(snap: Snapshot, current: CanvasNode[]): Snapshot {
  const now = new Map(current.map((n) => [n.id, n]));
  const nodes = snap.nodes.map((n) => {
    const live = now.get(n.id);
    if (!live) return n;
    const merged: Record<string, unknown> = { ...n };
    for (const key of RUNTIME_NODE_KEYS) {
      if (key in live)
        merged[key] = structuredClone((live as unknown as Record<string, unknown>)[key]);
      else delete merged[key];
    }
    return merged as unknown as CanvasNode;
  });
  return { ...snap, nodes };
}

/**
 * The node as the undo history holds it: the record an undo (else a redo) would bring back
 * first. Null when no step holds it.
 */
export function nodeInHistory(
  hist: { past: Snapshot[]; future: Snapshot[] },
  nodeId: string,
): CanvasNode | null {
  for (const list of [hist.past, hist.future]) {
    for (let i = list.length - 1; i >= 0; i--) {
      const found = list[i].nodes.find((n) => n.id === nodeId);
      if (found) return found;
    }
  }
  return null;
}

function patchSnapshots(list: Snapshot[], nodeId: string, patch: Partial<CanvasNode>): Snapshot[] {
  let changed = false;
  const next = list.map((snap) => {
    if (!snap.nodes.some((n) => n.id === nodeId)) return snap;
    changed = true;
    const nodes = snap.nodes.map((n) =>
      n.id === nodeId ? ({ ...n, ...structuredClone(patch) } as CanvasNode) : n,
    );
    return { ...snap, nodes };
  });
  return changed ? next : list;
}

/**
 * A node that a step brings back, with no run of it under way, is not "running": its run ended
 * while it was gone (or the page that ran it did), and no spinner would ever stop.
 */
function notRunningWhenIdle(snap: Snapshot, current: CanvasNode[], projectId: string | null) {
  const onCanvas = new Set(current.map((n) => n.id));
  let changed = false;
  const nodes = snap.nodes.map((n) => {
    if (onCanvas.has(n.id) || n.status !== "running" || isRunUnderWay(projectId, n.id)) return n;
    changed = true;
    return { ...n, status: "idle", progress: null, queuePosition: null } as CanvasNode;
  });
  return changed ? { ...snap, nodes } : snap;
}

function finite(v: unknown): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

export function createHistorySlice(set: StoreSet, get: StoreGet): HistoryActions {
  const applySnap = (snap: Snapshot) =>
    set((s) => ({
      ...changeCanvas(
        s,
        (c) => {
          const copy = takeSnapshot(snap);
          // What the step does not change keeps its object, so the view redraws only the rest.
          return {
            ...c,
            nodes: reuseById(c.nodes, copy.nodes),
            edges: reuseById(c.edges, copy.edges),
            groups: reuseById(Array.isArray(c.groups) ? c.groups : [], copy.groups),
          };
        },
        true,
      ),
      selectedNodeId: null,
      selectedGroupId: null,
    }));

  const step = (from: "past" | "future") => {
    const s = get();
    const canvas = activeCanvas(s);
    const source = s.hist[from];
    if (!canvas || source.length === 0) return;
    const current = takeSnapshot(canvas);
    const snap = notRunningWhenIdle(
      keepRuntimeFields(source[source.length - 1], canvas.nodes),
      canvas.nodes,
      s.activeProjectId,
    );
    applySnap(snap);
    const to = from === "past" ? "future" : "past";
    set((st) => ({
      hist: {
        ...st.hist,
        [from]: st.hist[from].slice(0, -1),
        [to]: capped([...st.hist[to], current]),
      } as AppState["hist"],
      _histMerge: null,
    }));
  };

  const push = (snap: Snapshot, merge: AppState["_histMerge"]) =>
    set((s) => ({ hist: { past: capped([...s.hist.past, snap]), future: [] }, _histMerge: merge }));

  const record = (key?: string) => {
    const s = get();
    const canvas = activeCanvas(s);
    if (!canvas) return;
    const now = Date.now();
    const merge = s._histMerge;
    if (key !== undefined && merge && merge.key === key && now - merge.time < HIST_MERGE_MS) {
      set({ _histMerge: { key, time: now } });
      return;
    }
    push(takeSnapshot(canvas), key !== undefined ? { key, time: now } : null);
  };

  let depth = 0;
  let tickTaken = false;

  return {
    batch: (fn, options) => {
      if (depth > 0) return fn();
      if (!options?.tick || !tickTaken) record(options?.merge);
      if (options?.tick && !tickTaken) {
        tickTaken = true;
        queueMicrotask(() => (tickTaken = false));
      }
      depth++;
      try {
        return fn();
      } finally {
        depth--;
      }
    },
    holdStep: () => {
      const canvas = activeCanvas(get());
      if (canvas) set({ _histPending: takeSnapshot(canvas) });
    },
    settleStep: (keep) => {
      const pending = get()._histPending;
      if (!pending) return;
      set({ _histPending: null });
      if (keep) push(pending, null);
    },
    _applySnap: applySnap,
    _patchHistNode: (nodeId, patch) =>
      set((s) => {
        const past = patchSnapshots(s.hist.past, nodeId, patch);
        const future = patchSnapshots(s.hist.future, nodeId, patch);
        return past === s.hist.past && future === s.hist.future ? {} : { hist: { past, future } };
      }),
    undo: () => step("past"),
    redo: () => step("future"),
    copyNode: (nodeId) => {
      const node = activeCanvas(get())?.nodes.find((n) => n.id === nodeId);
      if (!node) return;
      const data: Record<string, unknown> = structuredClone(node) as unknown as Record<
        string,
        unknown
      >;
      for (const key of NOT_COPIED) delete data[key];
      set({
        clipboardNode: {
          data: data as Partial<CanvasNode>,
          srcPos: { x: node.position?.x ?? 0, y: node.position?.y ?? 0 },
        },
      });
    },
    pasteNode: (position) => {
      const clip = get().clipboardNode;
      if (!clip || !activeCanvas(get())) return;
      const src = clip.srcPos;
      let pos: { x: number; y: number };
      if (!position || !finite(position.x) || !finite(position.y)) {
        pos = { x: (src?.x ?? 0) + PASTE_OFFSET, y: (src?.y ?? 0) + PASTE_OFFSET };
      } else if (
        src &&
        Math.abs(position.x - src.x) < PASTE_NEAR &&
        Math.abs(position.y - src.y) < PASTE_NEAR
      ) {
        pos = { x: position.x + PASTE_OFFSET, y: position.y + PASTE_OFFSET };
      } else {
        pos = { x: position.x, y: position.y };
      }
      const node = {
        ...structuredClone(clip.data),
        id: newId(),
        position: pos,
        selected: true,
        status: "idle",
        error: null,
      } as CanvasNode;
      get().batch(() =>
        set((s) => ({
          ...changeCanvas(
            s,
            (c) => ({ ...c, nodes: [...c.nodes.map((n) => withSelected(n, false)), node] }),
            true,
          ),
          selectedNodeId: node.id,
        })),
      );
    },
  };
}
