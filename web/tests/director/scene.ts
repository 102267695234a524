// Small scenes for the director's operation tests.
import { createDefaultProject } from "../../director/model/project";
import type { CameraKeyframe, DirectorProject, SceneObject } from "../../director/model/records";

/** A character at `x` on the ground. */
export const character = (id: string, x = 0, over: Partial<SceneObject> = {}): SceneObject => ({
  id,
  name: id,
  kind: "character",
  visible: true,
  locked: false,
  transform: { position: [x, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] },
  color: "#ffffff",
  bodyType: "mannequin",
  characterRig: { rigType: "ue4-mannequin", posePresetId: "stand", controls: {} },
  ...over,
});

/** A prop at `x`. */
export const prop = (id: string, x = 0, over: Partial<SceneObject> = {}): SceneObject => ({
  id,
  name: id,
  kind: "prop",
  visible: true,
  locked: false,
  transform: { position: [x, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] },
  color: "#ffffff",
  ...over,
});

/** A keyframe at `time` looking from the origin at the origin, following nothing. */
export const keyframe = (
  id: string,
  time: number,
  over: Partial<CameraKeyframe> = {},
): CameraKeyframe => ({
  id,
  time,
  position: [0, 0, 0],
  target: [0, 0, 0],
  fov: 50,
  targetMode: "manual",
  targetObjectId: null,
  targetBodyPart: "center",
  targetFollowMode: "immediate",
  targetStabilizationEnabled: false,
  pointBehavior: "pass",
  holdSeconds: 0,
  ...over,
});

/**
 * The default scene (its character "char_default_a" at the origin, camera "cam_1" with its body
 * "cam_object_1") with more objects added.
 */
export function sceneWith(...objects: SceneObject[]): DirectorProject {
  const p = createDefaultProject();
  return { ...p, objects: [...p.objects, ...objects] };
}

export const objectOf = (p: DirectorProject, id: string) => {
  const o = p.objects.find((x) => x.id === id);
  if (!o) throw new Error(`no object ${id}`);
  return o;
};
