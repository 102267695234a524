// The selected group's toolbar, floating just above its title strip: kind, layout, grid,
// numbering, download and colour, with one menu open at a time.
import { useRef, useState, type ReactNode } from "react";
import { useAppStore } from "../../model/appStore";
import { sbGrid } from "../../model/groupLayout";
import { GROUP_LAYER_TEXTS as T, downloadToast } from "./texts";
import {
  GROUP_DEFAULT_COLOR,
  GROUP_PALETTE,
  toolbarAnchor,
  type GroupBox,
  type ViewportLike,
} from "./groupGeometry";
import { GridSizePicker } from "./GridSizePicker";
import { anchorBelow, GroupMenu, MenuBackdrop, MenuItem, type MenuAnchor } from "./GroupMenu";

type MenuName = "layout" | "grid" | "color";
const PRESETS = [2, 3, 4, 5];

const isHex6 = (c: string | null) => !!c && /^#[0-9a-fA-F]{6}$/.test(c);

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
  const inPalette = !!color && GROUP_PALETTE.includes(color);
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
          <GroupMenu at={open.at} onClose={close} ownBackdrop={false}>
            <MenuItem
              onClick={() => {
                store().layoutNodes(memberIds, "grid");
                close();
              }}
            >
              {T.gridLayout}
            </MenuItem>
            <MenuItem
              onClick={() => {
                store().layoutNodes(memberIds, "smart");
                close();
              }}
            >
              {T.smartLayout}
            </MenuItem>
          </GroupMenu>
        )}
        {open?.name === "grid" && (
          <GroupMenu at={open.at} onClose={close} ownBackdrop={false} className="group-grid-menu">
            {PRESETS.map((k) => (
              <MenuItem
                key={k}
                marked={group.grid?.cols === k}
                onClick={() => {
                  store().setGroupGrid(id, k, k);
                  close();
                }}
              >
                {T.preset(k)}
              </MenuItem>
            ))}
            <div className="group-menu-heading">{T.customGrid}</div>
            <GridSizePicker
              onPick={(c, r) => {
                store().setGroupGrid(id, c, r);
                close();
              }}
            />
          </GroupMenu>
        )}
        {open?.name === "color" && (
          <GroupMenu at={open.at} onClose={close} ownBackdrop={false} className="group-color-menu">
            <div className="group-swatches">
              {GROUP_PALETTE.map((c) => (
                <button
                  key={c}
                  type="button"
                  className={`group-swatch${color === c ? " marked" : ""}`}
                  data-color={c}
                  style={{ background: c }}
                  onClick={(e) => {
                    e.stopPropagation();
                    store().setGroupColor(id, c);
                    close();
                  }}
                />
              ))}
              <label
                className={`group-swatch custom${color && !inPalette ? " marked" : ""}`}
                title={T.customColor}
              >
                <input
                  type="color"
                  value={isHex6(color) ? color! : "#ffffff"}
                  onChange={(e) => store().setGroupColor(id, e.currentTarget.value)}
                />
              </label>
              <button
                type="button"
                className={`group-swatch auto${color ? "" : " marked"}`}
                title={T.autoColor}
                onClick={(e) => {
                  e.stopPropagation();
                  store().setGroupColor(id, null);
                  close();
                }}
              >
                {T.autoColorLabel}
              </button>
            </div>
          </GroupMenu>
        )}
      </div>
    </>
  );
}
