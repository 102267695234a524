// React Flow's change events turned back into store actions: node moves, selections and removals,
// edge changes, and the deletion that waits for the user's confirmation.
import { useCallback, useEffect, useMemo, type RefObject } from "react";
import type { Edge, EdgeChangeset, NodeChangeset, OnBeforeDelete } from "@xyflow/react";
import { useAppStore } from "../model/appStore";
import { activeCanvas } from "../model/canvasChange";
import type { CanvasEdge, CanvasNode } from "../model/records";
import {
  fromFlowEdge,
  fromFlowNodes,
  type FlowNode,
  type FlowNodeCache,
  type NodeContext,
} from "./flowMapping";
import { FRAME_MOVES_FROM, FrameMoves } from "./frameMoves";
import { modalOpen } from "./keyMap";

// The node changes that may select or unselect a node.
const SELECTING_CHANGES = ["select", "remove", "add", "replace", "update", "data"] as const;
// One Delete press removes edges and nodes in two change calls; they share one undo step.
const DELETE_STEP = { tick: true };

function artifactCount(n: CanvasNode | undefined): number {
  return n && Array.isArray(n.artifacts) ? n.artifacts.length : 0;
}

/** The new edge list with every edge that did not change kept as the same object. */
function keepUnchangedEdges(before: readonly CanvasEdge[], after: CanvasEdge[]): CanvasEdge[] {
  const byId = new Map(before.map((e) => [e.id, e as CanvasEdge & { selected?: boolean }]));
  let same = before.length === after.length;
  const out = after.map((e, i) => {
    const old = byId.get(e.id);
    const kept =
      old &&
      old.source === e.source &&
      old.target === e.target &&
      old.sourceHandle === e.sourceHandle &&
      old.targetHandle === e.targetHandle &&
      !!old.selected === !!(e as { selected?: boolean }).selected
        ? old
        : e;
    if (kept !== before[i]) same = false;
    return kept;
  });
  return same ? (before as CanvasEdge[]) : out;
}

/** Node changes applied to the store; a removal of nodes with history asks first. */
function applyNodeChanges(
  changes: NodeChangeset<FlowNode>,
  cache: FlowNodeCache,
  context: NodeContext,
): void {
  const s = useAppStore.getState();
  const c = activeCanvas(s);
  if (!c) return;
  const removed = changes.getByType("remove").map((ch) => ch.id);
  if (removed.length > 0) {
    const byId = new Map(c.nodes.map((n) => [n.id, n]));
    const count = removed.reduce((sum, id) => sum + artifactCount(byId.get(id)), 0);
    if (removed.some((id) => artifactCount(byId.get(id)) > 0)) {
      s.setNodeDelReq({ nodeIds: removed, count });
      return;
    }
  }
  const flow = changes.applyTo(cache.map(c.nodes, context));
  const next = fromFlowNodes(flow, c.nodes);
  if (removed.length === 0) s.setNodes(next);
  else
    s.batch(() => {
      s.setNodes(next);
      const gone = new Set(removed);
      const after = activeCanvas(useAppStore.getState());
      if (after) s.setEdges(after.edges.filter((e) => !gone.has(e.source) && !gone.has(e.target)));
      s.pruneGroups();
    }, DELETE_STEP);
  // Only places and sizes changed (the moves of a drag): the selection is as it was.
  if (!SELECTING_CHANGES.some((t) => changes.getByType(t).length > 0)) return;
  const selectedIds = next.filter((n) => n.selected).map((n) => n.id);
  const cur = useAppStore.getState().selectedNodeId;
  if (!cur || !selectedIds.includes(cur)) {
    const last = selectedIds.length ? selectedIds[selectedIds.length - 1] : null;
    if (last !== cur) s.selectNode(last);
  }
}

function onEdgesChange(changes: EdgeChangeset<Edge>): void {
  const s = useAppStore.getState();
  const c = activeCanvas(s);
  if (!c) return;
  const flow = changes.applyTo(c.edges.map((e) => ({ ...e, selected: !!(e as Edge).selected })));
  const apply = () => s.setEdges(keepUnchangedEdges(c.edges, flow.map(fromFlowEdge)));
  if (changes.getByType("remove").length > 0) s.batch(apply, DELETE_STEP);
  else apply();
}

// A deletion that waits for confirmation holds back the removal of its nodes' edges too:
// confirming removes both in one step, cancelling keeps the canvas as it was.
const onBeforeDelete: OnBeforeDelete<FlowNode, Edge> = async ({ nodes, edges }) => {
  if (modalOpen()) return false;
  const withHistory = nodes.filter((n) => artifactCount(n.data) > 0);
  if (withHistory.length === 0) return true;
  const s = useAppStore.getState();
  const ids = nodes.map((n) => n.id);
  s.setNodeDelReq({
    nodeIds: ids,
    count: nodes.reduce((sum, n) => sum + artifactCount(n.data), 0),
  });
  const held = new Set(ids);
  return { nodes: [], edges: edges.filter((e) => !held.has(e.source) && !held.has(e.target)) };
};

export function useFlowChanges(cache: FlowNodeCache, contextRef: RefObject<NodeContext>) {
  const moves = useMemo(
    () =>
      new FrameMoves(
        (changes: NodeChangeset<FlowNode>) => applyNodeChanges(changes, cache, contextRef.current),
        () => (activeCanvas(useAppStore.getState())?.nodes.length ?? 0) >= FRAME_MOVES_FROM,
      ),
    [cache, contextRef],
  );
  // A view that goes mid-drag keeps the last move.
  useEffect(() => () => moves.flush(), [moves]);
  const onNodesChange = useCallback(
    (changes: NodeChangeset<FlowNode>) => moves.take(changes),
    [moves],
  );
  return { moves, onNodesChange, onEdgesChange, onBeforeDelete };
}
