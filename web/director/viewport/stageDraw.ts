// The stage's drawing parts: editing aids flagged so captures leave them out, lines drawn over the
// scene and rewritten in place as playback moves, and the disposal of a node's whole tree.
import {
  DoubleSide,
  type InterleavedBufferAttribute,
  Mesh,
  MeshBasicMaterial,
  type MeshStandardMaterial,
  RingGeometry,
  type Object3D,
} from "three";
import { Line2 } from "three/examples/jsm/lines/Line2.js";
import { LineGeometry } from "three/examples/jsm/lines/LineGeometry.js";
import { LineMaterial } from "three/examples/jsm/lines/LineMaterial.js";
import { CSS2DObject } from "three/examples/jsm/renderers/CSS2DRenderer.js";
import type { Transform, Vec3 } from "../model/records";
import type { RingLook } from "./handles";
import { StageLabel } from "./stageLabel";

/** Editing aids carry this flag so that captures leave them out. */
export const HIDE_FROM_CAPTURE = "hideFromViewportCapture";

export const hide = <T extends Object3D>(node: T): T => {
  node.userData[HIDE_FROM_CAPTURE] = true;
  return node;
};

export const label = (text: string, className = "role-label"): StageLabel =>
  hide(new StageLabel(text, className));

/** A flat ring over everything, at its height in its handle's frame. */
export function flatRing(look: RingLook, name: string): Mesh {
  const ring = new Mesh(
    new RingGeometry(look.inner, look.outer, 48),
    new MeshBasicMaterial({
      color: look.colour,
      transparent: true,
      opacity: look.opacity,
      depthTest: false,
      depthWrite: false,
      side: DoubleSide,
    }),
  );
  ring.name = name;
  ring.rotation.x = -Math.PI / 2;
  ring.position.y = look.y;
  ring.renderOrder = look.renderOrder;
  return ring;
}

/**
 * A material drawn over everything: in the transparent pass, after the lines and the scene, in
 * its mesh's render order.
 */
export const overAll = (colour?: string) =>
  new MeshBasicMaterial({
    ...(colour ? { color: colour } : {}),
    transparent: true,
    depthTest: false,
    depthWrite: false,
  });

export const paint = (mesh: Mesh, colour: string, opacity?: number) => {
  const m = mesh.material as MeshBasicMaterial;
  if (m.userData.colour !== colour) {
    m.color.set(colour);
    m.userData.colour = colour;
  }
  if (opacity !== undefined) m.opacity = opacity;
};

/**
 * A line `width` pixels wide through the points. One made with `capacity` points is rewritten in
 * place by `writeLine` as playback moves; it is never culled, its bounds changing all the time.
 */
export function polyline(
  points: readonly Vec3[],
  colour: string,
  width: number,
  opacity: number,
  name: string,
  capacity = points.length,
): Line2 {
  const geometry = new LineGeometry();
  const flat = new Float32Array(Math.max(2, capacity) * 3);
  flat.set(points.flat().slice(0, flat.length));
  geometry.setPositions(flat);
  const line = new Line2(
    geometry,
    new LineMaterial({ color: colour, linewidth: width, transparent: true, opacity }),
  );
  line.name = name;
  line.frustumCulled = capacity === points.length;
  // overlay lines are never what a click or the pilot picks
  line.raycast = () => {};
  writeLine(line, points);
  return hide(line);
}

export function writeLine(line: Line2, points: readonly Vec3[]) {
  const start = line.geometry.getAttribute("instanceStart") as InterleavedBufferAttribute;
  const data = start.data;
  const a = data.array as Float32Array;
  const segments = Math.min(points.length - 1, data.count);
  for (let i = 0; i < segments; i += 1) {
    a.set(points[i], i * 6);
    a.set(points[i + 1], i * 6 + 3);
  }
  data.needsUpdate = true;
  line.geometry.instanceCount = Math.max(0, segments);
}

export const setTransform = (node: Object3D, t: Transform) => {
  node.position.set(...t.position);
  node.rotation.set(t.rotation[0], t.rotation[1], t.rotation[2]);
  node.scale.set(...t.scale);
};

export function disposeTree(node: Object3D) {
  node.traverse((n) => {
    const mesh = n as Mesh;
    mesh.geometry?.dispose?.();
    const m = mesh.material;
    for (const material of Array.isArray(m) ? m : m ? [m] : []) {
      (material as MeshStandardMaterial).map?.dispose();
      material.dispose();
    }
    if (n instanceof CSS2DObject) n.element.remove();
  });
}
