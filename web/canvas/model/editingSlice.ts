// Node and edge editing on a canvas: adding, linking, updating and deleting nodes, the
// selection, a node's reference lists, and bringing a node into view. Actions work on the
// active canvas unless they take explicit ids, and record their undo step before they change it.
// The rules of each edit are in `editingOps.ts`; here they meet the store and its steps.
import { maskSecrets } from "../../frame/secretValues";
import type { AppState, AppStore, StoreGet, StoreSet } from "./storeTypes";
import {
  activeCanvas,
  changeCanvas,
  findCanvas,
  findProject,
  followActive,
  withSelected,
  type CanvasTarget,
} from "./canvasChange";
import {
  canvasPickOutput,
  chainPlan,
  edge,
  focusedProject,
  newLinkedNode,
  nodesChangedStored,
  refListWith,
  refsClearedByModel,
  withImageRefEdges,
  withSelection,
  withUpstreamMoved,
  type Chain,
  type NodeLink,
} from "./editingOps";
import { pruneCanvasGroups } from "./groups";
import { refCapability } from "./generationSeam";
import { MODEL_TEXTS } from "./modelTexts";
import {
  isNodeType,
  RUNTIME_NODE_KEYS,
  type Canvas,
  type CanvasEdge,
  type CanvasNode,
  type Project,
} from "./records";
import { isRefKind, REF_KINDS } from "./refKinds";

export interface EditingActions {
  setNodes: (nodes: CanvasNode[]) => void;
  setEdges: (edges: CanvasEdge[]) => void;
  removeEdge: (edgeId: string) => void;
  deleteEdge: (edgeId: string) => void;
  addNode: (type: string, position: { x: number; y: number }) => void;
  addNodeConnect: (
    type: string,
    position: { x: number; y: number },
    link?: NodeLink | null,
  ) => void;
  /**
   * Inserts the chain into the active canvas, or into the target's canvas: a chain asked for by
   * one project lands there even when the user has opened another meanwhile.
   */
  insertChain: (
    chain: Chain,
    target?: CanvasTarget,
  ) => { ids: Record<string, string>; groupId: string | null } | null;
  linkNodes: (sourceId: string, targetId: string) => void;
  syncRefEdges: (nodeId: string, sourceIds: string[]) => void;
  updateNode: (nodeId: string, patch: Partial<CanvasNode>, target?: CanvasTarget) => void;
  /** Inside a `batch`, the deletion is part of the batch's step. */
  deleteNode: (nodeId: string) => void;
  selectNode: (nodeId?: string | null) => void;
  selectNodesByIds: (ids: string[]) => void;
  applyRefPick: (nodeId: string, kind: string, path: string) => boolean;
  pickRefFromCanvas: (clickedId: string) => boolean;
  reorderUpstreamRefs: (nodeId: string, kind: string, from: number, to: number) => void;
  focusNode: (canvasId: string, nodeId: string) => void;
  pruneGroups: () => void;
}

declare module "./storeTypes" {
  interface StoreSlices {
    editing: EditingActions;
  }
}

const capOf = refCapability;

/** Whether the canvas is the one on screen, whose history and selection an edit touches. */
const onScreenOf = (s: AppState, project: Project, canvas: Canvas) =>
  project.id === s.activeProjectId && canvas.id === project.activeCanvasId;

// A failure text may quote a provider's answer, and the node keeps it in the canvas file.
const maskedPatch = (patch: Partial<CanvasNode>): Partial<CanvasNode> =>
  typeof patch.error === "string" && patch.error
    ? { ...patch, error: maskSecrets(patch.error) }
    : patch;

/** The node patch as it is kept: a failure text masked, references the new model lacks emptied. */
function keptPatch(s: AppStore, node: CanvasNode, patch: Partial<CanvasNode>): Partial<CanvasNode> {
  const masked = maskedPatch(patch);
  const params = patch.params as Record<string, unknown> | undefined;
  if (!params || params.model === undefined || node.params?.model === params.model) return masked;
  const cleared = refsClearedByModel(node, params, capOf);
  if (!cleared) return masked;
  s.showToast(cleared.notes.join(MODEL_TEXTS.modelLacksRefJoin));
  return { ...masked, params: cleared.params };
}

type GraphActions = Pick<
  EditingActions,
  | "setNodes"
  | "setEdges"
  | "removeEdge"
  | "deleteEdge"
  | "addNode"
  | "addNodeConnect"
  | "insertChain"
  | "linkNodes"
  | "syncRefEdges"
>;
type NodeActions = Pick<
  EditingActions,
  "updateNode" | "deleteNode" | "pruneGroups" | "selectNode" | "selectNodesByIds" | "focusNode"
>;
type RefActions = Pick<
  EditingActions,
  "applyRefPick" | "pickRefFromCanvas" | "reorderUpstreamRefs"
>;

/** Changes the active canvas; `touch` marks it as an edit of the project. */
const onActiveOf =
  (set: StoreSet) =>
  (fn: (c: Canvas) => Canvas, touch: boolean): void =>
    set((s) => changeCanvas(s, fn, touch));

/** The canvas's nodes and edges as a whole: set, added, inserted as a chain, linked. */
function graphActions(set: StoreSet, get: StoreGet): GraphActions {
  const onActive = onActiveOf(set);

  const addNodeWith = (
    type: string,
    position: { x: number; y: number },
    link?: NodeLink | null,
  ) => {
    const canvas = activeCanvas(get());
    if (!canvas) return;
    const { node, added } = newLinkedNode(canvas, type, position, link);
    get().batch(() =>
      set((s) => ({
        ...changeCanvas(
          s,
          (c) => ({
            ...c,
            nodes: [...c.nodes.map((n) => withSelected(n, false)), node],
            edges: added ? [...c.edges, added] : c.edges,
          }),
          true,
        ),
        selectedNodeId: node.id,
      })),
    );
  };
  return {
    setNodes: (nodes) =>
      set((s) => {
        const canvas = activeCanvas(s);
        if (!canvas || canvas.nodes === nodes) return {};
        // Selection and layout arrive on every click; only an edit of stored work is a change
        // of the project (it reorders the recent projects and is saved).
        return changeCanvas(s, (c) => ({ ...c, nodes }), nodesChangedStored(canvas.nodes, nodes));
      }),
    setEdges: (edges) => onActive((c) => (c.edges === edges ? c : { ...c, edges }), false),
    removeEdge: (edgeId) =>
      onActive(
        (c) =>
          c.edges.some((e) => e.id === edgeId)
            ? { ...c, edges: c.edges.filter((e) => e.id !== edgeId) }
            : c,
        true,
      ),
    deleteEdge: (edgeId) => {
      if (!activeCanvas(get())?.edges.some((e) => e.id === edgeId)) return;
      get().batch(() =>
        onActive((c) => ({ ...c, edges: c.edges.filter((e) => e.id !== edgeId) }), false),
      );
    },
    addNode: (type, position) => addNodeWith(type, position),
    addNodeConnect: (type, position, link) => addNodeWith(type, position, link),
    insertChain: (chain, target) => {
      const canvas = findCanvas(get(), target);
      if (!canvas || !Array.isArray(chain?.nodes) || chain.nodes.length === 0) return null;
      if (!chain.nodes.every((n) => isNodeType(n?.type))) return null;
      // The history and the selection belong to the canvas on screen.
      const onScreen = canvas === activeCanvas(get());
      const { ids, nodes, edges, groupId, newGroup } = chainPlan(chain, canvas);
      const place = () =>
        set((s) => ({
          ...changeCanvas(
            s,
            (c) => ({
              ...c,
              nodes: [
                ...(onScreen ? c.nodes.map((n) => withSelected(n, false)) : c.nodes),
                ...nodes,
              ],
              edges: [...c.edges, ...edges],
              groups: newGroup ? [...c.groups, newGroup] : c.groups,
            }),
            true,
            target,
          ),
          ...(onScreen
            ? { selectedNodeId: nodes[nodes.length - 1].id, selectedGroupId: null }
            : {}),
        }));
      if (onScreen) get().batch(place);
      else place();
      return { ids, groupId };
    },
    linkNodes: (sourceId, targetId) => {
      const canvas = activeCanvas(get());
      if (!canvas || !sourceId || !targetId) return;
      const on = (id: string) => canvas.nodes.some((n) => n.id === id);
      if (!on(sourceId) || !on(targetId)) return;
      if (canvas.edges.some((e) => e.source === sourceId && e.target === targetId)) return;
      get().batch(() =>
        onActive(
          (c) => ({ ...c, edges: [...c.edges, edge(sourceId, "out", targetId, "in")] }),
          true,
        ),
      );
    },
    syncRefEdges: (nodeId, sourceIds) => {
      const canvas = activeCanvas(get());
      if (!canvas || !nodeId || !canvas.nodes.some((n) => n.id === nodeId)) return;
      const byId = new Map(canvas.nodes.map((n) => [n.id, n]));
      const kept = (sourceIds ?? []).filter((id) => byId.has(id));
      get().batch(() => onActive((c) => withImageRefEdges(c, nodeId, kept), true));
    },
  };
}

/** One node's edits, its deletion, the selection and bringing a node into view. */
function nodeActions(set: StoreSet, get: StoreGet): NodeActions {
  return {
    updateNode: (nodeId, patch, target) => {
      const s = get();
      const project = findProject(s, target?.projectId);
      const canvas = findCanvas(s, target);
      const node = canvas?.nodes.find((n) => n.id === nodeId);
      if (!project || !canvas) return;
      const onScreen = onScreenOf(s, project, canvas);
      if (!node) {
        // A run landing on a node that was deleted while it ran: the result stays with the
        // node's undo record, so an undo brings the node back with it. The history belongs to
        // the canvas on screen; a run of another canvas has nothing to keep it in.
        if (target && onScreen) s._patchHistNode(nodeId, maskedPatch(patch));
        return;
      }
      const effective = keptPatch(s, node, patch);
      const apply = () =>
        set((st) =>
          changeCanvas(
            st,
            (c) => {
              if (!c.nodes.some((n) => n.id === nodeId)) return c;
              return {
                ...c,
                nodes: c.nodes.map((n) => (n.id === nodeId ? { ...n, ...effective } : n)),
              };
            },
            true,
            { projectId: project.id, canvasId: canvas.id },
          ),
        );
      // Run results record no step; the keyed edits of one node merge into one.
      if (onScreen && Object.keys(effective).some((k) => !RUNTIME_NODE_KEYS.has(k))) {
        s.batch(apply, { merge: `u:${nodeId}` });
      } else apply();
    },
    deleteNode: (nodeId) => {
      const canvas = activeCanvas(get());
      if (!canvas || !canvas.nodes.some((n) => n.id === nodeId)) return;
      get().batch(() => {
        set((s) => ({
          ...changeCanvas(
            s,
            (c) => ({
              ...c,
              nodes: c.nodes.filter((n) => n.id !== nodeId),
              edges: c.edges.filter((e) => e.source !== nodeId && e.target !== nodeId),
            }),
            false,
          ),
          selectedNodeId: s.selectedNodeId === nodeId ? null : s.selectedNodeId,
        }));
        get().pruneGroups();
      });
    },
    pruneGroups: () =>
      set((s) => {
        const patch = changeCanvas(s, pruneCanvasGroups, false);
        const canvas = activeCanvas({ ...s, ...patch } as AppState);
        const keep =
          s.selectedGroupId == null || !!canvas?.groups.some((g) => g.id === s.selectedGroupId);
        return keep ? patch : { ...patch, selectedGroupId: null };
      }),
    selectNode: (nodeId) => {
      if (nodeId) {
        set({ selectedNodeId: nodeId, selectedGroupId: null });
        return;
      }
      set((s) => ({
        ...changeCanvas(s, (c) => withSelection(c, () => false), false),
        selectedNodeId: null,
      }));
    },
    selectNodesByIds: (ids) => {
      const wanted = new Set(ids);
      set((s) => ({
        ...changeCanvas(s, (c) => withSelection(c, (n) => wanted.has(n.id)), false),
        selectedNodeId: ids.length > 0 ? ids[ids.length - 1] : null,
        selectedGroupId: null,
      }));
    },
    focusNode: (canvasId, nodeId) =>
      set((s) => {
        const project = findProject(s);
        const base = {
          selectedNodeId: nodeId,
          assetPanelOpen: false,
          focusNodeReq: { id: nodeId, ts: Date.now() },
        };
        if (!project) return base;
        const changed = focusedProject(project, canvasId, nodeId);
        const projects =
          changed === project ? s.projects : s.projects.map((p) => (p === project ? changed : p));
        return followActive(s, { ...base, projects });
      }),
  };
}

/** A node's references: picked by the user, picked from the canvas, reordered. */
function refActions(set: StoreSet, get: StoreGet): RefActions {
  const onActive = onActiveOf(set);
  return {
    applyRefPick: (nodeId, kind, path) => {
      if (!path || !isRefKind(kind)) return false;
      const s = get();
      const canvas = activeCanvas(s);
      const node = canvas?.nodes.find((n) => n.id === nodeId);
      if (!canvas || !node) return false;
      const answer = refListWith(canvas, node, kind, path, capOf);
      if ("refusal" in answer) {
        s.showToast(answer.refusal);
        return false;
      }
      const def = REF_KINDS[kind];
      s.updateNode(nodeId, {
        params: { ...node.params, [def.listKey]: answer.list, [def.singleKey]: answer.list[0] },
      });
      return true;
    },
    pickRefFromCanvas: (clickedId) => {
      const s = get();
      const pick = s.refPick;
      if (!pick || pick.mode !== "canvas") return false;
      const clicked = activeCanvas(s)?.nodes.find((n) => n.id === clickedId);
      const answer = canvasPickOutput(pick, clickedId, clicked);
      if ("refusal" in answer) {
        if (answer.refusal) s.showToast(answer.refusal);
        return false;
      }
      const ok = s.applyRefPick(pick.nodeId, answer.kind, answer.output);
      if (ok) set({ refPick: null });
      return ok;
    },
    reorderUpstreamRefs: (nodeId, kind, from, to) => {
      if (!activeCanvas(get())) return;
      get().batch(() => onActive((c) => withUpstreamMoved(c, nodeId, kind, from, to), false));
    },
  };
}

export function createEditingSlice(set: StoreSet, get: StoreGet): EditingActions {
  return { ...graphActions(set, get), ...nodeActions(set, get), ...refActions(set, get) };
}
