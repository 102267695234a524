// What the scene's operations share: records are never changed in place, so every helper hands
// back the very list or record it was given when nothing in it changed, and undo records keep
// sharing everything an edit did not touch.
import { triple } from "../paths";
import { scaleTriple } from "../project";
import {
  nextNumberedId,
  objectFocusPoint,
  type DirectorCamera,
  type DirectorProject,
  type SceneObject,
  type Transform,
} from "../records";

/** One object (its id) or several at once: a crowd is the list of its members' ids. */
export type Ids = string | readonly string[];
export const idSet = (which: Ids) => new Set(typeof which === "string" ? [which] : which);

/** An operation that makes something: the scene with it, and its id. */
export interface Made {
  project: DirectorProject;
  id: string;
}

/** Deep equality that trusts identity: unchanged parts are shared, so only changed ones are walked. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) {
    return typeof a === "number" && typeof b === "number" && Number.isNaN(a) && Number.isNaN(b);
  }
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const ka = Object.keys(a).filter((k) => (a as Record<string, unknown>)[k] !== undefined);
  const kb = Object.keys(b).filter((k) => (b as Record<string, unknown>)[k] !== undefined);
  if (ka.length !== kb.length) return false;
  for (const k of ka)
    if (!sameValue((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]))
      return false;
  return true;
}

export const mapIf = <T>(list: T[], test: (x: T) => boolean, fn: (x: T) => T): T[] => {
  let changed = false;
  const out = list.map((x) => {
    if (!test(x)) return x;
    const y = fn(x);
    if (y !== x) changed = true;
    return y;
  });
  return changed ? out : list;
};

export const withObjects = (p: DirectorProject, objects: SceneObject[]) =>
  objects === p.objects ? p : { ...p, objects };
export const withCameras = (p: DirectorProject, cameras: DirectorCamera[]) =>
  cameras === p.cameras ? p : { ...p, cameras };

/** The given objects passed through `fn`; the scene itself when none of them changed. */
export function mapObjects(
  p: DirectorProject,
  which: Ids,
  fn: (o: SceneObject) => SceneObject,
): DirectorProject {
  const chosen = idSet(which);
  return withObjects(
    p,
    mapIf(p.objects, (o) => chosen.has(o.id), fn),
  );
}

/** Trackers of the given objects look at their focus point again. */
export function refreshTrackers(p: DirectorProject, which: Set<string>): DirectorProject {
  if (which.size === 0) return p;
  const byId = new Map(p.objects.map((o) => [o.id, o]));
  return withCameras(
    p,
    mapIf(
      p.cameras,
      (c) =>
        c.targetMode === "object" &&
        !!c.targetObjectId &&
        which.has(c.targetObjectId) &&
        byId.has(c.targetObjectId),
      (c) => {
        const target = objectFocusPoint(byId.get(c.targetObjectId!)!);
        return sameValue(target, c.target) ? c : { ...c, target };
      },
    ),
  );
}

/** Trackers of objects that are gone keep their last target and stop tracking. */
export function dropTrackers(cameras: DirectorCamera[], gone: Set<string>): DirectorCamera[] {
  return mapIf(
    cameras,
    (c) => c.targetMode === "object" && !!c.targetObjectId && gone.has(c.targetObjectId),
    (c) => ({ ...c, targetMode: "manual", targetObjectId: null }),
  );
}

export const ids = (list: { id: string }[]) => list.map((x) => x.id);
export const characters = (p: DirectorProject) => p.objects.filter((o) => o.kind === "character");
/** The k-th place beside the centre: left, right, further left, further right… */
export const sideOffset = (k: number) =>
  k % 2 === 1 ? -1.25 * Math.ceil(k / 2) : 1.25 * Math.ceil(k / 2);

/** `old` with the given parts, each made a sound triple; `old` itself when nothing changed. */
export function patchTransform(old: Transform, parts: Partial<Transform>): Transform {
  const next: Transform = { ...old };
  if (parts.position !== undefined) next.position = triple(parts.position, old.position);
  if (parts.rotation !== undefined) next.rotation = triple(parts.rotation, old.rotation);
  if (parts.scale !== undefined) next.scale = scaleTriple(parts.scale, old.scale);
  return sameValue(next, old) ? old : next;
}

// A camera's or an object's path numbers its keyframes under the owner's id.
export const nextMotionKeyId = (ownerId: string, keyframes: { id: string }[]) =>
  nextNumberedId(ids(keyframes), `${ownerId}_motion_key_`, keyframes.length + 1);
