import type { PointerEvent } from "react";
import { startResizeDragging, type ResizeDirection } from "../bridge/window";
import { isDesktopMode } from "./runMode";

const EDGES: Array<[ResizeDirection, string]> = [
  ["North", "n"],
  ["South", "s"],
  ["East", "e"],
  ["West", "w"],
  ["NorthEast", "ne"],
  ["NorthWest", "nw"],
  ["SouthEast", "se"],
  ["SouthWest", "sw"],
];

export function WindowResizeHandles({ hidden }: { hidden: boolean }) {
  if (!isDesktopMode || hidden) return null;
  const start = (direction: ResizeDirection) => (e: PointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    startResizeDragging(direction).catch(() => {});
  };
  return (
    <>
      {EDGES.map(([direction, cls]) => (
        <div key={cls} className={`resize-strip resize-${cls}`} onPointerDown={start(direction)} />
      ))}
    </>
  );
}
