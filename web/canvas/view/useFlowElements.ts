// The flow nodes and edges of the canvas shown, mapped from the store's records through caches
// that keep unchanged elements as the very objects React Flow already holds.
import { useEffect, useMemo, useRef, type RefObject } from "react";
import { useAppStore } from "../model/appStore";
import { activeCanvas } from "../model/canvasChange";
import type { Canvas } from "../model/records";
import { useCardBox } from "../nodes/nodeComponents";
import {
  FlowEdgeCache,
  FlowNodeCache,
  fromFlowNodes,
  type NodeContext,
  type StoryboardClasses,
  sameStoryboardClasses,
  storyboardClasses,
  toFlowEdges,
} from "./flowMapping";
import { useLongPress } from "./groups/longPress";

export function useFlowElements(canvas: Canvas) {
  const selectedGroupId = useAppStore((s) => s.selectedGroupId);
  const refPick = useAppStore((s) => s.refPick);
  const groupAddPick = useAppStore((s) => s.groupAddPick);
  const longPressId = useLongPress((st) => st.nodeId);
  const cardBox = useCardBox();

  const cache = useMemo(() => new FlowNodeCache(), []);
  // The same answer is kept while it marks the same nodes: a new one would make every flow node's
  // class again on each move of a drag.
  const storyboardRef = useRef<StoryboardClasses | null>(null);
  const storyboard = useMemo(() => {
    const next = storyboardClasses(canvas.nodes, canvas.groups);
    const last = storyboardRef.current;
    return last && sameStoryboardClasses(last, next) ? last : next;
  }, [canvas.nodes, canvas.groups]);
  storyboardRef.current = storyboard;
  const nodeContext: NodeContext = useMemo(
    () => ({ storyboard, longPressId, selectedGroupId, refPick, groupAddPick, cardBox }),
    [storyboard, longPressId, selectedGroupId, refPick, groupAddPick, cardBox],
  );
  // Change handlers map the store's current nodes with the context last drawn: the cache then
  // answers with the very flow nodes React Flow holds.
  const contextRef: RefObject<NodeContext> = useRef(nodeContext);
  contextRef.current = nodeContext;
  const nodes = useMemo(
    () => cache.map(canvas.nodes, nodeContext),
    [cache, canvas.nodes, nodeContext],
  );
  useCardSizesKept(cardBox, cache, contextRef);
  const edgeCache = useMemo(() => new FlowEdgeCache(), []);
  const { edges, gradients } = useMemo(
    () => toFlowEdges({ nodes: canvas.nodes, edges: canvas.edges }, edgeCache),
    [canvas.nodes, canvas.edges, edgeCache],
  );
  return { cache, contextRef, nodes, edges, gradients, refPick, groupAddPick };
}

/**
 * New card sizes (the shape of a picture that came in): the nodes keep the sizes they are drawn
 * at, for what reads them from the store (minimap, group frames, guides, placement), as React
 * Flow's own measurements are kept.
 */
function useCardSizesKept(
  cardBox: NodeContext["cardBox"],
  cache: FlowNodeCache,
  contextRef: RefObject<NodeContext>,
): void {
  const firstCardBox = useRef(cardBox);
  useEffect(() => {
    const s = useAppStore.getState();
    const c = activeCanvas(s);
    if (!c || !cardBox || cardBox === firstCardBox.current) return;
    const next = fromFlowNodes(cache.map(c.nodes, contextRef.current), c.nodes);
    if (next !== c.nodes) s.setNodes(next);
  }, [cardBox, cache, contextRef]);
}
