// What a click on the stage meets, nearest first. Thin lines are met where the pointer is on
// them as drawn (a few screen pixels), not within a world-sized band around them: three.js's
// line threshold is one world unit, so every ray from an eye standing among a camera's frame
// lines met them first, whatever the pointer was over.
import {
  Box3,
  type Camera,
  type Intersection,
  type LineSegments,
  type Object3D,
  type Raycaster,
  Vector3,
} from "three";

/** How far from a drawn line, in screen pixels, a click still lands on it. */
const LINE_PICK_PIXELS = 6;

/** Marks a line that is met on screen only (its own raycast takes no part in the click). */
const SCREEN_PICKED = "pickedOnScreen";
/** A camera body's extent in its own frame: an eye inside it stands in the camera. */
export const BODY_BOUNDS = "bodyBounds";

/** Where the pointer is on the drawing surface, in CSS pixels from its top left. */
export interface ScreenPoint {
  x: number;
  y: number;
  width: number;
  height: number;
}

const noRaycast = () => {};

/** Takes `lines` out of the raycaster's reach; `stageHits` meets them on screen instead. */
export function pickOnScreen<T extends LineSegments>(lines: T): T {
  lines.userData[SCREEN_PICKED] = true;
  lines.raycast = noRaycast;
  return lines;
}

/**
 * The nearest point (and its distance from the eye) of the segments (pairs of points in `lines`'
 * position attribute) that is drawn within `pixels` of the pointer, or null. Parts behind the
 * near plane are not drawn and so not met.
 */
function screenLineDistance(
  lines: LineSegments,
  view: Camera & { near: number },
  pointer: ScreenPoint,
  pixels = LINE_PICK_PIXELS,
): { distance: number; point: Vector3 } | null {
  const positions = lines.geometry.getAttribute("position");
  if (!positions) return null;
  lines.updateWorldMatrix(true, false);
  view.updateMatrixWorld();
  const eye = new Vector3().setFromMatrixPosition(view.matrixWorld);
  const toView = view.matrixWorldInverse;
  const a = new Vector3();
  const b = new Vector3();
  const screen = (p: Vector3) => {
    const ndc = p.clone().applyMatrix4(view.projectionMatrix);
    return [((ndc.x + 1) / 2) * pointer.width, ((1 - ndc.y) / 2) * pointer.height];
  };
  let best: { distance: number; point: Vector3 } | null = null;
  for (let i = 0; i + 1 < positions.count; i += 2) {
    a.fromBufferAttribute(positions, i).applyMatrix4(lines.matrixWorld).applyMatrix4(toView);
    b.fromBufferAttribute(positions, i + 1)
      .applyMatrix4(lines.matrixWorld)
      .applyMatrix4(toView);
    // keep the part in front of the near plane (view space looks down −z)
    const limit = -view.near;
    if (a.z > limit && b.z > limit) continue;
    if (a.z > limit) a.lerp(b, (a.z - limit) / (a.z - b.z));
    else if (b.z > limit) b.lerp(a, (b.z - limit) / (b.z - a.z));
    const [ax, ay] = screen(a);
    const [bx, by] = screen(b);
    const dx = bx - ax;
    const dy = by - ay;
    const lengthSq = dx * dx + dy * dy;
    const t =
      lengthSq > 0
        ? Math.min(1, Math.max(0, ((pointer.x - ax) * dx + (pointer.y - ay) * dy) / lengthSq))
        : 0;
    if (Math.hypot(ax + dx * t - pointer.x, ay + dy * t - pointer.y) > pixels) continue;
    // a screen fraction maps back onto the segment through the depths (perspective)
    const za = -a.z;
    const zb = -b.z;
    const s = t / zb / ((1 - t) / za + t / zb);
    const point = a.clone().lerp(b, s).applyMatrix4(view.matrixWorld);
    const distance = point.distanceTo(eye);
    if (!best || distance < best.distance) best = { distance, point };
  }
  return best;
}

/** Whether the eye stands inside the extent a camera body carries (`BODY_BOUNDS`). */
function surroundsEye(body: Object3D, eye: Vector3): boolean {
  const bounds = body.userData[BODY_BOUNDS] as { min: number[]; max: number[] } | undefined;
  if (!bounds) return false;
  body.updateWorldMatrix(true, false);
  const local = body.worldToLocal(eye.clone());
  return new Box3(new Vector3(...bounds.min), new Vector3(...bounds.max)).containsPoint(local);
}

/**
 * What a click meets among `roots`, nearest first: the raycaster's hits together with the
 * screen-picked lines under the pointer. A root whose body surrounds the eye (a camera whose
 * view is the one looked through) takes no part: everything seen is inside it.
 */
export function stageHits(
  ray: Raycaster,
  view: Camera & { near: number },
  roots: Object3D[],
  pointer: ScreenPoint,
): Intersection[] {
  view.updateMatrixWorld();
  const eye = new Vector3().setFromMatrixPosition(view.matrixWorld);
  const taking = roots.filter((r) => !surroundsEye(r, eye));
  const hits = ray.intersectObjects(taking, true);
  for (const root of taking)
    root.traverseVisible((node) => {
      if (!node.userData[SCREEN_PICKED]) return;
      const met = screenLineDistance(node as LineSegments, view, pointer);
      if (met) hits.push({ ...met, object: node });
    });
  return hits.sort((x, y) => x.distance - y.distance);
}
