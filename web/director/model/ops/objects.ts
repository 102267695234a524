// Objects of the scene: adding characters and primitives, their transform, name, colour, flags,
// body, pose and action, and deleting them. Verbs that apply alike to one object or to many take
// `Ids`, so a crowd is edited as the list of its members.
import { normalizeBodyType, posePreset } from "../poses";
import {
  nextNumberedId,
  nextPaletteColor,
  numberedName,
  primitiveLabel,
  type DirectorProject,
  type SceneObject,
} from "../records";
import { isFiniteNumber, round, type Vec3 } from "../vec";
import type { Transform } from "../records";
import {
  characters,
  dropTrackers,
  ids,
  mapIf,
  mapObjects,
  patchTransform,
  refreshTrackers,
  sideOffset,
  withCameras,
  withObjects,
  type Ids,
  type Made,
  idSet,
} from "./shared";

/** A preset character at `position`, numbered after the scene's characters. */
export function presetCharacter(p: DirectorProject, bodyType: string, position: Vec3): SceneObject {
  const chars = characters(p);
  return {
    id: nextNumberedId(ids(p.objects), "char_preset_", chars.length + 1),
    name: numberedName("角色", chars.length + 1),
    kind: "character",
    visible: true,
    locked: false,
    transform: { position, rotation: [0, 0, 0], scale: [1, 1, 1] },
    color: nextPaletteColor(p.objects),
    bodyType: normalizeBodyType(bodyType),
    characterRig: { rigType: "ue4-mannequin", posePresetId: "stand", controls: {} },
  };
}

/** A preset character in the next place of the rows of four in front of the stage. */
export function addPresetCharacter(p: DirectorProject, bodyType = "mannequin"): Made {
  const c =
    p.objects.filter((o) => o.kind === "character" && o.id.startsWith("char_preset_")).length + 1;
  const r = Math.floor((c - 1) / 4);
  const k = c - 4 * r;
  const object = presetCharacter(p, bodyType, [round(sideOffset(k)), 0, round(0.8 * r)]);
  return { project: { ...p, objects: [...p.objects, object] }, id: object.id };
}

/** A primitive of `type` in the next place of its rows of four. */
export function addGeometryPrimitive(p: DirectorProject, type: string): Made {
  const primitives = p.objects.filter((o) => o.kind === "prop" && !!o.geometryType);
  const c = primitives.length + 1;
  const sameType = primitives.filter((o) => o.geometryType === type).length + 1;
  const label = primitiveLabel(type);
  const object: SceneObject = {
    id: nextNumberedId(ids(p.objects), `geo_${type}_`, c),
    name: sameType === 1 ? label : numberedName(label, sameType),
    kind: "prop",
    visible: true,
    locked: false,
    transform: {
      position: [
        round(((c - 1) % 4) * 1.15 - 1.725),
        0,
        round(Math.floor((c - 1) / 4) * 0.75 + 1.15),
      ],
      rotation: [0, 0, 0],
      scale: [1, 1, 1],
    },
    color: "#d7e7ff",
    geometryType: type,
  };
  return { project: { ...p, objects: [...p.objects, object] }, id: object.id };
}

/** One object's transform; a camera body carries its camera along, trackers follow the object. */
export function transformObject(
  p: DirectorProject,
  id: string,
  parts: Partial<Transform>,
): DirectorProject {
  const object = p.objects.find((o) => o.id === id);
  if (!object) return p;
  const transform = patchTransform(object.transform, parts);
  if (transform === object.transform) return p;
  const next = withObjects(
    p,
    mapIf(
      p.objects,
      (o) => o.id === id,
      (o) => ({ ...o, transform }),
    ),
  );
  if (object.kind === "camera" && object.linkedCameraId)
    return withCameras(
      next,
      mapIf(
        next.cameras,
        (c) => c.id === object.linkedCameraId,
        (c) => ({ ...c, transform }),
      ),
    );
  return refreshTrackers(next, new Set([id]));
}

export const renameObject = (p: DirectorProject, id: string, name: string) =>
  mapObjects(p, id, (o) => (o.name === name ? o : { ...o, name: String(name) }));

export const setObjectsColor = (p: DirectorProject, which: Ids, color: string) =>
  mapObjects(p, which, (o) => (o.color === color ? o : { ...o, color: String(color) }));

export const toggleVisible = (p: DirectorProject, id: string) =>
  mapObjects(p, id, (o) => ({ ...o, visible: !o.visible }));

export const toggleLocked = (p: DirectorProject, id: string) =>
  mapObjects(p, id, (o) => ({ ...o, locked: !o.locked }));

/** A character's body; its trackers look at its new focus point. */
export function setBodyType(p: DirectorProject, id: string, bodyType: string): DirectorProject {
  const next = withObjects(
    p,
    mapIf(
      p.objects,
      (o) => o.id === id && o.kind === "character",
      (o) => {
        const b = normalizeBodyType(bodyType);
        return o.bodyType === b ? o : { ...o, bodyType: b };
      },
    ),
  );
  return refreshTrackers(next, new Set([id]));
}

/** The preset's pose on every given character (their action stops); others are left alone. */
export const applyPose = (p: DirectorProject, which: Ids, presetId: string) =>
  mapObjects(p, which, (o) => {
    if (!o.characterRig) return o;
    const preset = posePreset(presetId);
    return {
      ...o,
      characterRig: {
        ...o.characterRig,
        posePresetId: presetId,
        actionPresetId: null,
        controls: preset ? { ...preset.controls } : o.characterRig.controls,
      },
    };
  });

export const applyAction = (p: DirectorProject, which: Ids, actionId: string | null) =>
  mapObjects(p, which, (o) =>
    !o.characterRig || o.characterRig.actionPresetId === actionId
      ? o
      : { ...o, characterRig: { ...o.characterRig, actionPresetId: actionId } },
  );

/** One pose control of every given character, in degrees; a number that is not finite is ignored. */
export const setPoseControl = (p: DirectorProject, which: Ids, key: string, degrees: number) =>
  mapObjects(p, which, (o) =>
    !o.characterRig || !isFiniteNumber(degrees) || o.characterRig.controls[key] === degrees
      ? o
      : {
          ...o,
          characterRig: {
            ...o.characterRig,
            controls: { ...o.characterRig.controls, [key]: degrees },
          },
        },
  );

/**
 * The given objects gone, with the cameras of the camera bodies among them; trackers of what is
 * gone stop tracking, the active camera falls back to the first left, and a model asset no object
 * uses any more goes unless it was imported here.
 */
export function deleteObjects(p: DirectorProject, which: Ids): DirectorProject {
  const chosen = idSet(which);
  const gone = new Set(p.objects.filter((o) => chosen.has(o.id)).map((o) => o.id));
  if (gone.size === 0) return p;
  const removed = p.objects.filter((o) => gone.has(o.id));
  const objects = p.objects.filter((o) => !gone.has(o.id));
  const goneCameras = new Set(removed.map((o) => o.linkedCameraId).filter((x): x is string => !!x));
  const cameras = dropTrackers(
    goneCameras.size ? p.cameras.filter((c) => !goneCameras.has(c.id)) : p.cameras,
    gone,
  );
  const activeCameraId = cameras.some((c) => c.id === p.activeCameraId)
    ? p.activeCameraId
    : (cameras[0]?.id ?? null);
  const stillUsed = new Set(objects.map((o) => o.assetRefId));
  const dropAssets = new Set(
    removed.map((o) => o.assetRefId).filter((a): a is string => !!a && !stillUsed.has(a)),
  );
  const assets = p.assets.filter((a) => !(dropAssets.has(a.id) && a.assetSource !== "local"));
  return {
    ...p,
    objects,
    cameras,
    activeCameraId,
    assets: assets.length === p.assets.length ? p.assets : assets,
  };
}
