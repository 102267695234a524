// A motion file added to one character, as the 动作 tab does it: checked, stored, added as an
// animation file of the project, and, when the skeletons fit, its first clip previewed on the
// character. The character import comes here too for a file that holds only motion.
import { useDirectorStore } from "../store";
import { CHARACTER_TEXTS as T } from "../deskTexts";
import { makeImportedActionId, type AnimationAsset, type DirectorProject } from "../model/records";
import { addAnimationAsset, animationAssetId } from "../model/ops/assets";
import { applyAction } from "../model/ops/objects";
import { landInScene, sceneTargetNow, type SceneTarget } from "../sceneTarget";
import { isCompleteBoneMap } from "../model/poses";
import { characterRigProfile, rigsCompatible, storedRigProfile } from "./characterRules";
import type { ModelHealthReport } from "../characterCheck";

/** Where the motion is for: the scene (and its file store) and the character in it. */
export interface MotionFor {
  target: SceneTarget;
  characterId: string;
}

/**
 * Adds the file's motion to the character; answers the line to show. The check and the copy
 * take a while: the result goes to that character in the scene it was picked in, also when
 * another figure or project is shown by then. Failures throw.
 */
export async function importMotionForCharacter(
  file: File,
  characterOrFor: string | MotionFor,
): Promise<string> {
  const { target, characterId } =
    typeof characterOrFor === "string"
      ? { target: sceneTargetNow(), characterId: characterOrFor }
      : characterOrFor;
  const { inspectAnimationFile } = await import("../animationCheck");
  const report = await inspectAnimationFile(file);
  const clips = report.clips.filter((c) => c.duration > 0.05 && c.trackCount > 0);
  if (clips.length === 0) throw new Error(report.warnings[0] || T.noPlayable);
  const { storeModelFile } = await import("../sceneFiles");
  const stored = await storeModelFile(file, { store: target.files });
  const rigProfile = storedRigProfile(report.rigProfile);
  const input: Omit<AnimationAsset, "id"> = {
    name: stored.name,
    fileName: stored.fileName,
    url: stored.url,
    storageKey: stored.storageKey,
    byteLength: stored.byteLength,
    modelFormat: report.format,
    rigProfile,
    clips: clips.map((c, i) => ({ id: `clip_${i + 1}`, ...c })),
  };
  /** Whether the motion fits the character's skeleton; null when the character is gone. */
  const fits = (p: DirectorProject) => {
    const role = p.objects.find((o) => o.id === characterId && o.kind === "character");
    if (!role) return null;
    const asset = p.assets.find((a) => a.id === role.assetRefId);
    const profile = characterRigProfile(role, asset);
    const ok = rigsCompatible(profile, rigProfile, isCompleteBoneMap(asset?.characterBoneMap));
    return { ok, profile };
  };
  let line: string = T.importFailed;
  let gone = false;
  const landed = await landInScene(
    target,
    () => {
      const s = useDirectorStore.getState();
      const fit = fits(s.project);
      if (!fit) return void (gone = true);
      const id = s.addImportedAnimationAsset(input);
      if (!fit.ok) return void (line = T.incompatible(fit.profile, rigProfile));
      s.applyCharacterActionPreset(characterId, makeImportedActionId(id, "clip_1"));
      useDirectorStore.getState().restartCameraMotionPlayback();
      line = T.imported(clips.length);
    },
    (p) => {
      const fit = fits(p);
      if (!fit) return null;
      const id = animationAssetId(input, stored.storageKey);
      const added = addAnimationAsset(p, id, input);
      if (!fit.ok) {
        line = T.incompatible(fit.profile, rigProfile);
        return added;
      }
      line = T.imported(clips.length);
      return applyAction(added, characterId, makeImportedActionId(id, "clip_1"));
    },
  );
  if (gone || landed === "gone") throw new Error(T.importFailed);
  return line;
}

/** A file with clips to play but nothing to draw: motion made for a figure, not a figure. */
export function isMotionOnly(report: ModelHealthReport): boolean {
  const size = report.dimensions;
  return (
    report.skinnedMeshCount === 0 &&
    report.playableAnimationCount > 0 &&
    !!size &&
    size.width === 0 &&
    size.height === 0 &&
    size.depth === 0
  );
}
