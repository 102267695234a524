// The scene's settings and the records objects draw with: the panorama, imported models and
// imported actions, and the objects placed from a model.
import { patchSceneSettings } from "../project";
import {
  identityTransform,
  nextNumberedId,
  parseImportedActionId,
  type AnimationAsset,
  type DirectorAsset,
  type DirectorProject,
  type SceneObject,
  type SceneSettings,
} from "../records";
import { isFiniteNumber, type Vec3 } from "../vec";
import { characters, dropTrackers, ids, mapIf, sameValue, sideOffset, type Made } from "./shared";

export function updateScene(p: DirectorProject, patch: Partial<SceneSettings>): DirectorProject {
  const scene = patchSceneSettings(p.scene, patch);
  return sameValue(scene, p.scene) ? p : { ...p, scene };
}

export interface PanoramaInput {
  storageKey?: string;
  fileName: string;
  name: string;
  url: string;
  projectionMode?: "equirectangular" | "backdrop";
  byteLength?: number;
}

/** The scene's one panorama, facing ahead; `fresh` names it when it has no stored file. */
export function setPanorama(
  p: DirectorProject,
  input: PanoramaInput,
  fresh: string,
): DirectorProject {
  const id = input.storageKey ? `local_panorama_${input.storageKey}` : `panorama_${fresh}`;
  const asset: DirectorAsset = {
    id,
    kind: "panorama",
    sourceType: "image",
    fileName: input.fileName,
    name: input.name,
    url: input.url,
    assetSource: "local",
    projectionMode: input.projectionMode === "backdrop" ? "backdrop" : "equirectangular",
    ...(input.storageKey ? { storageKey: input.storageKey } : {}),
    ...(isFiniteNumber(input.byteLength) ? { byteLength: input.byteLength } : {}),
  };
  return {
    ...p,
    assets: [...p.assets.filter((a) => a.kind !== "panorama"), asset],
    panoramaAssetId: id,
    scene: { ...p.scene, panoramaYaw: 0 },
  };
}

export function removePanorama(p: DirectorProject): DirectorProject {
  if (!p.panoramaAssetId) return p;
  return {
    ...p,
    assets: p.assets.filter((a) => a.id !== p.panoramaAssetId),
    panoramaAssetId: null,
  };
}

/** An imported file's asset as the importer knows it: the scene gives it its id and source type. */
export interface ImportedAssetInput extends Omit<
  DirectorAsset,
  "id" | "sourceType" | "assetSource"
> {
  assetSource?: DirectorAsset["assetSource"];
  addToScene?: boolean;
}

/** The model asset an import makes (named after its stored file when it has one). */
export function importedAsset(p: DirectorProject, input: ImportedAssetInput): DirectorAsset {
  const asset: DirectorAsset = {
    id: input.storageKey
      ? `local_asset_${input.storageKey}`
      : nextNumberedId(ids(p.assets), "asset_", p.assets.length + 1),
    kind: input.kind === "character" ? "character" : "prop",
    sourceType: "model",
    fileName: input.fileName,
    name: input.name,
    url: input.url,
    assetSource: input.assetSource === "library" ? "library" : "local",
  };
  for (const key of [
    "projectionMode",
    "modelFormat",
    "storageKey",
    "byteLength",
    "characterRigProfile",
    "characterImportReadiness",
    "characterOrientationCorrection",
    "characterBoneMap",
  ] as const)
    if (input[key] !== undefined) (asset as unknown as Record<string, unknown>)[key] = input[key];
  return asset;
}

/** `asset` in the scene's assets, replacing one of its id. */
export const withAsset = (p: DirectorProject, asset: DirectorAsset): DirectorProject => ({
  ...p,
  assets: [...p.assets.filter((a) => a.id !== asset.id), asset],
});

const fileStem = (name: string) => name.replace(/\.(fbx|obj|jpg|jpeg|png|webp)$/i, "");

/**
 * Where a new model prop stands: the origin when nothing stands there, else the first spot of
 * the row in front of the stage that keeps clear of every object (the default character stands
 * at the origin, and a prop there would be drawn inside it).
 */
export function freePropSpot(p: DirectorProject): Vec3 {
  const taken = p.objects.filter((o) => o.kind !== "camera").map((o) => o.transform.position);
  const clear = (x: number, z: number) => taken.every((q) => Math.hypot(q[0] - x, q[2] - z) >= 0.9);
  if (clear(0, 0)) return [0, 0, 0];
  for (let row = 1; row <= 4; row++)
    for (const x of [0, 1.25, -1.25, 2.5, -2.5]) if (clear(x, row * 1.2)) return [x, 0, row * 1.2];
  return [0, 0, 0];
}

/** The object that draws `asset`: a character beside the others, a prop on a free spot. */
export function objectFromAsset(p: DirectorProject, asset: DirectorAsset): SceneObject {
  const isCharacter = asset.kind === "character";
  const others = characters(p).length;
  const object: SceneObject = {
    id: nextNumberedId(ids(p.objects), "obj_", p.objects.length + 1),
    name: asset.name || fileStem(asset.fileName),
    kind: isCharacter ? "character" : "prop",
    visible: true,
    locked: false,
    transform: {
      ...identityTransform(),
      position: isCharacter ? [others > 0 ? sideOffset(others) : 0, 0, 0] : freePropSpot(p),
    },
    color: "#ffffff",
    assetRefId: asset.id,
  };
  if (isCharacter) {
    object.bodyType = "mannequin";
    object.characterRig = {
      rigType: "mixamo",
      posePresetId: "stand",
      actionPresetId: null,
      controls: {},
    };
  }
  return object;
}

const placeable = (asset: DirectorAsset | undefined): asset is DirectorAsset =>
  !!asset && asset.kind !== "panorama" && asset.sourceType === "model";

/** An object drawing the scene's model asset `assetId`; null when there is no such model. */
export function placeAsset(p: DirectorProject, assetId: string): Made | null {
  const asset = p.assets.find((a) => a.id === assetId);
  if (!placeable(asset)) return null;
  const object = objectFromAsset(p, asset);
  return { project: { ...p, objects: [...p.objects, object] }, id: object.id };
}

/** A model asset gone with every object drawing it (their trackers stop); the ids of those gone. */
export function removeModelAsset(
  p: DirectorProject,
  assetId: string,
): { project: DirectorProject; gone: Set<string> } | null {
  if (!placeable(p.assets.find((a) => a.id === assetId))) return null;
  const gone = new Set(p.objects.filter((o) => o.assetRefId === assetId).map((o) => o.id));
  return {
    project: {
      ...p,
      assets: p.assets.filter((a) => a.id !== assetId),
      objects: gone.size ? p.objects.filter((o) => !gone.has(o.id)) : p.objects,
      cameras: dropTrackers(p.cameras, gone),
    },
    gone,
  };
}

/** The id an imported action file gets: from its stored file, else from `fresh`. */
export const animationAssetId = (input: Omit<AnimationAsset, "id">, fresh: string) =>
  input.storageKey ? `local_animation_${input.storageKey}` : `local_animation_${fresh}`;

export const addAnimationAsset = (
  p: DirectorProject,
  id: string,
  input: Omit<AnimationAsset, "id">,
): DirectorProject => ({
  ...p,
  animationAssets: [
    ...p.animationAssets.filter((a) => a.id !== id),
    { ...input, id, clips: [...(input.clips ?? [])] },
  ],
});

/** An imported action file gone; objects, route segments and holds playing it play none. */
export function removeAnimationAsset(p: DirectorProject, id: string): DirectorProject {
  if (!p.animationAssets.some((a) => a.id === id)) return p;
  const ofAsset = (action: string | null | undefined) =>
    parseImportedActionId(action)?.animationAssetId === id;
  const objects = mapIf(
    p.objects,
    () => true,
    (o) => {
      let next = o;
      if (o.characterRig && ofAsset(o.characterRig.actionPresetId))
        next = { ...next, characterRig: { ...o.characterRig, actionPresetId: null } };
      if (
        o.motionPath?.keyframes.some(
          (k) => ofAsset(k.actionPresetId) || ofAsset(k.holdActionPresetId),
        )
      )
        next = {
          ...next,
          motionPath: {
            ...o.motionPath,
            keyframes: o.motionPath.keyframes.map((k) =>
              ofAsset(k.actionPresetId) || ofAsset(k.holdActionPresetId)
                ? {
                    ...k,
                    actionPresetId: ofAsset(k.actionPresetId) ? null : k.actionPresetId,
                    holdActionPresetId: ofAsset(k.holdActionPresetId) ? null : k.holdActionPresetId,
                  }
                : k,
            ),
          },
        };
      return next;
    },
  );
  return { ...p, objects, animationAssets: p.animationAssets.filter((a) => a.id !== id) };
}
