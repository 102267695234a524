// The alignment guides of a drag, as dashed lines across the whole canvas, following pan and zoom.
import { useViewport } from "@xyflow/react";
import "./dock.css";

export function SnapGuideLines({ v, h }: { v: number | null; h: number | null }) {
  // Only shown lines follow the viewport: no render per pan frame while there are none.
  if (v === null && h === null) return null;
  return <Lines v={v} h={h} />;
}

function Lines({ v, h }: { v: number | null; h: number | null }) {
  const { x, y, zoom } = useViewport();
  return (
    <>
      {v !== null ? <div className="snap-guide v" style={{ left: v * zoom + x }} /> : null}
      {h !== null ? <div className="snap-guide h" style={{ top: h * zoom + y }} /> : null}
    </>
  );
}
