// The group toolbar's menus: the layout of a normal group's members, a storyboard's grid, and the
// group's background colour.
import { useAppStore } from "../../model/appStore";
import { colourInputValue } from "../../../frame/colourValue";
import type { CanvasGroup } from "../../model/records";
import { GROUP_LAYER_TEXTS as T } from "./texts";
import { GROUP_PALETTE } from "./groupGeometry";
import { GridSizePicker } from "./GridSizePicker";
import { GroupMenu, MenuItem, type MenuAnchor } from "./GroupMenu";

const PRESETS = [2, 3, 4, 5];

interface MenuProps {
  at: MenuAnchor;
  onClose: () => void;
}

const LAYOUTS = [
  ["grid", T.gridLayout],
  ["smart", T.smartLayout],
] as const;

export function LayoutMenu({ at, memberIds, onClose }: MenuProps & { memberIds: string[] }) {
  const store = useAppStore.getState;
  return (
    <GroupMenu at={at} onClose={onClose} ownBackdrop={false}>
      {LAYOUTS.map(([how, label]) => (
        <MenuItem
          key={how}
          onClick={() => {
            store().layoutNodes(memberIds, how);
            onClose();
          }}
        >
          {label}
        </MenuItem>
      ))}
    </GroupMenu>
  );
}

export function GridMenu({ at, group, onClose }: MenuProps & { group: CanvasGroup }) {
  const store = useAppStore.getState;
  const id = group.id;
  return (
    <GroupMenu at={at} onClose={onClose} ownBackdrop={false} className="group-grid-menu">
      {PRESETS.map((k) => (
        <MenuItem
          key={k}
          marked={group.grid?.cols === k}
          onClick={() => {
            store().setGroupGrid(id, k, k);
            onClose();
          }}
        >
          {T.preset(k)}
        </MenuItem>
      ))}
      <div className="group-menu-heading">{T.customGrid}</div>
      <GridSizePicker
        onPick={(c, r) => {
          store().setGroupGrid(id, c, r);
          onClose();
        }}
      />
    </GroupMenu>
  );
}

export function ColorMenu({ at, group, onClose }: MenuProps & { group: CanvasGroup }) {
  const store = useAppStore.getState;
  const id = group.id;
  const color = group.color;
  const inPalette = !!color && GROUP_PALETTE.includes(color);
  return (
    <GroupMenu at={at} onClose={onClose} ownBackdrop={false} className="group-color-menu">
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
              onClose();
            }}
          />
        ))}
        <label
          className={`group-swatch custom${color && !inPalette ? " marked" : ""}`}
          title={T.customColor}
        >
          <input
            type="color"
            value={colourInputValue(color, "#ffffff")}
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
            onClose();
          }}
        >
          {T.autoColorLabel}
        </button>
      </div>
    </GroupMenu>
  );
}
