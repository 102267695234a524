// @vitest-environment node
import { describe, expect, it } from "vitest";
import { getBezierPath, Position } from "@xyflow/react";
import { edgeBox } from "./cutEdge";

describe("the box an edge draws in", () => {
  it("holds the curve and its stroke, in whole units", () => {
    const cases: [
      string,
      string,
      number,
      { x: number; y: number; width: number; height: number },
    ][] = [
      ["a straight line", "M10,20 L110,20", 18, { x: 1, y: 11, width: 118, height: 18 }],
      ["fractions round outward", "M0.5,0.5 L10.2,3.7", 0, { x: 0, y: 0, width: 11, height: 4 }],
      [
        "negative places",
        "M-40,-10 C-20,-10 -20,30 0,30",
        2,
        { x: -41, y: -11, width: 42, height: 42 },
      ],
      ["exponents", "M1e2,0 L2e2,5", 0, { x: 100, y: 0, width: 100, height: 5 }],
      ["no path", "", 18, { x: 0, y: 0, width: 0, height: 0 }],
    ];
    for (const [name, path, stroke, box] of cases)
      expect([name, edgeBox(path, stroke)]).toEqual([name, box]);
  });

  it("a curve that bends back behind its source stays inside", () => {
    // A target left of its source: the curve loops out past both ends.
    const [path] = getBezierPath({
      sourceX: 300,
      sourceY: 100,
      sourcePosition: Position.Right,
      targetX: 0,
      targetY: 200,
      targetPosition: Position.Left,
    });
    const box = edgeBox(path, 0);
    const points = Array.from({ length: 101 }, (_, i) => bezierPoint(path, i / 100));
    for (const [x, y] of points) {
      expect(x).toBeGreaterThanOrEqual(box.x);
      expect(x).toBeLessThanOrEqual(box.x + box.width);
      expect(y).toBeGreaterThanOrEqual(box.y);
      expect(y).toBeLessThanOrEqual(box.y + box.height);
    }
    expect(box.x).toBeLessThan(0);
    expect(box.x + box.width).toBeGreaterThan(300);
  });
});

/** The point at t of a path "M p0 C p1 p2 p3". */
function bezierPoint(path: string, t: number): [number, number] {
  const n = path.match(/-?[\d.]+/g)!.map(Number);
  const at = (k: number) => {
    const u = 1 - t;
    return (
      u * u * u * n[k] + 3 * u * u * t * n[k + 2] + 3 * u * t * t * n[k + 4] + t * t * t * n[k + 6]
    );
  };
  return [at(0), at(1)];
}
