import { PerspectiveCamera, type Mesh, type Object3D } from "three";
import { describe, expect, it } from "vitest";
import { buildProceduralFigure, DETAIL_PIXELS, figureTriangles } from "./proceduralFigure";

const triangles = (root: Object3D) => {
  let n = 0;
  root.traverse((o) => {
    const g = (o as Mesh).isMesh ? (o as Mesh).geometry : null;
    if (g) n += (g.index?.count ?? 0) / 3;
  });
  return n;
};

/** What the figure draws for a camera `distance` in front of it, `pixels` tall or unsaid. */
function drawnFor(root: Object3D, distance: number, pixels?: number) {
  const camera = new PerspectiveCamera(50, 16 / 9, 0.05, 2000);
  camera.position.set(0, 1, distance);
  camera.lookAt(0, 1, 0);
  if (pixels !== undefined) camera.userData[DETAIL_PIXELS] = pixels;
  root.updateMatrixWorld(true);
  camera.updateMatrixWorld(true);
  // as the renderer does while it gathers what to draw
  (root.getObjectByName("procedural-detail") as Object3D & { update(c: unknown): void }).update(
    camera,
  );
  return triangles(root);
}

describe("the procedural figure's detail", () => {
  it("draws as modelled for a camera that does not say its size, fewer triangles further off", () => {
    const figure = buildProceduralFigure("mannequin");
    const modelled = figureTriangles("mannequin")[0];
    expect(drawnFor(figure.root, 3)).toBe(modelled);
    const near = drawnFor(figure.root, 3, 1080);
    const far = drawnFor(figure.root, 12, 1080);
    const small = drawnFor(figure.root, 12, 180);
    expect(near).toBeLessThanOrEqual(modelled);
    expect(far).toBeLessThan(near);
    expect(small).toBeLessThan(far);
    // close up the whole model is needed again, and a capture after a small view gets it all
    expect(drawnFor(figure.root, 0.6, 2160)).toBe(modelled);
    drawnFor(figure.root, 12, 180);
    expect(drawnFor(figure.root, 12)).toBe(modelled);
  });

  it("keeps every part a placed, named node while drawing one mesh per moving part and material", () => {
    const figure = buildProceduralFigure("mannequin");
    const meshes: string[] = [];
    figure.root.traverse((o) => (o as Mesh).isMesh && meshes.push(o.name));
    expect(meshes.length).toBe(13);
    expect(meshes.every((n) => n.startsWith("procedural-"))).toBe(true);
    const eye = figure.root.getObjectByName("humanoid-left-eye")!;
    expect((eye as Mesh).isMesh).toBeFalsy();
    expect(eye.parent?.name).toBe("humanoid-head-group");
    // two figures of a body type share their geometry; their materials are their own
    const other = buildProceduralFigure("mannequin", "#ff0000");
    const head = (f: typeof figure) =>
      f.root.getObjectByName("procedural-head-group-skin") as Mesh | undefined;
    expect(head(figure)?.geometry).toBe(head(other)?.geometry);
    expect(head(figure)?.material).not.toBe(head(other)?.material);
    // a clone draws as it was cloned, and a camera that says its size does not break it
    const copy = figure.root.clone();
    expect(drawnFor(copy, 12, 180)).toBe(figureTriangles("mannequin")[0]);
  });
});
