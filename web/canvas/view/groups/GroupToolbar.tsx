// The selected group's toolbar, floating just above its title strip: kind, layout, grid,
// numbering, download and colour, with one menu open at a time.
import { useRef, useState, type ReactNode } from "react";
import { useAppStore } from "../../model/appStore";
import { sbGrid } from "../../model/groupLayout";
import { GROUP_LAYER_TEXTS as T, downloadToast } from "./texts";
import {
  GROUP_DEFAULT_COLOR,
  toolbarAnchor,
  type GroupBox,
  type ViewportLike,
} from "./groupGeometry";
import { anchorBelow, MenuBackdrop, type MenuAnchor } from "./GroupMenu";
import { ColorMenu, GridMenu, LayoutMenu } from "./GroupToolbarMenus";

type MenuName = "layout" | "grid" | "color";

export function GroupToolbar({ gb, vp }: { gb: GroupBox; vp: ViewportLike }) {
  const [open, setOpen] = useState<{ name: MenuName; at: MenuAnchor } | null>(null);
  const buttons = useRef<Partial<Record<MenuName, HTMLButtonElement | null>>>({});
  const { group, kind } = gb;
  const id = group.id;
  const memberIds = gb.members.map((n) => n.id);
  const store = useAppStore.getState;
  const anchor = toolbarAnchor(gb.box, vp);

  const toggle = (name: MenuName) =>
    setOpen((o) => (o?.name === name ? null : { name, at: anchorBelow(buttons.current[name]!) }));
  const close = () => setOpen(null);

  const download = async () => {
    const n = await store().downloadNodesAssets(memberIds);
    const text =
      kind === "storyboard"
        ? downloadToast(n, { none: T.noImagesInGroup, done: T.exportedImages })
        : downloadToast(n, { none: T.nothingInGroup, done: T.exportedFiles });
    if (text) store().showToast(text);
  };

  const menuButton = (name: MenuName, label: ReactNode, title?: string) => (
    <button
      type="button"
      ref={(el) => {
        buttons.current[name] = el;
      }}
      className={`group-tool${open?.name === name ? " open" : ""}`}
      data-menu={name}
      title={title}
      onClick={() => toggle(name)}
    >
      {label}
    </button>
  );

  const color = group.color;
  const grid = sbGrid(group, gb.members.length);

  return (
    <>
      {open && <MenuBackdrop onClose={close} under="toolbar" />}
      <div
        className="group-toolbar nodrag nopan nowheel"
        style={{ left: anchor.centerX, top: anchor.bottom }}
        onPointerDown={(e) => e.stopPropagation()}
        onClick={(e) => e.stopPropagation()}
        onDoubleClick={(e) => e.stopPropagation()}
      >
        {kind === "normal" ? (
          <>
            <button
              type="button"
              className="group-tool"
              onClick={() => {
                if (store().setGroupKind(id, "storyboard")) store().layoutStoryboard(id);
              }}
            >
              {T.toStoryboard}
            </button>
            <button type="button" className="group-tool" onClick={() => store().ungroup(id)}>
              {T.ungroup}
            </button>
            {menuButton("layout", T.layout)}
            <button
              type="button"
              className="group-tool"
              title={T.downloadGroupTitle}
              onClick={() => void download()}
            >
              {T.download}
            </button>
          </>
        ) : (
          <>
            {menuButton("grid", T.gridLabel(grid.cols, grid.rows), T.grid)}
            <button
              type="button"
              className={`group-tool${group.showIndex ? " marked" : ""}`}
              onClick={() => store().setGroupShowIndex(id, !group.showIndex)}
            >
              {group.showIndex ? T.hideIndex : T.showIndex}
            </button>
            <button
              type="button"
              className="group-tool"
              onClick={() => store().setGroupKind(id, "normal")}
            >
              {T.toNormal}
            </button>
            <button type="button" className="group-tool" onClick={() => store().ungroup(id)}>
              {T.ungroup}
            </button>
            <button
              type="button"
              className="group-tool"
              title={T.downloadImagesTitle}
              onClick={() => void download()}
            >
              {T.download}
            </button>
          </>
        )}
        {menuButton(
          "color",
          <span className="group-color-dot" style={{ background: color || GROUP_DEFAULT_COLOR }} />,
          T.background,
        )}

        {open?.name === "layout" && (
          <LayoutMenu at={open.at} memberIds={memberIds} onClose={close} />
        )}
        {open?.name === "grid" && <GridMenu at={open.at} group={group} onClose={close} />}
        {open?.name === "color" && <ColorMenu at={open.at} group={group} onClose={close} />}
      </div>
    </>
  );
}
