// A motion file added to one character, as the 动作 tab does it: checked, stored, added as an
// animation file of the project, and, when the skeletons fit, its first clip previewed on the
// character. The character import comes here too for a file that holds only motion.
import { useDirectorStore } from "../store";
import { CHARACTER_TEXTS as T } from "../deskTexts";
import { makeImportedActionId } from "../model/records";
import { isCompleteBoneMap } from "../model/poses";
import { characterRigProfile, rigsCompatible, storedRigProfile } from "./characterRules";
import type { ModelHealthReport } from "../characterCheck";

/** Adds the file's motion to the character; answers the line to show. Failures throw. */
export async function importMotionForCharacter(file: File, characterId: string): Promise<string> {
  const { inspectAnimationFile } = await import("../animationCheck");
  const report = await inspectAnimationFile(file);
  const clips = report.clips.filter((c) => c.duration > 0.05 && c.trackCount > 0);
  if (clips.length === 0) throw new Error(report.warnings[0] || T.noPlayable);
  const { storeModelFile } = await import("../sceneFiles");
  const stored = await storeModelFile(file);
  const s = useDirectorStore.getState();
  const role = s.project.objects.find((o) => o.id === characterId && o.kind === "character");
  if (!role) throw new Error(T.importFailed);
  const asset = s.project.assets.find((a) => a.id === role.assetRefId);
  const profile = characterRigProfile(role, asset);
  const rigProfile = storedRigProfile(report.rigProfile);
  const id = s.addImportedAnimationAsset({
    name: stored.name,
    fileName: stored.fileName,
    url: stored.url,
    storageKey: stored.storageKey,
    byteLength: stored.byteLength,
    modelFormat: report.format,
    rigProfile,
    clips: clips.map((c, i) => ({ id: `clip_${i + 1}`, ...c })),
  });
  if (!rigsCompatible(profile, rigProfile, isCompleteBoneMap(asset?.characterBoneMap)))
    return T.incompatible(profile, rigProfile);
  const st = useDirectorStore.getState();
  st.applyCharacterActionPreset(role.id, makeImportedActionId(id, "clip_1"));
  st.restartCameraMotionPlayback();
  return T.imported(clips.length);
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
