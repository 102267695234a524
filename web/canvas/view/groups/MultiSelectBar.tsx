// The bar over a selection of two or more nodes: the count, grouping, layout and download.
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { useViewportStore } from "@xyflow/react";
import { useAppStore } from "../../model/appStore";
import { activeCanvas } from "../../model/canvasChange";
import { BAR_DEFAULT_SIZE, multiSelectBarPos } from "./groupGeometry";
import { anchorBelow, GroupMenu, MenuBackdrop, MenuItem, type MenuAnchor } from "./GroupMenu";
import { GROUP_LAYER_TEXTS as T, downloadToast } from "./texts";
import "./groups.css";

type MenuName = "group" | "layout";
// What the bar reads of the viewport while it is not shown: a pan then renders nothing.
const NO_VIEW = [0, 0, 1] as const;

export function MultiSelectBar({ hidden }: { hidden: boolean }) {
  const nodes = useAppStore((s) => activeCanvas(s)?.nodes);
  const selected = useMemo(() => (nodes ?? []).filter((n) => n.selected), [nodes]);
  const bar = useRef<HTMLDivElement>(null);
  const buttons = useRef<Partial<Record<MenuName, HTMLButtonElement | null>>>({});
  const [size, setSize] = useState(BAR_DEFAULT_SIZE);
  const [open, setOpen] = useState<{ name: MenuName; at: MenuAnchor } | null>(null);
  const shown = selected.length >= 2 && !hidden;
  // Only a shown bar follows the viewport: no render per pan frame while there is none.
  const transform = useViewportStore((s) => (shown ? s.transform : NO_VIEW));

  // Measured when the bar comes and when its count changes, not at each render: it follows every
  // pan and zoom step, and reading its box there laid the page out again at every frame.
  useLayoutEffect(() => {
    const el = bar.current;
    if (!el) return;
    const width = el.offsetWidth;
    const height = el.offsetHeight;
    if (width && height)
      setSize((prev) =>
        prev.width === width && prev.height === height ? prev : { width, height },
      );
  }, [shown, selected.length]);
  useLayoutEffect(() => {
    if (selected.length < 2 && open) setOpen(null);
  }, [selected.length, open]);

  if (!shown) return null;
  const vp = { x: transform[0], y: transform[1], zoom: transform[2] };
  const at = multiSelectBarPos(selected, vp, size)!;
  const ids = selected.map((n) => n.id);
  const store = useAppStore.getState;
  const toggle = (name: MenuName) =>
    setOpen((o) => (o?.name === name ? null : { name, at: anchorBelow(buttons.current[name]!) }));
  const close = () => setOpen(null);
  const choose = (fn: () => void) => () => {
    close();
    fn();
  };
  const download = async () => {
    const n = await store().downloadNodesAssets(ids);
    const text = downloadToast(n, { none: T.nothingSelected, done: T.exportedFiles });
    if (text) store().showToast(text);
  };
  const menuButton = (name: MenuName, label: string) => (
    <button
      type="button"
      ref={(el) => {
        buttons.current[name] = el;
      }}
      className={`msb-btn${open?.name === name ? " open" : ""}`}
      data-menu={name}
      onClick={() => toggle(name)}
    >
      {label}
    </button>
  );

  return (
    <>
      {open && <MenuBackdrop onClose={close} under="bar" />}
      <div
        ref={bar}
        className="multi-select-bar nodrag nopan nowheel"
        style={{ left: at.x, top: at.y }}
        onPointerDown={(e) => e.stopPropagation()}
        onClick={(e) => e.stopPropagation()}
        onDoubleClick={(e) => e.stopPropagation()}
      >
        <span className="msb-count">{T.selectedCount(selected.length)}</span>
        {menuButton("group", T.makeGroup)}
        {menuButton("layout", T.layout)}
        <button
          type="button"
          className="msb-btn"
          title={T.downloadSelectionTitle}
          onClick={() => void download()}
        >
          {T.download}
        </button>
        {open?.name === "group" && (
          <GroupMenu at={open.at} onClose={close} ownBackdrop={false}>
            <MenuItem onClick={choose(() => store().createGroup("normal", ids))}>
              {T.normalGroup}
            </MenuItem>
            <MenuItem onClick={choose(() => store().createGroup("storyboard", ids))}>
              {T.storyboardGroup}
            </MenuItem>
          </GroupMenu>
        )}
        {open?.name === "layout" && (
          <GroupMenu at={open.at} onClose={close} ownBackdrop={false}>
            <MenuItem onClick={choose(() => store().layoutNodes(ids, "grid"))}>
              {T.gridLayout}
            </MenuItem>
            <MenuItem onClick={choose(() => store().layoutNodes(ids, "smart"))}>
              {T.smartLayout}
            </MenuItem>
          </GroupMenu>
        )}
      </div>
    </>
  );
}
