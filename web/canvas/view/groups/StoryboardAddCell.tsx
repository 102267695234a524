// A free cell of a storyboard: a "+" square whose menu adds images by upload, from the asset
// library or by picking them on the canvas.
import { useRef } from "react";
import { useAppStore } from "../../model/appStore";
import { GROUP_LAYER_TEXTS as T } from "./texts";
import { toScreen, type EmptyCell, type ViewportLike } from "./groupGeometry";
import { anchorBelow, GroupMenu, MenuItem, type MenuAnchor } from "./GroupMenu";

export function StoryboardAddCell({
  cell,
  groupId,
  vp,
  menuAt,
  onToggle,
}: {
  cell: EmptyCell;
  groupId: string;
  vp: ViewportLike;
  /** Where this cell's menu is open, or null. */
  menuAt: MenuAnchor | null;
  onToggle: (at: MenuAnchor | null) => void;
}) {
  const cellRef = useRef<HTMLDivElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const at = toScreen(cell, vp);
  const size = cell.w * vp.zoom;
  const store = useAppStore.getState;
  const close = () => onToggle(null);
  return (
    <>
      <div
        ref={cellRef}
        className={`group-add-cell nodrag nopan${menuAt ? " open" : ""}`}
        data-cell={cell.id}
        style={{
          left: at.x,
          top: at.y,
          width: size,
          height: size,
          fontSize: Math.max(14, Math.round(24 * vp.zoom)),
        }}
        onPointerDown={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          store().selectGroup(groupId);
          onToggle(menuAt ? null : anchorBelow(cellRef.current));
        }}
      >
        +
      </div>
      <input
        ref={fileRef}
        type="file"
        accept="image/*"
        multiple
        hidden
        onChange={(e) => {
          const files = Array.from(e.currentTarget.files ?? []);
          e.currentTarget.value = "";
          if (files.length) void store().addFilesToGroup(groupId, files);
        }}
      />
      {menuAt && (
        <GroupMenu at={menuAt} onClose={close} className="group-cell-menu">
          <MenuItem
            onClick={() => {
              close();
              fileRef.current?.click();
            }}
          >
            {T.uploadImages}
          </MenuItem>
          <MenuItem
            onClick={() => {
              close();
              store().setGroupAddPick({ mode: "asset", groupId });
              store().setAssetPanelOpen(true);
            }}
          >
            {T.fromAssets}
          </MenuItem>
          <MenuItem
            onClick={() => {
              close();
              store().setGroupAddPick({ mode: "canvas", groupId });
            }}
          >
            {T.fromCanvas}
          </MenuItem>
        </GroupMenu>
      )}
    </>
  );
}
