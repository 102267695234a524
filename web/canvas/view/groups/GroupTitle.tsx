// A group's name strip above its frame: pressing it selects and moves the group, a double
// click renames it in place.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { Group as GroupIcon } from "lucide-react";
import { useAppStore } from "../../model/appStore";
import {
  groupColor,
  titleBand,
  toScreen,
  TITLE_H,
  type GroupBox,
  type ViewportLike,
} from "./groupGeometry";

export function GroupTitle({
  gb,
  vp,
  editing,
  onPress,
  onEdit,
  onEditEnd,
}: {
  gb: GroupBox;
  vp: ViewportLike;
  editing: boolean;
  onPress: (e: ReactPointerEvent) => void;
  onEdit: () => void;
  onEditEnd: () => void;
}) {
  const band = titleBand(gb.box);
  const at = toScreen(band, vp);
  const z = vp.zoom;
  return (
    <div
      className="group-title"
      style={{
        left: at.x,
        top: at.y,
        width: band.w * z,
        height: TITLE_H * z,
        fontSize: 14 * z,
        lineHeight: `${20 * z}px`,
        color: groupColor(gb.group),
      }}
      onPointerDown={(e) => {
        if (editing || e.button !== 0) return;
        if ((e.target as Element).closest(".group-name-input")) return;
        e.stopPropagation();
        onPress(e);
      }}
      onDoubleClick={(e) => {
        e.stopPropagation();
        e.preventDefault();
        onEdit();
      }}
    >
      <GroupIcon size={Math.max(10, Math.round(14 * z))} className="group-title-icon" />
      {editing ? (
        <NameInput gb={gb} zoom={z} onEnd={onEditEnd} />
      ) : (
        <span className="group-title-name">{gb.group.name}</span>
      )}
    </div>
  );
}

function NameInput({ gb, zoom, onEnd }: { gb: GroupBox; zoom: number; onEnd: () => void }) {
  const [value, setValue] = useState(gb.group.name);
  const ref = useRef<HTMLInputElement>(null);
  const cancelled = useRef(false);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const commit = () => {
    if (!cancelled.current) useAppStore.getState().renameGroup(gb.group.id, value);
    onEnd();
  };
  return (
    <input
      ref={ref}
      className="group-name-input nodrag"
      value={value}
      style={{ height: Math.max(16, 20 * zoom), fontSize: Math.max(10, 13 * zoom) }}
      onChange={(e) => setValue(e.currentTarget.value)}
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") {
          e.preventDefault();
          ref.current?.blur();
        } else if (e.key === "Escape") {
          e.preventDefault();
          cancelled.current = true;
          setValue(gb.group.name);
          ref.current?.blur();
        }
      }}
      onBlur={commit}
    />
  );
}
