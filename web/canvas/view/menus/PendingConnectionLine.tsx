// The dashed line from a dropped connection's handle to where it was dropped, while the add-node
// panel offers a node for it; drawn on screen over the canvas, following pan and zoom.
import { useEffect } from "react";
import { useViewport } from "@xyflow/react";

export interface PendingLine {
  from: { x: number; y: number };
  to: { x: number; y: number };
}

const drawable = (l: PendingLine) =>
  [l.from.x, l.from.y, l.to.x, l.to.y].every((v) => typeof v === "number" && Number.isFinite(v));

export function PendingConnectionLine({
  line,
  onClear,
}: {
  line: PendingLine | null;
  onClear: () => void;
}) {
  const bad = !!line && !drawable(line);
  // A line that cannot be drawn is dropped rather than left pending.
  useEffect(() => {
    if (bad) onClear();
  }, [bad, onClear]);
  if (!line || bad) return null;
  return <Line line={line} />;
}

function Line({ line }: { line: PendingLine }) {
  const { x, y, zoom } = useViewport();
  const sx = (p: { x: number }) => p.x * zoom + x;
  const sy = (p: { y: number }) => p.y * zoom + y;
  return (
    <svg className="pending-conn-line" aria-hidden="true">
      <line
        x1={sx(line.from)}
        y1={sy(line.from)}
        x2={sx(line.to)}
        y2={sy(line.to)}
        stroke="rgba(255,255,255,0.55)"
        strokeWidth={1.5}
        strokeDasharray="4 4"
      />
    </svg>
  );
}
