// Node and edge editing on a canvas: adding, linking, updating and deleting nodes, the
// selection, a node's reference lists, and bringing a node into view. Actions work on the
// active canvas unless they take explicit ids, and record their undo step before they change it.
import { maskSecrets } from "../../frame/secretValues";
import type { AppState, StoreGet, StoreSet } from "./storeTypes";
import {
  activeCanvas,
  changeCanvas,
  findCanvas,
  findProject,
  followActive,
  mapNodes,
  withSelected,
  type CanvasTarget,
} from "./canvasChange";
import { pruneCanvasGroups } from "./groups";
import { refCapability, type RefKind } from "./generationSeam";
import { MODEL_TEXTS } from "./modelTexts";
import {
  isNodeType,
  makeNode,
  mediaTypeOf,
  newId,
  nextNodeTitle,
  NODE_FIELDS,
  NODE_TYPES,
  RUNTIME_NODE_KEYS,
  type Canvas,
  type CanvasEdge,
  type CanvasGroup,
  type CanvasNode,
  type GroupKind,
  type NodeOutput,
} from "./records";
import { isRefKind, MEDIA_TYPE_NAMES, REF_KINDS } from "./refKinds";

interface NodeLink {
  direction: "source" | "target" | string;
  nodeId: string;
  handleId: string;
}

export interface ChainNode {
  key?: string;
  type: string;
  position?: { x: number; y: number };
  title?: string;
  prompt?: string;
  params?: Record<string, unknown>;
  output?: NodeOutput;
  isUpload?: boolean;
}

export interface Chain {
  nodes: ChainNode[];
  edges?: [string, string][];
  group?: { id?: string; name?: string; kind?: GroupKind };
}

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

const STORED_KEYS = NODE_FIELDS.filter((f) => f.persist !== false).map((f) => f.key);

/** Whether a stored field differs; selection and measured sizes are not stored fields. */
function storedFieldsDiffer(a: CanvasNode, b: CanvasNode): boolean {
  for (const key of STORED_KEYS) {
    const x = a[key] as unknown;
    const y = b[key] as unknown;
    if (x === y) continue;
    if (key === "position") {
      if (a.position?.x === b.position?.x && a.position?.y === b.position?.y) continue;
    }
    return true;
  }
  return false;
}

function nodesChangedStored(before: CanvasNode[], after: CanvasNode[]): boolean {
  if (before.length !== after.length) return true;
  return after.some(
    (n, i) => n !== before[i] && (n.id !== before[i].id || storedFieldsDiffer(before[i], n)),
  );
}

function edge(
  source: string,
  sourceHandle: string,
  target: string,
  targetHandle: string,
): CanvasEdge {
  return { id: newId(), source, sourceHandle, target, targetHandle };
}

const isText = (v: unknown): v is string => typeof v === "string";

function refList(params: Record<string, unknown> | undefined, kind: RefKind): string[] {
  const def = REF_KINDS[kind];
  const list = params?.[def.listKey];
  return Array.isArray(list) ? list.filter((p): p is string => isText(p) && p !== "") : [];
}

function hasRefs(params: Record<string, unknown> | undefined, kind: RefKind): boolean {
  const single = params?.[REF_KINDS[kind].singleKey];
  return (isText(single) && single !== "") || refList(params, kind).length > 0;
}

function firstOutput(output: NodeOutput | undefined): string {
  const v = Array.isArray(output) ? output[0] : output;
  return isText(v) ? v : "";
}

export function createEditingSlice(set: StoreSet, get: StoreGet): EditingActions {
  const onActive = (fn: (c: Canvas) => Canvas, touch: boolean) =>
    set((s) => changeCanvas(s, fn, touch));

  const addNodeWith = (
    type: string,
    position: { x: number; y: number },
    link?: NodeLink | null,
  ) => {
    const canvas = activeCanvas(get());
    if (!canvas) return;
    const node: CanvasNode = {
      ...makeNode(type, position),
      title: nextNodeTitle(type, canvas),
      selected: true,
    };
    const def = NODE_TYPES[node.type];
    let added: CanvasEdge | null = null;
    if (link) {
      added =
        link.direction === "source"
          ? edge(link.nodeId, link.handleId, node.id, def.inputs[0]?.id ?? "in")
          : edge(node.id, def.outputs[0]?.id ?? "out", link.nodeId, link.handleId);
    }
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

  const actions: EditingActions = {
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
      const ids: Record<string, string> = {};
      const made = chain.nodes.map((spec, i) => {
        const base = makeNode(spec.type, spec.position ?? { x: 0, y: 0 });
        const node: CanvasNode = {
          ...base,
          // Titles are counted against the canvas as it was before the chain.
          title: spec.title ?? nextNodeTitle(spec.type, canvas),
          prompt: spec.prompt ?? "",
          params: { ...base.params, ...(spec.params ?? {}) },
          output: spec.output ?? null,
          isUpload: !!spec.isUpload,
          selected: false,
        };
        ids[spec.key ?? String(i)] = node.id;
        return node;
      });
      const edges = (chain.edges ?? [])
        .filter(([from, to]) => ids[from] !== undefined && ids[to] !== undefined)
        .map(([from, to]) => edge(ids[from], "out", ids[to], "in"));
      let groupId: string | null = null;
      let newGroup: CanvasGroup | null = null;
      if (chain.group) {
        const g = chain.group;
        if (g.id && canvas.groups.some((x) => x.id === g.id)) {
          groupId = g.id;
        } else {
          const kind: GroupKind = g.kind === "storyboard" ? "storyboard" : "normal";
          const name =
            g.name ||
            (kind === "storyboard" ? MODEL_TEXTS.storyboardGroupName : MODEL_TEXTS.normalGroupName);
          newGroup = { id: newId(), name, kind, color: null };
          groupId = newGroup.id;
        }
      }
      const nodes = groupId ? made.map((n) => ({ ...n, groupId })) : made;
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
      get().batch(() =>
        onActive((c) => {
          const types = new Map(c.nodes.map((n) => [n.id, mediaTypeOf(n.type)]));
          const others = c.edges.filter(
            (e) => !(e.target === nodeId && types.get(e.source) === "image"),
          );
          return { ...c, edges: [...others, ...kept.map((id) => edge(id, "out", nodeId, "in"))] };
        }, true),
      );
    },
    updateNode: (nodeId, patch, target) => {
      const s = get();
      const project = findProject(s, target?.projectId);
      const canvas = findCanvas(s, target);
      const node = canvas?.nodes.find((n) => n.id === nodeId);
      if (!project || !canvas) return;
      // A failure text may quote a provider's answer, and the node keeps it in the canvas file.
      const masked =
        typeof patch.error === "string" && patch.error
          ? { ...patch, error: maskSecrets(patch.error) }
          : patch;
      if (!node) {
        // A run landing on a node that was deleted while it ran: the result stays with the
        // node's undo record, so an undo brings the node back with it. The history belongs to
        // the canvas on screen; a run of another canvas has nothing to keep it in.
        const onScreen = project.id === s.activeProjectId && canvas.id === project.activeCanvasId;
        if (target && onScreen) s._patchHistNode(nodeId, masked);
        return;
      }
      let effective = masked;
      const params = patch.params as Record<string, unknown> | undefined;
      if (params && params.model !== undefined && node.params?.model !== params.model) {
        const cleared = { ...params };
        const notes: string[] = [];
        for (const kind of ["image", "video", "audio"] as const) {
          if (refCapability(params.model as string, kind).on) continue;
          const held =
            hasRefs(params, kind) ||
            hasRefs(node.params, kind) ||
            (kind === "video" && isText(params.ref_video) && params.ref_video !== "");
          if (!held) continue;
          cleared[REF_KINDS[kind].singleKey] = "";
          cleared[REF_KINDS[kind].listKey] = [];
          notes.push(MODEL_TEXTS.modelLacksRef(REF_KINDS[kind].name));
        }
        if (notes.length > 0) {
          effective = { ...effective, params: cleared };
          s.showToast(notes.join(MODEL_TEXTS.modelLacksRefJoin));
        }
      }
      const onScreen = project.id === s.activeProjectId && canvas.id === project.activeCanvasId;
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
        ...changeCanvas(
          s,
          (c) => {
            const nodes = mapNodes(c.nodes, (n) => withSelected(n, false));
            return nodes === c.nodes ? c : { ...c, nodes };
          },
          false,
        ),
        selectedNodeId: null,
      }));
    },
    selectNodesByIds: (ids) => {
      const wanted = new Set(ids);
      set((s) => ({
        ...changeCanvas(
          s,
          (c) => {
            const nodes = mapNodes(c.nodes, (n) => withSelected(n, wanted.has(n.id)));
            return nodes === c.nodes ? c : { ...c, nodes };
          },
          false,
        ),
        selectedNodeId: ids.length > 0 ? ids[ids.length - 1] : null,
        selectedGroupId: null,
      }));
    },
    applyRefPick: (nodeId, kind, path) => {
      if (!path || !isRefKind(kind)) return false;
      const s = get();
      const canvas = activeCanvas(s);
      const node = canvas?.nodes.find((n) => n.id === nodeId);
      if (!canvas || !node) return false;
      const def = REF_KINDS[kind];
      const cap = refCapability(node.params?.model as string | undefined, kind);
      if (!cap.on) {
        s.showToast(MODEL_TEXTS.currentModelLacks(def.name));
        return false;
      }
      const byId = new Map(canvas.nodes.map((n) => [n.id, n]));
      const upstream = canvas.edges.filter((e) => {
        if (e.target !== nodeId) return false;
        const src = byId.get(e.source);
        const media = src && mediaTypeOf(src.type);
        return !!src && !!media && def.fills.includes(media) && firstOutput(src.output) !== "";
      }).length;
      let own = refList(node.params, kind);
      const single = node.params?.[def.singleKey];
      if (own.length === 0 && isText(single) && single !== "") own = [single];
      const max = cap.max && cap.max > 0 ? cap.max : 1;
      if (upstream + own.length >= max) {
        s.showToast(MODEL_TEXTS.refLimit(max, def.name));
        return false;
      }
      const list = [...own, path];
      s.updateNode(nodeId, {
        params: { ...node.params, [def.listKey]: list, [def.singleKey]: list[0] },
      });
      return true;
    },
    pickRefFromCanvas: (clickedId) => {
      const s = get();
      const pick = s.refPick;
      if (!pick || pick.mode !== "canvas") return false;
      if (clickedId === pick.nodeId) {
        s.showToast(MODEL_TEXTS.pickSelf);
        return false;
      }
      const clicked = activeCanvas(s)?.nodes.find((n) => n.id === clickedId);
      const media = clicked && mediaTypeOf(clicked.type);
      if (!clicked || !media) {
        s.showToast(MODEL_TEXTS.nodeNotFound);
        return false;
      }
      if (!isRefKind(pick.kind)) return false;
      if (!REF_KINDS[pick.kind].fills.includes(media)) {
        const kindMedia = pick.kind as keyof typeof MEDIA_TYPE_NAMES;
        s.showToast(
          MODEL_TEXTS.cannotFill(
            MEDIA_TYPE_NAMES[media] ?? media,
            MEDIA_TYPE_NAMES[kindMedia] ?? pick.kind,
          ),
        );
        return false;
      }
      const output = firstOutput(clicked.output);
      if (!output) {
        s.showToast(MODEL_TEXTS.noOutputYet);
        return false;
      }
      const ok = s.applyRefPick(pick.nodeId, pick.kind, output);
      if (ok) set({ refPick: null });
      return ok;
    },
    reorderUpstreamRefs: (nodeId, kind, from, to) => {
      if (!activeCanvas(get())) return;
      get().batch(() =>
        onActive((c) => {
          const types = new Map(c.nodes.map((n) => [n.id, mediaTypeOf(n.type)]));
          const positions: number[] = [];
          c.edges.forEach((e, i) => {
            if (e.target === nodeId && types.get(e.source) === kind) positions.push(i);
          });
          if (!Number.isInteger(from) || from < 0 || from >= positions.length) return c;
          const dest = Math.min(Math.max(Math.trunc(Number(to) || 0), 0), positions.length - 1);
          if (dest === from) return c;
          const run = positions.map((i) => c.edges[i]);
          const [moved] = run.splice(from, 1);
          run.splice(dest, 0, moved);
          const inRun = new Set(positions);
          const rest = c.edges.filter((_, i) => !inRun.has(i));
          // Nothing of the run stands before its first position, so that is where it goes back.
          const before = positions[0];
          return { ...c, edges: [...rest.slice(0, before), ...run, ...rest.slice(before)] };
        }, false),
      );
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
        const canvases = project.canvases.map((c) => {
          const nodes = mapNodes(c.nodes, (n) => withSelected(n, n.id === nodeId));
          return nodes === c.nodes ? c : { ...c, nodes };
        });
        const switchTo = project.canvases.some((c) => c.id === canvasId)
          ? canvasId
          : project.activeCanvasId;
        const same =
          switchTo === project.activeCanvasId &&
          canvases.every((c, i) => c === project.canvases[i]);
        const changed = same ? project : { ...project, canvases, activeCanvasId: switchTo };
        const projects =
          changed === project ? s.projects : s.projects.map((p) => (p === project ? changed : p));
        return followActive(s, { ...base, projects });
      }),
  };
  return actions;
}
