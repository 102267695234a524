// Where a loaded model sits on its object: fitted into a cube, centred over the object's origin
// and standing on it, so that any file's units and offsets give a sensible size on the stage.
import type { Vec3 } from "./vec";

export interface BoxLike {
  min: { x: number; y: number; z: number };
  max: { x: number; y: number; z: number };
  isEmpty?: () => boolean;
}

export interface ModelPlacement {
  position: Vec3;
  scale: number;
}

export function normalizeModelBox(box: BoxLike, size = 2): ModelPlacement {
  const empty =
    box.isEmpty?.() ?? (box.max.x < box.min.x || box.max.y < box.min.y || box.max.z < box.min.z);
  if (empty) return { position: [0, 0, 0], scale: 1 };
  const largest = Math.max(box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z);
  const fitted = size / largest;
  const s = Number.isFinite(fitted) && fitted > 0 ? fitted : 1;
  const cx = (box.min.x + box.max.x) / 2;
  const cz = (box.min.z + box.max.z) / 2;
  // "+ 0" turns -0 into 0 for a model already on the origin.
  return { position: [-cx * s + 0, -box.min.y * s + 0, -cz * s + 0], scale: s };
}
