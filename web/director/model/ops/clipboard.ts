// Copy and paste of objects: an entry carries the object, its camera and the records it draws
// with, so a paste into another scene brings them along. Records are never changed in place, so
// an entry may share them with the scene it was copied from.
import {
  makeImportedActionId,
  nextNumberedId,
  numberedName,
  objectFocusPoint,
  parseImportedActionId,
  type AnimationAsset,
  type DirectorAsset,
  type DirectorCamera,
  type DirectorProject,
  type SceneObject,
} from "../records";
import { round, round3, type Vec3 } from "../vec";
import { characters, ids, mapIf, withCameras } from "./shared";

export interface ClipboardEntry {
  object: SceneObject;
  camera?: DirectorCamera;
  /** The model and the imported actions the object draws with, for a paste into another scene. */
  assets?: DirectorAsset[];
  animations?: AnimationAsset[];
}

/** Every imported action an object plays: its own, and those of its route's segments and holds. */
export function actionIdsOf(o: SceneObject): string[] {
  const out = [o.characterRig?.actionPresetId ?? null];
  for (const k of o.motionPath?.keyframes ?? []) out.push(k.actionPresetId, k.holdActionPresetId);
  return out.filter((id): id is string => !!parseImportedActionId(id));
}

/** Every action the object plays passed through `map`; the object itself when none changed. */
export function withActionIds(
  o: SceneObject,
  map: (id: string | null) => string | null,
): SceneObject {
  let out = o;
  if (o.characterRig?.actionPresetId !== undefined) {
    const next = map(o.characterRig.actionPresetId ?? null);
    if (next !== (o.characterRig.actionPresetId ?? null))
      out = { ...out, characterRig: { ...o.characterRig, actionPresetId: next } };
  }
  if (o.motionPath) {
    const keyframes = o.motionPath.keyframes.map((k) => {
      const a = map(k.actionPresetId);
      const h = map(k.holdActionPresetId);
      return a === k.actionPresetId && h === k.holdActionPresetId
        ? k
        : { ...k, actionPresetId: a, holdActionPresetId: h };
    });
    if (keyframes.some((k, i) => k !== o.motionPath!.keyframes[i]))
      out = { ...out, motionPath: { ...o.motionPath, keyframes } };
  }
  return out;
}

/** The entries for the given objects, in that order (ids the scene does not hold are skipped). */
export function copyEntries(p: DirectorProject, which: readonly string[]): ClipboardEntry[] {
  const out: ClipboardEntry[] = [];
  for (const id of which) {
    const object = p.objects.find((o) => o.id === id);
    if (!object) continue;
    const camera =
      object.kind === "camera" && object.linkedCameraId
        ? p.cameras.find((c) => c.id === object.linkedCameraId)
        : undefined;
    const entry: ClipboardEntry = camera ? { object, camera } : { object };
    const asset = p.assets.find((a) => a.id === object.assetRefId);
    if (asset) entry.assets = [asset];
    const wanted = new Set(
      actionIdsOf(object).map((a) => parseImportedActionId(a)!.animationAssetId),
    );
    const animations = p.animationAssets.filter((a) => wanted.has(a.id));
    if (animations.length) entry.animations = animations;
    out.push(entry);
  }
  return out;
}

/** The stored files the entries' records name. */
export const entryStorageKeys = (entries: readonly ClipboardEntry[]) =>
  entries.flatMap((e) =>
    [...(e.assets ?? []), ...(e.animations ?? [])].flatMap((r) =>
      r.storageKey ? [r.storageKey] : [],
    ),
  );

const sameFile = (
  a: { storageKey?: string; url: string },
  b: { storageKey?: string; url: string },
) => (a.storageKey ?? "") === (b.storageKey ?? "") && a.url === b.url;

export interface Pasted {
  project: DirectorProject;
  /** The copies, in the clipboard's order. */
  ids: string[];
  /** The crowd the copies make up, when they belong to exactly one. */
  crowdId: string | null;
  /** The records that came along into this scene. */
  carried: (DirectorAsset | AnimationAsset)[];
}

/**
 * The entries pasted as the `count`-th paste: each copy shifted 0.6 further per paste, with new
 * ids and crowds; cameras come with their bodies (without captures) and the last pasted camera
 * becomes the active one. Records the copies draw with come along: one already here under its id
 * is used, one whose id stands for another file here gets a new id.
 */
export function pasteEntries(
  p: DirectorProject,
  entries: readonly ClipboardEntry[],
  count: number,
): Pasted | null {
  if (entries.length === 0) return null;
  const n = round(0.6 * count);
  const shift = (v: Vec3): Vec3 => round3([v[0] + n, v[1], v[2] + n]);
  const copies = new Map<string, string>();
  const crowds = new Map<string, string>();
  const pasted: SceneObject[] = [];
  const pastedCameras: DirectorCamera[] = [];
  const assetIds = new Map<string, string>();
  const animationIds = new Map<string, string>();
  const added: (DirectorAsset | AnimationAsset)[] = [];
  for (const entry of entries) {
    for (const a of entry.assets ?? []) {
      if (assetIds.has(a.id)) continue;
      const here = p.assets.find((x) => x.id === a.id);
      const id = !here
        ? a.id
        : sameFile(here, a)
          ? here.id
          : nextNumberedId(ids(p.assets), `${a.id}_`, 2);
      assetIds.set(a.id, id);
      if (here && id === here.id) continue;
      const record = { ...a, id };
      added.push(record);
      p = { ...p, assets: [...p.assets, record] };
    }
    for (const a of entry.animations ?? []) {
      if (animationIds.has(a.id)) continue;
      const here = p.animationAssets.find((x) => x.id === a.id);
      const id = !here
        ? a.id
        : sameFile(here, a)
          ? here.id
          : nextNumberedId(ids(p.animationAssets), `${a.id}_`, 2);
      animationIds.set(a.id, id);
      if (here && id === here.id) continue;
      const record = { ...a, id };
      added.push(record);
      p = { ...p, animationAssets: [...p.animationAssets, record] };
    }
  }
  const remapAction = (action: string | null) => {
    const parsed = parseImportedActionId(action);
    const to = parsed && animationIds.get(parsed.animationAssetId);
    return parsed && to && to !== parsed.animationAssetId
      ? makeImportedActionId(to, parsed.clipId)
      : action;
  };
  for (const entry of entries) {
    const carried = entry.object;
    const o = withActionIds(
      carried.assetRefId && assetIds.has(carried.assetRefId)
        ? { ...carried, assetRefId: assetIds.get(carried.assetRefId) }
        : carried,
      remapAction,
    );
    if (o.kind === "camera" && entry.camera) {
      const c = entry.camera;
      const cameraId = nextNumberedId(ids(p.cameras), "cam_", p.cameras.length + 1);
      const cameraObjects = p.objects.filter((x) => x.kind === "camera").length;
      const objectId = nextNumberedId(ids(p.objects), "cam_object_", cameraObjects + 1);
      const name = numberedName("机位", p.cameras.length + 1);
      const transform = { ...c.transform, position: shift(c.transform.position) };
      const camera: DirectorCamera = {
        ...c,
        id: cameraId,
        name,
        transform,
        target: c.targetMode === "manual" ? shift(c.target) : c.target,
        captures: [],
        lastCaptureUrl: null,
      };
      const body: SceneObject = { ...o, id: objectId, name, transform, linkedCameraId: cameraId };
      copies.set(o.id, objectId);
      pastedCameras.push(camera);
      pasted.push(body);
      p = { ...p, cameras: [...p.cameras, camera], objects: [...p.objects, body] };
      continue;
    }
    let id: string;
    let name = o.name;
    if (o.kind === "character") {
      id = nextNumberedId(ids(p.objects), "char_paste_", characters(p).length + 1);
      name = numberedName("角色", characters(p).length + 1);
    } else if (o.geometryType)
      id = nextNumberedId(ids(p.objects), `geo_${o.geometryType}_copy_`, p.objects.length + 1);
    else id = nextNumberedId(ids(p.objects), "obj_", p.objects.length + 1);
    const copy: SceneObject = {
      ...o,
      id,
      name,
      transform: { ...o.transform, position: shift(o.transform.position) },
    };
    if (o.crowdId) {
      if (!crowds.has(o.crowdId)) {
        const inUse = [...p.objects.map((x) => x.crowdId), ...crowds.values()].filter(
          (x): x is string => !!x,
        );
        crowds.set(o.crowdId, nextNumberedId(inUse, "crowd_", 1));
      }
      copy.crowdId = crowds.get(o.crowdId);
    }
    copies.set(o.id, id);
    pasted.push(copy);
    p = { ...p, objects: [...p.objects, copy] };
  }
  const byId = new Map(p.objects.map((o) => [o.id, o]));
  const fresh = new Set(ids(pastedCameras));
  p = withCameras(
    p,
    mapIf(
      p.cameras,
      (c) => fresh.has(c.id) && c.targetMode === "object",
      (c) => {
        const trackedId = (c.targetObjectId && copies.get(c.targetObjectId)) || c.targetObjectId;
        const object = trackedId ? byId.get(trackedId) : undefined;
        return object
          ? { ...c, targetObjectId: object.id, target: objectFocusPoint(object) }
          : { ...c, targetMode: "manual", targetObjectId: null };
      },
    ),
  );
  const last = pasted[pasted.length - 1];
  const pastedCrowds = new Set(pasted.map((o) => o.crowdId).filter(Boolean));
  if (last?.kind === "camera" && last.linkedCameraId)
    p = { ...p, activeCameraId: last.linkedCameraId };
  return {
    project: p,
    ids: ids(pasted),
    crowdId: pastedCrowds.size === 1 ? ([...pastedCrowds][0] as string) : null,
    carried: added,
  };
}
