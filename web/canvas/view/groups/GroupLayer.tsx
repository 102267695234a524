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
  toScreen,
  type GroupBox,
  type ViewportLike,
} from "./groupGeometry";
import { GroupTitle } from "./GroupTitle";
import { GroupToolbar } from "./GroupToolbar";
import { StoryboardIndexBadges } from "./StoryboardIndexBadges";
import { StoryboardAddCell } from "./StoryboardAddCell";
import type { MenuAnchor } from "./GroupMenu";
import { useGroupMoves } from "./useGroupMoves";
import "./groups.css";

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
  const startMove = useGroupMoves(domNode, boxes, setEditingId);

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
