// Counts every draw call of the page, in every WebGL context, by wrapping the contexts' draw
// methods before anything draws: the calls and triangles of each canvas since the last reset.
// three.js's own counter sees one renderer only, and the stage has two or three.
type Counts = { calls: number; triangles: number };
const TRIANGLES = 4;
const STRIP = 5;
const FAN = 6;
const counts = new Map<HTMLCanvasElement | OffscreenCanvas, Counts>();

const trianglesOf = (mode: number, count: number, instances = 1) =>
  (mode === TRIANGLES ? Math.floor(count / 3) : mode === STRIP || mode === FAN ? Math.max(0, count - 2) : 0) *
  instances;

function record(gl: WebGLRenderingContext | WebGL2RenderingContext, triangles: number) {
  let c = counts.get(gl.canvas);
  if (!c) counts.set(gl.canvas, (c = { calls: 0, triangles: 0 }));
  c.calls += 1;
  c.triangles += triangles;
}

for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype] as Record<string, unknown>[]) {
  const wrap = (name: string, tri: (args: number[]) => number) => {
    const original = proto[name] as ((...a: unknown[]) => unknown) | undefined;
    if (typeof original !== "function") return;
    proto[name] = function (this: WebGLRenderingContext, ...args: number[]) {
      record(this, tri(args));
      return original.apply(this, args);
    };
  };
  wrap("drawArrays", ([mode, , count]) => trianglesOf(mode, count));
  wrap("drawElements", ([mode, count]) => trianglesOf(mode, count));
  wrap("drawArraysInstanced", ([mode, , count, n]) => trianglesOf(mode, count, n));
  wrap("drawElementsInstanced", ([mode, count, , , n]) => trianglesOf(mode, count, n));
  wrap("drawRangeElements", ([mode, , , count]) => trianglesOf(mode, count));
}

export const drawCounter = {
  reset: () => counts.clear(),
  /** Each canvas's totals, largest first, named by the canvas's class. */
  read: () =>
    [...counts]
      .map(([canvas, c]) => ({
        canvas: ("className" in canvas && canvas.className) || "canvas",
        width: canvas.width,
        height: canvas.height,
        ...c,
      }))
      .sort((a, b) => b.calls - a.calls),
};
