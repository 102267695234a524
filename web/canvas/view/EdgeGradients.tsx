// The gradients the canvas's edges are stroked with: one shared, and one per edge that runs along
// its own line.
import { GRADIENT_STOPS, SHARED_GRADIENT_ID, type EdgeGradient } from "./flowMapping";

const stops = GRADIENT_STOPS.map(([at, color]) => <stop key={at} offset={at} stopColor={color} />);

export function EdgeGradients({ gradients }: { gradients: readonly EdgeGradient[] }) {
  return (
    <svg className="edge-gradients" width={0} height={0} style={{ position: "absolute" }}>
      <defs>
        <linearGradient
          id={SHARED_GRADIENT_ID}
          gradientUnits="userSpaceOnUse"
          x1={0}
          y1={0}
          x2={1200}
          y2={0}
          spreadMethod="reflect"
        >
          {stops}
        </linearGradient>
        {gradients.map((g) => (
          <linearGradient
            key={g.id}
            id={g.id}
            gradientUnits="userSpaceOnUse"
            x1={g.x1}
            y1={g.y1}
            x2={g.x2}
            y2={g.y2}
          >
            {stops}
          </linearGradient>
        ))}
      </defs>
    </svg>
  );
}
