// The interactive graph of the active canvas. It holds no graph of its own: it draws from the
// main store and turns React Flow's change events back into store actions.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  Background,
  BackgroundVariant,
  ReactFlow,
  useReactFlow,
  useReactFlowStoreApi,
  type Connection,
  type Edge,
  type EdgeChangeset,
  type FinalConnectionState,
  type InternalNode,
  type Node,
  type NodeChangeset,
  type OnBeforeDelete,
  type Viewport as FlowViewport,
} from "@xyflow/react";
import { useAppStore } from "../model/appStore";
import { activeCanvas, viewingOnly } from "../model/canvasChange";
import { CONNECT_RULES } from "../model/connectRules";
import { mediaTypeOf, type Canvas, type CanvasEdge, type CanvasNode } from "../model/records";
import { isMobileMode } from "../../frame/runMode";
import { GenerationNodeCard, useCardBox } from "../nodes/nodeComponents";
import { CutEdge } from "./CutEdge";
import {
  FlowEdgeCache,
  FlowNodeCache,
  GRADIENT_STOPS,
  SHARED_GRADIENT_ID,
  canvasPickActive,
  fromFlowEdge,
  fromFlowNodes,
  nodeSize,
  sameStoryboardClasses,
  storyboardClasses,
  toFlowEdges,
  type FlowNode,
  type StoryboardClasses,
} from "./flowMapping";
import {
  MAX_ZOOM,
  MIN_ZOOM,
  modalOpen,
  pickCursorLabel,
  pickBarText,
  useCanvasKeys,
} from "./keyMap";
import { lastCanvasZoneSize, rememberCanvasZoneSize } from "./zoneSize";
import { FRAME_MOVES_FROM, FrameMoves } from "./frameMoves";
import { FlowCulling, cullArea, nextCullArea, viewRect, type Rect } from "./culling";
import { fitCanvas } from "./dock/fitCanvas";
import { TouchViewport, usePortraitPhone } from "./TouchViewport";
import { VIEW_TEXTS } from "./viewTexts";
import { GroupLayer } from "./groups/GroupLayer";
import { MultiSelectBar } from "./groups/MultiSelectBar";
import { membershipOnDragStop } from "./groups/membership";
import {
  longPressEnd,
  longPressMove,
  longPressStart,
  noteDragStart,
  useLongPress,
} from "./groups/longPress";
import { CanvasContextMenu, type MenuRecord } from "./menus/CanvasContextMenu";
import { PendingConnectionLine } from "./menus/PendingConnectionLine";
import { SnapGuides } from "./dock/SnapGuides";
import { setNodeDragging } from "./dock/nodeDrag";
import { SnapGuideLines } from "./dock/SnapGuideLines";
import { fitPadding } from "./dock/fitPadding";
import "./canvas.css";

type PendingLine = { from: { x: number; y: number }; to: { x: number; y: number } };

const nodeTypes = { thumb: GenerationNodeCard };
const edgeTypes = { cut: CutEdge };
// The node changes that may select or unselect a node.
const SELECTING_CHANGES = ["select", "remove", "add", "replace", "update", "data"] as const;
const DELETE_KEYS = ["Delete", "Backspace"];
const SNAP_GRID: [number, number] = [16, 16];
// The pan buttons are kept as the same arrays: React Flow binds its pane's wheel listener again
// whenever it is handed a new one, and the view renders at every move of a drag. A browser then
// repaints the whole canvas to find where wheel events are taken.
const PAN_ANY_BUTTON = [0, 1];
const PAN_MIDDLE_BUTTON = [1];
const CONNECTION_LINE = { stroke: "rgba(255,255,255,0.3)", strokeWidth: 1.2 };
const PRO = { hideAttribution: true };
const FIT_FIRST = { padding: fitPadding(0.3), maxZoom: 1 };
// What React Flow is given until a canvas shown for the first time has been fitted.
const NOTHING = { nodes: [] as FlowNode[], edges: [] as Edge[] };
/** A drag that moved no more than this (canvas units, either axis) leaves no undo step. */
const DRAG_STEP_MIN = 2;

const useActiveCanvas = () => useAppStore((s) => activeCanvas(s));

// One Delete press removes edges and nodes in two change calls; they share one undo step.
const DELETE_STEP = { tick: true };

/**
 * Inside the zone's provider React Flow takes the nodes of its props in an effect, a render after
 * its first: the window showed the empty pane for a frame and drew the cards in another task. Its
 * stores are handed the first nodes on the view's first render instead, before React Flow mounts
 * (it listens to its node stores only once mounted), as it seeds them itself when it owns the
 * provider; the props' nodes it adopts next are the very same objects.
 */
function handOverFirstNodes(
  optionsStore: ReturnType<typeof useReactFlowStoreApi>["optionsStore"],
  shown: { nodes: FlowNode[]; edges: Edge[] },
): void {
  const rf = optionsStore.getState();
  if (rf.panZoom) return;
  rf.setNodes(shown.nodes);
  rf.setEdges(shown.edges);
}

function artifactCount(n: CanvasNode | undefined): number {
  return n && Array.isArray(n.artifacts) ? n.artifacts.length : 0;
}

export function CanvasView() {
  const canvas = useActiveCanvas();
  if (!canvas) return null;
  return <CanvasFlow canvas={canvas} />;
}

function CanvasFlow({ canvas }: { canvas: Canvas }) {
  const rf = useReactFlow();
  const interactionMode = useAppStore((s) => s.interactionMode);
  // A version opened to look at is moved about and zoomed, never edited.
  const viewOnly = useAppStore(viewingOnly);
  const snapEnabled = useAppStore((s) => s.snapEnabled);
  const selectedGroupId = useAppStore((s) => s.selectedGroupId);
  const refPick = useAppStore((s) => s.refPick);
  const groupAddPick = useAppStore((s) => s.groupAddPick);
  const focusNodeReq = useAppStore((s) => s.focusNodeReq);
  const selecting = useAppStore((s) => s.selecting);
  const longPressId = useLongPress((st) => st.nodeId);
  const cardBox = useCardBox();
  const portraitPhone = usePortraitPhone();
  const phone = isMobileMode();
  const [spaceHeld, setSpaceHeld] = useState(false);
  const [menu, setMenu] = useState<MenuRecord | null>(null);
  const [pendingLine, setPendingLine] = useState<PendingLine | null>(null);
  const [guides, setGuides] = useState<{ v: number | null; h: number | null }>({
    v: null,
    h: null,
  });
  const lastMouse = useRef<{ x: number; y: number } | null>(null);
  const dragStart = useRef<{ x: number; y: number } | null>(null);
  const snapped = useRef<{ id: string; x: number; y: number } | null>(null);
  const areaRef = useRef<HTMLDivElement | null>(null);

  // The first-show memo: the canvas shown first, its stored viewport, and whether it is fitted.
  // React Flow fits when its nodes are first measured: a canvas shown empty would be fitted
  // around the first node added to it, moving the view away from where the user clicked.
  const [memo] = useState(() => ({
    id: canvas.id,
    viewport: canvas.viewportSet ? canvas.viewport : null,
    fit: !canvas.viewportSet && canvas.nodes.length > 0,
  }));

  // ---- flow elements ----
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
  const nodeContext = useMemo(
    () => ({ storyboard, longPressId, selectedGroupId, refPick, groupAddPick, cardBox }),
    [storyboard, longPressId, selectedGroupId, refPick, groupAddPick, cardBox],
  );
  // Change handlers map the store's current nodes with the context last drawn: the cache then
  // answers with the very flow nodes React Flow holds.
  const contextRef = useRef(nodeContext);
  contextRef.current = nodeContext;
  const nodes = useMemo(
    () => cache.map(canvas.nodes, nodeContext),
    [cache, canvas.nodes, nodeContext],
  );
  // New card sizes (the shape of a picture that came in): the nodes keep the sizes they are drawn
  // at, for what reads them from the store (minimap, group frames, guides, placement), as React
  // Flow's own measurements are kept.
  const firstCardBox = useRef(cardBox);
  useEffect(() => {
    const s = useAppStore.getState();
    const c = activeCanvas(s);
    if (!c || !cardBox || cardBox === firstCardBox.current) return;
    const next = fromFlowNodes(cache.map(c.nodes, contextRef.current), c.nodes);
    if (next !== c.nodes) s.setNodes(next);
  }, [cardBox, cache]);
  const edgeCache = useMemo(() => new FlowEdgeCache(), []);
  const { edges: allEdges, gradients } = useMemo(
    () => toFlowEdges({ nodes: canvas.nodes, edges: canvas.edges }, edgeCache),
    [canvas.nodes, canvas.edges, edgeCache],
  );

  // ---- the mounted area ----
  // Worked out from the stored viewport and the zone's last size before React Flow has measured
  // the pane, so that the first frame mounts only what is on view, and again at each viewport
  // change that leaves the area. A canvas shown for the first time is fitted around its nodes
  // once the pane has a size, and shows nothing until then.
  const { viewportStore, optionsStore } = useReactFlowStoreApi();
  const [area, setArea] = useState<Rect | null>(() => {
    if (!memo.viewport) return null;
    const { width, height } = lastCanvasZoneSize();
    const { x, y, zoom } = memo.viewport;
    return nextCullArea(null, viewRect([x, y, zoom], width, height), 0);
  });
  const mountedArea = useRef(area);
  const fitPending = useRef(memo.fit);
  const grown = useRef(false);
  useEffect(() => {
    // The first fit waits for the pane's size and React Flow's zoom, which sets its first view
    // just after it is published: the fit follows in a microtask. The view it sets comes back
    // through `follow` with the area around it.
    let fitQueued = false;
    let live = true;
    const fitFirst = () => {
      if (!fitPending.current || fitQueued) return;
      const { width, height } = viewportStore.getState();
      if (!(width > 0 && height > 0) || !optionsStore.getState().panZoom) return;
      fitQueued = true;
      queueMicrotask(() => {
        if (!live) return;
        fitPending.current = false;
        const c = activeCanvas(useAppStore.getState());
        if (c) fitCanvas(rf, c.nodes, viewportStore.getState(), FIT_FIRST);
        follow(viewportStore.getState());
      });
    };
    // The first area is the view alone, so that the canvas opens as fast as what is on screen
    // lets it; the margin is mounted in the task after the first frame of cards has been drawn.
    let frame = 0;
    let grow: ReturnType<typeof setTimeout> | 0 = 0;
    const growArea = () => {
      grow = 0;
      const { transform, width, height } = viewportStore.getState();
      const now = viewRect(transform, width, height);
      if (!now) return;
      mountedArea.current = cullArea(now);
      setArea(mountedArea.current);
    };
    const follow = (s: { transform: readonly number[]; width: number; height: number }) => {
      fitFirst();
      if (fitPending.current) return;
      const view = viewRect(s.transform, s.width, s.height);
      const first = mountedArea.current === null;
      const next = nextCullArea(mountedArea.current, view, first ? 0 : undefined);
      if (next !== mountedArea.current) {
        mountedArea.current = next;
        setArea(next);
      }
      if (next && !grown.current) {
        grown.current = true;
        frame = requestAnimationFrame(() => {
          frame = 0;
          grow = setTimeout(growArea, 0);
        });
      }
    };
    follow(viewportStore.getState());
    const offView = viewportStore.subscribe(follow);
    const offOptions = optionsStore.subscribe(
      () => fitPending.current && follow(viewportStore.getState()),
    );
    return () => {
      live = false;
      if (frame || grow) grown.current = false;
      if (frame) cancelAnimationFrame(frame);
      if (grow) clearTimeout(grow);
      offView();
      offOptions();
    };
  }, [viewportStore, optionsStore, rf]);
  const culling = useMemo(() => new FlowCulling(), []);
  // A canvas shown for the first time has its first area once it has been fitted.
  const shown = memo.fit && !area ? NOTHING : culling.apply(nodes, allEdges, area);
  useState(() => handOverFirstNodes(optionsStore, shown));

  // The size is kept for whoever lands nodes "in the middle of the view" while it is away.
  useEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    const measure = () => rememberCanvasZoneSize(area.clientWidth, area.clientHeight);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(area);
    return () => observer.disconnect();
  }, []);

  // ---- step 1: a later switch restores or fits that canvas's view ----
  const shownId = useRef(canvas.id);
  useEffect(() => {
    if (shownId.current === canvas.id) return;
    shownId.current = canvas.id;
    const frame = requestAnimationFrame(() => {
      const c = activeCanvas(useAppStore.getState());
      if (!c) return;
      if (c.viewportSet) void rf.setViewport(c.viewport, { duration: 0 });
      else if (c.nodes.length > 0)
        fitCanvas(rf, c.nodes, viewportStore.getState(), {
          padding: fitPadding(0.3),
          duration: 300,
          maxZoom: 1,
        });
    });
    return () => cancelAnimationFrame(frame);
  }, [canvas.id, rf, viewportStore]);

  // ---- step 3: focus requests ----
  useEffect(() => {
    if (!focusNodeReq) return;
    const s = useAppStore.getState();
    const n = activeCanvas(s)?.nodes.find((x) => x.id === focusNodeReq.id);
    if (n) {
      const { w, h } = nodeSize(n);
      void rf.setCenter(n.position.x + w / 2, n.position.y + h / 2, {
        zoom: rf.getZoom(),
        duration: 300,
      });
    }
    useAppStore.setState({ focusNodeReq: null });
  }, [focusNodeReq, rf]);

  // ---- step 4: node changes ----
  const applyNodeChanges = useCallback(
    (changes: NodeChangeset<FlowNode>) => {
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
      const flow = changes.applyTo(cache.map(c.nodes, contextRef.current));
      const next = fromFlowNodes(flow, c.nodes);
      if (removed.length === 0) s.setNodes(next);
      else
        s.batch(() => {
          s.setNodes(next);
          const gone = new Set(removed);
          const after = activeCanvas(useAppStore.getState());
          if (after)
            s.setEdges(after.edges.filter((e) => !gone.has(e.source) && !gone.has(e.target)));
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
    },
    [cache],
  );
  const moves = useMemo(
    () =>
      new FrameMoves(
        applyNodeChanges,
        () => (activeCanvas(useAppStore.getState())?.nodes.length ?? 0) >= FRAME_MOVES_FROM,
      ),
    [applyNodeChanges],
  );
  // A view that goes mid-drag keeps the last move.
  useEffect(() => () => moves.flush(), [moves]);
  const onNodesChange = useCallback(
    (changes: NodeChangeset<FlowNode>) => moves.take(changes),
    [moves],
  );

  // ---- step 5: edge changes ----
  const onEdgesChange = useCallback((changes: EdgeChangeset<Edge>) => {
    const s = useAppStore.getState();
    const c = activeCanvas(s);
    if (!c) return;
    const flow = changes.applyTo(c.edges.map((e) => ({ ...e, selected: !!(e as Edge).selected })));
    const apply = () => s.setEdges(keepUnchangedEdges(c.edges, flow.map(fromFlowEdge)));
    if (changes.getByType("remove").length > 0) s.batch(apply, DELETE_STEP);
    else apply();
  }, []);

  // A deletion that waits for confirmation holds back the removal of its nodes' edges too:
  // confirming removes both in one step, cancelling keeps the canvas as it was.
  const onBeforeDelete: OnBeforeDelete<FlowNode, Edge> = useCallback(async ({ nodes, edges }) => {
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
  }, []);

  // ---- step 8: dragging ----
  // A view that goes during a drag leaves no drag behind.
  useEffect(() => () => setNodeDragging(false), []);
  const onNodeDragStart = useCallback((_e: unknown, node: Node) => {
    setNodeDragging(true);
    dragStart.current = { x: node.position.x, y: node.position.y };
    noteDragStart(node.id);
    useAppStore.getState().holdStep();
  }, []);

  const onNodeDrag = useCallback(
    (_e: unknown, node: Node) => {
      if (!useAppStore.getState().snapEnabled) return;
      // The guides read the store's places, and a snap written there must not be overwritten by
      // the move still held.
      moves.flush();
      const c = activeCanvas(useAppStore.getState());
      if (!c) return;
      const { bestV, bestH } = SnapGuides(node, c.nodes, rf.getZoom());
      if (!bestV && !bestH) {
        snapped.current = null;
        setGuides((g) => (g.v === null && g.h === null ? g : { v: null, h: null }));
        return;
      }
      const pos = {
        x: node.position.x + (bestV?.offset ?? 0),
        y: node.position.y + (bestH?.offset ?? 0),
      };
      setGuides({ v: bestV?.line ?? null, h: bestH?.line ?? null });
      snapped.current = { id: node.id, ...pos };
      if (pos.x !== node.position.x || pos.y !== node.position.y) {
        const s = useAppStore.getState();
        const cur = activeCanvas(s);
        if (cur) s.setNodes(cur.nodes.map((n) => (n.id === node.id ? { ...n, position: pos } : n)));
      }
    },
    [rf, moves],
  );

  const onNodeDragStop = useCallback(
    (_e: unknown, node: Node, dragged: Node[]) => {
      moves.flush();
      setNodeDragging(false);
      setGuides({ v: null, h: null });
      longPressEnd();
      // React Flow's last position of the drag is the pointer's: a guide the node sat on at the
      // last move is applied again so that the release keeps it.
      const snap = snapped.current;
      snapped.current = null;
      if (snap && snap.id === node.id) {
        const st = useAppStore.getState();
        const cur = activeCanvas(st);
        if (cur)
          st.setNodes(
            cur.nodes.map((n) =>
              n.id === snap.id ? { ...n, position: { x: snap.x, y: snap.y } } : n,
            ),
          );
      }
      const s = useAppStore.getState();
      const start = dragStart.current ?? node.position;
      dragStart.current = null;
      const cur = activeCanvas(s)?.nodes.find((n) => n.id === node.id)?.position ?? node.position;
      s.settleStep(
        Math.abs(cur.x - start.x) > DRAG_STEP_MIN || Math.abs(cur.y - start.y) > DRAG_STEP_MIN,
      );
      const c = activeCanvas(useAppStore.getState());
      if (!c) return;
      const ids = new Set((dragged.length ? dragged : [node]).map((n) => n.id));
      const storeDragged = c.nodes.filter((n) => ids.has(n.id));
      const storeNode = storeDragged.find((n) => n.id === node.id);
      if (storeNode) membershipOnDragStop(storeNode, start, storeDragged);
    },
    [moves],
  );

  // ---- step 2: the viewport is kept per canvas ----
  const onMoveEnd = useCallback((_e: unknown, vp: FlowViewport) => {
    useAppStore.getState().setViewport({ x: vp.x, y: vp.y, zoom: vp.zoom });
  }, []);

  // ---- step 6: pane click ----
  const onPaneClick = useCallback(() => {
    const s = useAppStore.getState();
    s.selectNode(null);
    s.selectGroup(null);
  }, []);

  // ---- step 9: drops ----
  const onDragOver = useCallback((e: React.DragEvent) => {
    e.preventDefault();
    e.dataTransfer.dropEffect = Array.from(e.dataTransfer.types).includes("Files")
      ? "copy"
      : "move";
  }, []);
  const onDrop = useCallback(
    (e: React.DragEvent) => {
      e.preventDefault();
      const files = e.dataTransfer.files;
      if (!files || files.length === 0) return;
      const at = rf.screenToFlowPosition({ x: e.clientX, y: e.clientY });
      void useAppStore.getState().importFilesTold(Array.from(files), at);
    },
    [rf],
  );

  // ---- step 10 and 11: menus and dropped connections ----
  const onPaneContextMenu = useCallback(
    (e: MouseEvent | React.MouseEvent) => {
      e.preventDefault();
      setPendingLine(null);
      setMenu({
        kind: "pane",
        x: e.clientX,
        y: e.clientY,
        flowPos: rf.screenToFlowPosition({ x: e.clientX, y: e.clientY }),
      });
    },
    [rf],
  );
  const onNodeContextMenu = useCallback((e: React.MouseEvent, node: Node) => {
    e.preventDefault();
    useAppStore.getState().selectNode(node.id);
    setMenu({ kind: "node", nodeId: node.id, x: e.clientX, y: e.clientY });
  }, []);
  const onEdgeContextMenu = useCallback((e: React.MouseEvent, edge: Edge) => {
    e.preventDefault();
    setMenu({ kind: "edge", edgeId: edge.id, x: e.clientX, y: e.clientY });
  }, []);
  const clearLine = useCallback(() => setPendingLine(null), []);
  const closeMenu = useCallback(() => {
    setMenu(null);
    setPendingLine(null);
  }, []);

  const onConnect = useCallback((conn: Connection) => {
    useAppStore.getState().onConnect({
      source: conn.source,
      sourceHandle: conn.sourceHandle ?? "",
      target: conn.target,
      targetHandle: conn.targetHandle ?? "",
    });
  }, []);
  const isValidConnection = useCallback((conn: Connection | Edge) => {
    const c = activeCanvas(useAppStore.getState());
    const src = c?.nodes.find((n) => n.id === conn.source);
    const dst = c?.nodes.find((n) => n.id === conn.target);
    const s = mediaTypeOf(src?.type);
    const t = mediaTypeOf(dst?.type);
    if (!s || !t) return true;
    return (CONNECT_RULES[t] ?? [t]).includes(s);
  }, []);
  const onConnectEnd = useCallback(
    (e: MouseEvent | TouchEvent, state: FinalConnectionState<InternalNode>) => {
      if (state.toHandle || state.isValid) return;
      const fromNode = state.fromNode;
      const fromHandle = state.fromHandle;
      if (!fromNode || !fromHandle) return;
      const c = activeCanvas(useAppStore.getState());
      const node = c?.nodes.find((n) => n.id === fromNode.id);
      if (!node) return;
      const isOut = fromHandle.type === "source";
      const handleId = fromHandle.id ?? (isOut ? "out" : "in");
      const handle = (isOut ? node.outputs : node.inputs)?.find((h) => h.id === handleId);
      if (!handle) return;
      const mediaType = mediaTypeOf(node.type) ?? handle.mediaType;
      const point = "changedTouches" in e ? e.changedTouches[0] : e;
      const screen = { x: point.clientX, y: point.clientY };
      const flow = rf.screenToFlowPosition(screen);
      const w = node.measured?.width || 200;
      const h = node.measured?.height || 100;
      const from = { x: node.position.x + (isOut ? w : 0), y: node.position.y + h / 2 };
      const direction: "source" | "target" = isOut ? "source" : "target";
      setPendingLine({ from, to: flow });
      setMenu({
        kind: "pane",
        x: screen.x,
        y: screen.y,
        flowPos: flow,
        compat: { mediaType, direction },
        from: { nodeId: node.id, handleId, direction, mediaType },
      });
    },
    [rf],
  );

  // ---- step 12: picks ----
  const picking = canvasPickActive({ refPick, groupAddPick });
  const onNodeClick = useCallback((_e: React.MouseEvent, node: Node) => {
    const s = useAppStore.getState();
    if (s.refPick?.mode === "canvas") {
      s.pickRefFromCanvas(node.id);
      return;
    }
    const add = s.groupAddPick;
    if (add?.mode === "canvas") {
      if (s.addNodeToGroup(add.groupId, node.id) > 0) s.setGroupAddPick(null);
    }
  }, []);

  // ---- step 7 and the keyboard map ----
  useCanvasKeys({ rf, areaRef, lastMouse, setSpaceHeld });
  const onPaneMouseMove = useCallback((e: React.MouseEvent) => {
    lastMouse.current = { x: e.clientX, y: e.clientY };
  }, []);

  // A press on a card may become a long press (group layer rules decide whether it counts).
  const onPressNode = useCallback((e: React.PointerEvent) => {
    if (e.button !== 0) return;
    const el = (e.target as Element | null)?.closest?.(".react-flow__node");
    const id = el?.getAttribute("data-id");
    if (id) longPressStart(e, { id });
  }, []);

  const onSelectionStart = useCallback(() => useAppStore.getState().setSelecting(true), []);
  const onSelectionEnd = useCallback(() => useAppStore.getState().setSelecting(false), []);

  const panOnDrag = portraitPhone
    ? false
    : interactionMode === "pan" || spaceHeld
      ? PAN_ANY_BUTTON
      : PAN_MIDDLE_BUTTON;
  const selectionOnDrag = !portraitPhone && interactionMode === "select" && !spaceHeld && !picking;

  const classes = ["canvas-flow", picking && !spaceHeld ? "sb-picking" : ""]
    .filter(Boolean)
    .join(" ");

  return (
    <div
      className="canvas-area"
      ref={areaRef}
      onMouseMove={(e) => (lastMouse.current = { x: e.clientX, y: e.clientY })}
      onPointerDownCapture={onPressNode}
      onPointerMoveCapture={longPressMove}
      onPointerUpCapture={longPressEnd}
      onPointerCancelCapture={longPressEnd}
    >
      <ReactFlow<FlowNode, Edge>
        className={classes}
        nodes={shown.nodes}
        edges={shown.edges}
        nodeTypes={nodeTypes}
        edgeTypes={edgeTypes}
        onNodesChange={onNodesChange}
        onEdgesChange={onEdgesChange}
        onBeforeDelete={onBeforeDelete}
        onNodeDragStart={onNodeDragStart}
        onNodeDrag={onNodeDrag}
        onNodeDragStop={onNodeDragStop}
        onNodeClick={onNodeClick}
        onNodeContextMenu={onNodeContextMenu}
        onEdgeContextMenu={onEdgeContextMenu}
        onPaneContextMenu={onPaneContextMenu}
        onPaneClick={onPaneClick}
        onPaneMouseMove={onPaneMouseMove}
        onMoveEnd={onMoveEnd}
        onConnect={onConnect}
        onConnectEnd={onConnectEnd}
        isValidConnection={isValidConnection}
        onSelectionStart={onSelectionStart}
        onSelectionEnd={onSelectionEnd}
        onDragOver={onDragOver}
        onDrop={onDrop}
        minZoom={MIN_ZOOM}
        maxZoom={MAX_ZOOM}
        defaultViewport={memo.viewport ?? undefined}
        snapToGrid={snapEnabled}
        snapGrid={SNAP_GRID}
        deleteKeyCode={viewOnly ? null : DELETE_KEYS}
        nodesDraggable={!viewOnly}
        nodesConnectable={!viewOnly}
        disableKeyboardA11y
        connectionLineStyle={CONNECTION_LINE}
        panOnDrag={panOnDrag}
        selectionOnDrag={selectionOnDrag}
        zoomOnPinch={!portraitPhone}
        zoomOnDoubleClick={!phone}
        proOptions={PRO}
      >
        <Background variant={BackgroundVariant.Dots} gap={16} size={1.5} color="var(--grid)" />
        <svg className="edge-gradients" width={0} height={0} style={{ position: "absolute" }}>
          <defs>
            <linearGradient
              id={SHARED_GRADIENT_ID}
              gradientUnits="userSpaceOnUse"
              x1={0}
              y1={0}
              x2={1200}
              y2={0}
              spreadMethod="reflect"
            >
              {GRADIENT_STOPS.map(([at, color]) => (
                <stop key={at} offset={at} stopColor={color} />
              ))}
            </linearGradient>
            {gradients.map((g) => (
              <linearGradient
                key={g.id}
                id={g.id}
                gradientUnits="userSpaceOnUse"
                x1={g.x1}
                y1={g.y1}
                x2={g.x2}
                y2={g.y2}
              >
                {GRADIENT_STOPS.map(([at, color]) => (
                  <stop key={at} offset={at} stopColor={color} />
                ))}
              </linearGradient>
            ))}
          </defs>
        </svg>
        <GroupLayer />
        <MultiSelectBar hidden={selecting} />
        <SnapGuideLines v={guides.v} h={guides.h} />
        <PendingConnectionLine line={pendingLine} onClear={clearLine} />
        {portraitPhone ? <TouchViewport /> : null}
      </ReactFlow>
      <CanvasContextMenu menu={menu} onClose={closeMenu} />
      {canvas.nodes.length === 0 ? (
        <div className="canvas-empty-hint">
          <div>{VIEW_TEXTS.emptyTitle}</div>
          <div>{VIEW_TEXTS.emptyHint}</div>
        </div>
      ) : null}
      {picking ? <PickBar spaceHeld={spaceHeld} /> : null}
    </div>
  );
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

function PickBar({ spaceHeld }: { spaceHeld: boolean }) {
  const refPick = useAppStore((s) => s.refPick);
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const ref = refPick?.mode === "canvas" ? refPick : null;
  useEffect(() => {
    const onMove = (e: MouseEvent) => setAt({ x: e.clientX, y: e.clientY });
    window.addEventListener("mousemove", onMove);
    return () => window.removeEventListener("mousemove", onMove);
  }, []);
  const end = () => {
    const s = useAppStore.getState();
    if (ref) s.setRefPick(null);
    else s.setGroupAddPick(null);
  };
  return (
    <>
      <div className="group-pick-bar">
        <span>{pickBarText(ref?.kind ?? null)}</span>
        <button type="button" className="group-pick-close" onClick={end}>
          {VIEW_TEXTS.pickExit}
        </button>
      </div>
      {!spaceHeld && at ? (
        <div className="sb-pick-cursor" style={{ left: at.x, top: at.y }}>
          <span className="sb-pick-plus">+</span>
          <span>{pickCursorLabel(ref?.kind ?? null)}</span>
        </div>
      ) : null}
    </>
  );
}
