// The undo history of the active canvas and the one-node clipboard. A step holds the nodes,
// edges and groups it touched (and the canvas's own settings and list orders), before and
// after; run results and the other side's changes come in apart and are never undone.
import type { StoreGet, StoreSet } from "./storeTypes";
import { HISTORY_TEXTS } from "./actionTexts";
import { activeCanvas, changeCanvas, sameValue, withSelected } from "./canvasChange";
import { isRunUnderWay } from "./generationSeam";
import { pruneCanvasGroups } from "./groups";
import {
  createRecordHistory,
  diffList,
  putList,
  type BatchOptions,
  type Held,
  type HistoryStep,
  type RecordChange,
} from "./recordHistory";
import {
  newId,
  RUNTIME_NODE_KEYS,
  type Canvas,
  type CanvasEdge,
  type CanvasGroup,
  type CanvasNode,
} from "./records";

const HIST_LIMIT = 50;
const HIST_MERGE_MS = 1500;
const PASTE_OFFSET = 32;
const PASTE_NEAR = 24;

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

/** The canvas the history is of, as the store holds it now. */
interface CanvasView {
  projectId: string;
  canvas: Canvas;
}

export interface HistoryActions {
  /**
   * Runs `fn` as one undo step: the records it changed, before and after, are the step, and the
   * changes inside (other batches included) record none of their own. Answers what `fn` answers.
   */
  batch: <T>(fn: () => T, options?: BatchOptions) => T;
  /**
   * Runs `fn`, whose changes of the canvas come from elsewhere (a save's merge, a reload, a
   * late result): no step, and undo leaves the records it changed as it made them.
   */
  applyUnrecorded: <T>(fn: () => T) => T;
  /** Holds the canvas as it is now as a step that a gesture's end keeps or drops. */
  holdStep: () => void;
  /** Ends a held step: kept, it becomes the last step and the future goes. */
  settleStep: (keep: boolean) => void;
  /** A run's change of a node that was deleted while it ran: it goes to the node's undo records. */
  _patchHistNode: (nodeId: string, patch: Partial<CanvasNode>) => void;
  undo: () => void;
  redo: () => void;
  copyNode: (nodeId: string) => void;
  pasteNode: (position?: { x?: number; y?: number }) => void;
}

declare module "./storeTypes" {
  interface AppState {
    hist: { past: HistoryStep[]; future: HistoryStep[] };
    _histMerge: { key: string; time: number } | null;
    _histPending: Held<CanvasView> | null;
  }
  interface StoreSlices {
    history: HistoryActions;
  }
}

const NODE = "node:";
const EDGE = "edge:";
const GROUP = "group:";
const SETTINGS = "canvas";

/** What history compares of a record: run state, selection and measured sizes are not edits. */
function sameForHistory(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) || Array.isArray(b) || typeof a !== "object" || typeof b !== "object")
    return sameValue(a, b);
  if (a === null || b === null) return false;
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  const keys = new Set([...Object.keys(ra), ...Object.keys(rb)]);
  for (const k of keys) if (!RUNTIME_NODE_KEYS.has(k) && !sameValue(ra[k], rb[k])) return false;
  return true;
}

/** The canvas's own settings that edits may change (its place on screen is not one). */
const settingsOf = (c: Canvas) => ({ name: c.name, folder: c.folder });

const groupsOf = (c: Canvas): CanvasGroup[] => (Array.isArray(c.groups) ? c.groups : []);

export function diffCanvas(a: Canvas, b: Canvas): Map<string, RecordChange> {
  const out = new Map<string, RecordChange>();
  diffList(NODE, a.nodes, b.nodes, sameForHistory, out);
  diffList(EDGE, a.edges, b.edges, sameForHistory, out);
  diffList(GROUP, groupsOf(a), groupsOf(b), sameForHistory, out);
  const sa = settingsOf(a);
  const sb = settingsOf(b);
  if (!sameValue(sa, sb)) out.set(SETTINGS, { before: sa, after: sb });
  return out;
}

function recordOf(c: Canvas, id: string): unknown {
  const find = (list: readonly { id: string }[], prefix: string) =>
    list.find((x) => x.id === id.slice(prefix.length));
  if (id === SETTINGS) return settingsOf(c);
  if (id.startsWith("order:")) {
    const list = id === `order:${NODE}` ? c.nodes : id === `order:${EDGE}` ? c.edges : groupsOf(c);
    return list.map((x) => x.id);
  }
  if (id.startsWith(NODE)) return find(c.nodes, NODE);
  if (id.startsWith(EDGE)) return find(c.edges, EDGE);
  if (id.startsWith(GROUP)) return find(groupsOf(c), GROUP);
  return undefined;
}

/** The record a step puts back, with what history leaves alone taken from the canvas. */
function fitted<T extends object>(target: T, current: T | undefined): T {
  const out = { ...structuredClone(target) } as Record<string, unknown>;
  if (!current) return out as T;
  for (const key of RUNTIME_NODE_KEYS) {
    const live = (current as Record<string, unknown>)[key];
    if (key in current) out[key] = live;
    else delete out[key];
  }
  return sameValue(out, current) ? current : (out as T);
}

/**
 * The node as the undo history holds it: the record an undo (else a redo) would bring back
 * first. Null when no step holds it.
 */
export function nodeInHistory(
  hist: { past: HistoryStep[]; future: HistoryStep[] },
  nodeId: string,
): CanvasNode | null {
  for (const [list, side] of [
    [hist.past, "before"],
    [hist.future, "after"],
  ] as const) {
    for (let i = list.length - 1; i >= 0; i--) {
      const found = list[i].changes.get(NODE + nodeId)?.[side];
      if (found) return found as CanvasNode;
    }
  }
  return null;
}

/**
 * A node that a step brings back, with no run of it under way, is not "running": its run ended
 * while it was gone (or the page that ran it did), and no spinner would ever stop.
 */
function notRunningWhenIdle(n: CanvasNode, projectId: string): CanvasNode {
  if (n.status !== "running" || isRunUnderWay(projectId, n.id)) return n;
  return { ...n, status: "idle", progress: null, queuePosition: null } as CanvasNode;
}

/**
 * The canvas a step put records back into, less the edges and group links those records name
 * where the other end is gone now (the other side removed the node or the group meanwhile):
 * put back, an edge would dangle until the next load drops it, and a member would hang on a
 * group no one sees. Only the step's own records are looked at; each one left out is counted.
 */
function withoutLooseEnds(
  c: Canvas,
  records: ReadonlyMap<string, unknown>,
): { canvas: Canvas; leftOut: number } {
  const nodeIds = new Set(c.nodes.map((n) => n.id));
  const groupIds = new Set(groupsOf(c).map((g) => g.id));
  const putBack = (prefix: string, id: string) => records.get(prefix + id) !== undefined;
  let leftOut = 0;
  const edges = c.edges.filter((e) => {
    if (!putBack(EDGE, e.id) || (nodeIds.has(e.source) && nodeIds.has(e.target))) return true;
    leftOut++;
    return false;
  });
  const nodes = c.nodes.map((n) => {
    if (n.groupId == null || groupIds.has(n.groupId) || !putBack(NODE, n.id)) return n;
    leftOut++;
    return { ...n, groupId: null };
  });
  if (leftOut === 0) return { canvas: c, leftOut };
  return {
    canvas: {
      ...c,
      edges: edges.length === c.edges.length ? c.edges : edges,
      nodes: nodes.some((n, i) => n !== c.nodes[i]) ? nodes : c.nodes,
    },
    leftOut,
  };
}

function finite(v: unknown): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

export function createHistorySlice(set: StoreSet, get: StoreGet): HistoryActions {
  const view = (): CanvasView | null => {
    const s = get();
    const canvas = activeCanvas(s);
    return canvas && s.activeProjectId ? { projectId: s.activeProjectId, canvas } : null;
  };
  const history = createRecordHistory<CanvasView>(
    {
      view,
      diff: (a, b) =>
        a.projectId === b.projectId && a.canvas.id === b.canvas.id
          ? diffCanvas(a.canvas, b.canvas)
          : new Map(),
      get: (v, id) => recordOf(v.canvas, id),
      same: sameForHistory,
      put: (records, at) => {
        let leftOut = 0;
        set((s) => ({
          ...changeCanvas(
            s,
            (c) => {
              const settings = records.get(SETTINGS) as ReturnType<typeof settingsOf> | undefined;
              const put = withoutLooseEnds(
                {
                  ...c,
                  ...(settings ?? {}),
                  nodes: putList<CanvasNode>(NODE, c.nodes, records, (t, cur) =>
                    cur ? fitted(t, cur) : notRunningWhenIdle(fitted(t, cur), at.projectId),
                  ),
                  edges: putList<CanvasEdge>(EDGE, c.edges, records, fitted),
                  groups: putList<CanvasGroup>(GROUP, groupsOf(c), records, fitted),
                },
                records,
              );
              leftOut = put.leftOut;
              // Records put back beside changes made since may name a group gone meanwhile.
              return pruneCanvasGroups(put.canvas);
            },
            true,
            { projectId: at.projectId, canvasId: at.canvas.id },
          ),
          selectedNodeId: null,
          selectedGroupId: null,
        }));
        return leftOut;
      },
      read: () => {
        const s = get();
        return {
          past: s.hist.past,
          future: s.hist.future,
          merge: s._histMerge,
          held: s._histPending,
        };
      },
      write: (patch) =>
        set((s) => ({
          ...(patch.past || patch.future
            ? { hist: { past: patch.past ?? s.hist.past, future: patch.future ?? s.hist.future } }
            : {}),
          ...("merge" in patch ? { _histMerge: patch.merge ?? null } : {}),
          ...("held" in patch ? { _histPending: patch.held ?? null } : {}),
        })),
      left: (n, from) =>
        get().showToast(from === "past" ? HISTORY_TEXTS.leftUndo(n) : HISTORY_TEXTS.leftRedo(n)),
    },
    { limit: HIST_LIMIT, mergeMs: HIST_MERGE_MS },
  );

  return {
    batch: (fn, options) => history.batch(fn, options),
    applyUnrecorded: (fn) => history.applyUnrecorded(fn),
    holdStep: () => history.hold(),
    settleStep: (keep) => history.settle(keep),
    _patchHistNode: (nodeId, patch) =>
      history.patch(NODE + nodeId, (n) => ({ ...(n as CanvasNode), ...structuredClone(patch) })),
    undo: () => history.undo(),
    redo: () => history.redo(),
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
