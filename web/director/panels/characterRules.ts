// The character inspector's rules over skeletons and animation files.
import type { AnimationAsset, DirectorAsset, SceneObject } from "../model/records";
import { isCompleteBoneMap } from "../model/poses";
import type { AnimationRigProfile } from "../animationCheck";

const MIXAMO_FAMILY = new Set(["mixamo", "mixamo-alt"]);

/** Whether clips made for skeleton `a` can drive a character of skeleton `c`. */
export function rigsCompatible(c: string, a: string, boneMapComplete: boolean): boolean {
  if (MIXAMO_FAMILY.has(c) && MIXAMO_FAMILY.has(a)) return true;
  if (boneMapComplete && a !== "unknown") return true;
  return c !== "unknown" && c === a;
}

/** The stored profile of a checked animation file. */
export function storedRigProfile(p: AnimationRigProfile | string): string {
  if (p === "mixamorig1") return "mixamo-alt";
  if (p === "generic") return "generic-humanoid";
  return p === "mixamo" || p === "bip" || p === "cc-base" ? p : "unknown";
}

export function characterRigProfile(role: SceneObject, asset: DirectorAsset | undefined): string {
  if (typeof asset?.characterRigProfile === "string") return asset.characterRigProfile;
  const rig = role.characterRig?.rigType;
  return rig === "mixamo" ? "mixamo" : rig === "ue4-mannequin" ? "bip" : "unknown";
}

function belongsToAsset(a: AnimationAsset, asset: DirectorAsset | undefined): boolean {
  if (!asset) return false;
  if (a.sourceCharacterAssetId) return a.sourceCharacterAssetId === asset.id;
  return a.url === asset.url && a.fileName === asset.fileName;
}

/**
 * The animation files the character may play. The built-in mannequin has no asset: it is
 * posed by its own controls, so an imported file would announce previews that never move it.
 */
export function usableAnimationAssets(
  role: SceneObject,
  asset: DirectorAsset | undefined,
  all: readonly AnimationAsset[],
): AnimationAsset[] {
  if (!asset) return [];
  const readiness = (asset.characterImportReadiness as string | undefined) ?? "ready";
  const profile = characterRigProfile(role, asset);
  const complete = isCompleteBoneMap(asset.characterBoneMap);
  return all.filter(
    (a) =>
      belongsToAsset(a, asset) ||
      (readiness === "ready" &&
        rigsCompatible(
          profile,
          typeof a.rigProfile === "string" ? a.rigProfile : "unknown",
          complete,
        )),
  );
}

/** An action preset's length for a role: the Mixamo length for Mixamo rigs, else its own. */
export function actionLength(
  preset: { duration: number; mixamoDuration?: number },
  role: Pick<SceneObject, "characterRig">,
): number {
  if (role.characterRig?.rigType === "mixamo" && Number.isFinite(preset.mixamoDuration)) {
    return preset.mixamoDuration!;
  }
  return preset.duration;
}
