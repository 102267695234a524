// The group layer of the canvas: frames under the nodes; over them the title strips, the
// storyboard rings, shot numbers and free cells, and the selected group's toolbar. Presses on
// a group's area are caught at window level before React Flow sees them: they select the
// group and move it by its frame. The strips, rings, numbers and cells keep their size on
// screen, so they are drawn at the zoom only and follow a pan by one translated box: a pan
// frame renders none of them.
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type PointerEvent as ReactPointerEvent,
} from "react";
import {
  useOptionsStore,
  useReactFlowStoreApi,
  useViewport,
  useViewportStore,
  ViewportPortal,
} from "@xyflow/react";
import { useAppStore } from "../../model/appStore";
import { activeCanvas } from "../../model/canvasChange";
import {
  coveredBy,
  coveringBoxes,
  emptyCells,
  groupBoxes,
  groupColor,
  hitGroup,
  toScreen,
  type GroupBox,
  type Point,
  type ViewportLike,
} from "./groupGeometry";
import { GroupTitle } from "./GroupTitle";
import { GroupToolbar } from "./GroupToolbar";
import { StoryboardIndexBadges } from "./StoryboardIndexBadges";
import { StoryboardAddCell } from "./StoryboardAddCell";
import type { MenuAnchor } from "./GroupMenu";
import { setNodeDragging } from "../dock/nodeDrag";
import "./groups.css";

/** Targets that keep their own press, click and double click. */
const EXCLUDED =
  ".react-flow__node, .react-flow__edge, .react-flow__handle, .group-toolbar, .group-title, " +
  ".multi-select-bar, .ui-modal-overlay, .nodrag";
/** A group move starts once the pointer is this far (screen px) from the press. */
const MOVE_THRESHOLD = 4;

interface Move {
  groupId: string;
  starts: Record<string, { x: number; y: number }>;
  press: Point;
  zoom: number;
  moving: boolean;
}

export function GroupLayer() {
  const canvas = useAppStore((s) => activeCanvas(s));
  const selectedGroupId = useAppStore((s) => s.selectedGroupId);
  const selecting = useAppStore((s) => s.selecting);
  const zoom = useViewportStore((s) => s.transform[2]);
  // Screen places relative to the panned box below.
  const vp = useMemo<ViewportLike>(() => ({ x: 0, y: 0, zoom }), [zoom]);
  const domNode = useOptionsStore((s) => s.domNode);
  const { viewportStore } = useReactFlowStoreApi();
  const panned = useCallback(
    (el: HTMLDivElement | null) => {
      if (!el) return;
      let at = "";
      const place = ([x, y]: readonly number[]) => {
        const next = `translate(${x}px, ${y}px)`;
        if (next !== at) el.style.transform = at = next;
      };
      place(viewportStore.getState().transform);
      return viewportStore.subscribe((s) => place(s.transform));
    },
    [viewportStore],
  );
  const [editingId, setEditingId] = useState<string | null>(null);
  const [cellMenu, setCellMenu] = useState<{ id: string; at: MenuAnchor } | null>(null);

  const nodes = canvas?.nodes;
  const groups = canvas?.groups;
  const boxes = useMemo(() => groupBoxes(nodes ?? [], groups ?? []), [nodes, groups]);
  const covers = useMemo(() => coveringBoxes(nodes ?? [], groups ?? []), [nodes, groups]);

  const boxesRef = useRef(boxes);
  boxesRef.current = boxes;
  const move = useRef<Move | null>(null);

  const startMove = (groupId: string, clientX: number, clientY: number) => {
    const s = useAppStore.getState();
    s.selectGroup(groupId);
    const starts: Move["starts"] = {};
    for (const n of activeCanvas(s)?.nodes ?? [])
      if (n.groupId === groupId) starts[n.id] = { ...n.position };
    move.current = {
      groupId,
      starts,
      press: { x: clientX, y: clientY },
      zoom: viewportStore.getState().transform[2],
      moving: false,
    };
  };

  useEffect(() => {
    if (!domNode) return;
    const inZone = (t: EventTarget | null): t is Element =>
      t instanceof Element && domNode.contains(t);
    const hit = (e: MouseEvent): number => {
      const r = domNode.getBoundingClientRect();
      const [x, y, zoom] = viewportStore.getState().transform;
      const p = { x: (e.clientX - r.left - x) / zoom, y: (e.clientY - r.top - y) / zoom };
      return hitGroup(boxesRef.current, p);
    };
    let claimed = false;

    const onPointerDown = (e: PointerEvent) => {
      claimed = false;
      if (e.button !== 0 || !inZone(e.target)) return;
      const t = e.target;
      if (t.closest(".group-name-input")) return;
      if (t.closest(".react-flow__node")) {
        // Only a selected group is let go: the call also clears the node selection, which
        // would undo a Ctrl+click that extends it.
        if (useAppStore.getState().selectedGroupId != null)
          useAppStore.getState().selectGroup(null);
        return;
      }
      if (t.closest(EXCLUDED)) return;
      const i = hit(e);
      if (i < 0) return;
      e.stopPropagation();
      claimed = true;
      startMove(boxesRef.current[i].group.id, e.clientX, e.clientY);
    };
    // The pane's panning listens to the mouse events that follow the pointer's.
    const onMouseDown = (e: MouseEvent) => {
      if (!claimed) return;
      e.stopPropagation();
      e.preventDefault();
    };
    const onClick = (e: MouseEvent) => {
      if (!inZone(e.target) || e.target.closest(EXCLUDED)) return;
      if (hit(e) >= 0) e.stopPropagation();
    };
    const onDoubleClick = (e: MouseEvent) => {
      if (!inZone(e.target) || e.target.closest(EXCLUDED)) return;
      const i = hit(e);
      if (i < 0) return;
      e.stopPropagation();
      e.preventDefault();
      const id = boxesRef.current[i].group.id;
      useAppStore.getState().selectGroup(id);
      setEditingId(id);
    };
    const onPointerMove = (e: PointerEvent) => {
      const m = move.current;
      if (m) {
        const dx = e.clientX - m.press.x;
        const dy = e.clientY - m.press.y;
        if (!m.moving && Math.hypot(dx, dy) >= MOVE_THRESHOLD) {
          m.moving = true;
          setNodeDragging(true);
        }
        if (m.moving)
          useAppStore.getState().moveGroupNodesTo(m.groupId, m.starts, dx / m.zoom, dy / m.zoom);
      }
      const over = inZone(e.target) && !e.target.closest(EXCLUDED) && (m?.moving || hit(e) >= 0);
      document.body.classList.toggle("group-hover", !!over);
    };
    const onPointerUp = () => {
      if (move.current?.moving) setNodeDragging(false);
      move.current = null;
      claimed = false;
    };
    const opts = { capture: true };
    window.addEventListener("pointerdown", onPointerDown, opts);
    window.addEventListener("mousedown", onMouseDown, opts);
    window.addEventListener("click", onClick, opts);
    window.addEventListener("dblclick", onDoubleClick, opts);
    window.addEventListener("pointermove", onPointerMove, opts);
    window.addEventListener("pointerup", onPointerUp, opts);
    window.addEventListener("pointercancel", onPointerUp, opts);
    return () => {
      window.removeEventListener("pointerdown", onPointerDown, opts);
      window.removeEventListener("mousedown", onMouseDown, opts);
      window.removeEventListener("click", onClick, opts);
      window.removeEventListener("dblclick", onDoubleClick, opts);
      window.removeEventListener("pointermove", onPointerMove, opts);
      window.removeEventListener("pointerup", onPointerUp, opts);
      window.removeEventListener("pointercancel", onPointerUp, opts);
      document.body.classList.remove("group-hover");
      if (move.current?.moving) setNodeDragging(false);
      move.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- startMove reads everything afresh, so the first one serves; binding the listeners again on every render would drop a move under way
  }, [domNode, viewportStore]);

  // A renamed group that went away ends its renaming; so does a cell menu's.
  useEffect(() => {
    if (editingId && !boxes.some((b) => b.group.id === editingId)) setEditingId(null);
    if (cellMenu && !boxes.some((b) => cellMenu.id.startsWith(`${b.group.id}-`))) setCellMenu(null);
  }, [boxes, editingId, cellMenu]);

  if (!canvas) return null;
  const selected = boxes.find((b) => b.group.id === selectedGroupId) ?? null;
  const raised = selected != null || editingId != null;

  return (
    <>
      <ViewportPortal>
        {boxes.map((gb) => (
          <div
            key={gb.group.id}
            className={`group-frame ${gb.kind}${gb.group.id === selectedGroupId ? " selected" : ""}`}
            data-group={gb.group.id}
            style={
              {
                transform: `translate(${gb.box.x}px, ${gb.box.y}px)`,
                width: gb.box.w,
                height: gb.box.h,
                "--group-color": groupColor(gb.group),
              } as CSSProperties
            }
          />
        ))}
      </ViewportPortal>
      <div className={`group-layer${raised ? " raised" : ""}`}>
        <div className="group-layer-panned" ref={panned}>
          {boxes.map((gb) => (
            <GroupTitle
              key={gb.group.id}
              gb={gb}
              vp={vp}
              editing={editingId === gb.group.id}
              onPress={(e: ReactPointerEvent) => startMove(gb.group.id, e.clientX, e.clientY)}
              onEdit={() => {
                useAppStore.getState().selectGroup(gb.group.id);
                setEditingId(gb.group.id);
              }}
              onEditEnd={() => setEditingId(null)}
            />
          ))}
          {boxes.map((gb) =>
            gb.kind === "storyboard" ? (
              <Ring key={gb.group.id} gb={gb} vp={vp} selected={gb === selected} />
            ) : null,
          )}
          {boxes.map((gb) =>
            gb.kind === "storyboard" ? (
              <StoryboardIndexBadges key={gb.group.id} gb={gb} vp={vp} covers={covers} />
            ) : null,
          )}
          {boxes.flatMap((gb) =>
            gb.kind === "storyboard"
              ? emptyCells(gb)
                  .filter((cell) => !coveredBy(cell, covers))
                  .map((cell) => (
                    <StoryboardAddCell
                      key={cell.id}
                      cell={cell}
                      groupId={gb.group.id}
                      vp={vp}
                      menuAt={cellMenu?.id === cell.id ? cellMenu.at : null}
                      onToggle={(at) => setCellMenu(at ? { id: cell.id, at } : null)}
                    />
                  ))
              : [],
          )}
        </div>
        {selected && !selecting && <SelectedToolbar key={selected.group.id} gb={selected} />}
      </div>
    </>
  );
}

/** The toolbar follows the viewport itself: its menus' backdrop covers the window from inside it,
 * which a translated box would shift. It is there only while a group is selected. */
function SelectedToolbar({ gb }: { gb: GroupBox }) {
  const vp = useViewport();
  return <GroupToolbar gb={gb} vp={vp} />;
}

function Ring({ gb, vp, selected }: { gb: GroupBox; vp: ViewportLike; selected: boolean }) {
  const at = toScreen(gb.box, vp);
  return (
    <div
      className={`group-ring${selected ? " selected" : ""}`}
      style={
        {
          left: at.x,
          top: at.y,
          width: gb.box.w * vp.zoom,
          height: gb.box.h * vp.zoom,
          "--group-color": groupColor(gb.group),
        } as CSSProperties
      }
    />
  );
}
