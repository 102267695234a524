// The alignment guides of a drag, as dashed lines across the whole canvas, following pan and zoom.
import { useViewport } from "@xyflow/react";
import "./dock.css";

export function SnapGuideLines({ v, h }: { v: number | null; h: number | null }) {
  const { x, y, zoom } = useViewport();
  if (v === null && h === null) return null;
  return (
    <>
      {v !== null ? <div className="snap-guide v" style={{ left: v * zoom + x }} /> : null}
      {h !== null ? <div className="snap-guide h" style={{ top: h * zoom + y }} /> : null}
    </>
  );
}
