// The six looping actions of the built-in figures, the pose they give at a moment, and which
// action or clip a character shows. Everything follows from the timeline's position, never from
// the wall clock, so that scrubbing, playing and exporting show the same frame.
import { cameraPath, objectActionAt, objectPath, objectRouteSpeed } from "./paths";
import type { PoseControls } from "./poses";
import { parseImportedActionId, type DirectorProject, type SceneObject } from "./records";

interface ActionKeyframe {
  t: number;
  controls: PoseControls;
}
export interface ActionPreset {
  id: string;
  label: string;
  duration: number;
  mixamoDuration: number;
  keyframes: ActionKeyframe[];
}

const frames = (names: string[], rows: [number, number[]][]): ActionKeyframe[] =>
  rows.map(([t, values]) => ({
    t,
    controls: Object.fromEntries(names.map((n, i) => [n, values[i]])),
  }));

const WALK = [
  "leftShoulder.pitch",
  "rightShoulder.pitch",
  "leftElbow.bend",
  "rightElbow.bend",
  "leftHip.pitch",
  "rightHip.pitch",
  "leftKnee.bend",
  "rightKnee.bend",
];

export const ACTION_PRESETS: readonly ActionPreset[] = [
  {
    id: "walk-cycle",
    label: "正常行走",
    duration: 1.1,
    mixamoDuration: 1.03,
    keyframes: frames(WALK, [
      [0, [24, -24, 18, 24, -22, 22, 8, 28]],
      [0.25, [0, 0, 16, 16, 0, 0, 18, 10]],
      [0.5, [-24, 24, 24, 18, 22, -22, 28, 8]],
      [0.75, [0, 0, 16, 16, 0, 0, 10, 18]],
      [1, [24, -24, 18, 24, -22, 22, 8, 28]],
    ]),
  },
  {
    id: "run-cycle",
    label: "跑步",
    duration: 0.72,
    mixamoDuration: 0.72,
    keyframes: frames(
      ["body.pitch", ...WALK],
      [
        [0, [12, 46, -46, 78, 86, -38, 44, 26, 70]],
        [0.25, [12, 0, 0, 82, 82, 6, 6, 46, 30]],
        [0.5, [12, -46, 46, 86, 78, 44, -38, 70, 26]],
        [0.75, [12, 0, 0, 82, 82, 6, 6, 30, 46]],
        [1, [12, 46, -46, 78, 86, -38, 44, 26, 70]],
      ],
    ),
  },
  {
    id: "crouch-cycle",
    label: "蹲下起立",
    duration: 2.2,
    mixamoDuration: 0.6,
    keyframes: frames(
      [
        "body.offsetY",
        "body.pitch",
        "torso.pitch",
        "leftHip.pitch",
        "rightHip.pitch",
        "leftKnee.bend",
        "rightKnee.bend",
        "leftShoulder.pitch",
        "rightShoulder.pitch",
        "leftElbow.bend",
        "rightElbow.bend",
      ],
      [
        [0, [0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10]],
        [0.5, [-0.43, -26, -24, 92, 92, 112, 112, 52, 50, 80, 76]],
        [1, [0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10]],
      ],
    ),
  },
  {
    id: "side-step-left",
    label: "左跨步",
    duration: 1.4,
    mixamoDuration: 1.23,
    keyframes: frames(
      [
        "body.roll",
        "leftHip.spread",
        "rightHip.spread",
        "leftKnee.bend",
        "rightKnee.bend",
        "leftShoulder.spread",
        "rightShoulder.spread",
      ],
      [
        [0, [0, 0, 0, 0, 0, 0, 0]],
        [0.5, [-8, -34, 12, 22, 10, -22, 16]],
        [1, [0, 0, 0, 0, 0, 0, 0]],
      ],
    ),
  },
  {
    id: "jump-cycle",
    label: "原地跳跃",
    duration: 1,
    mixamoDuration: 1.9,
    keyframes: frames(
      [
        "body.offsetY",
        "leftHip.pitch",
        "rightHip.pitch",
        "leftKnee.bend",
        "rightKnee.bend",
        "leftShoulder.pitch",
        "rightShoulder.pitch",
      ],
      [
        [0, [0, 0, 0, 0, 0, 0, 0]],
        [0.3, [-0.28, 46, 46, 70, 70, -20, -20]],
        [0.55, [0.32, -10, -10, 6, 6, 60, 60]],
        [0.8, [-0.2, 40, 40, 62, 62, -10, -10]],
        [1, [0, 0, 0, 0, 0, 0, 0]],
      ],
    ),
  },
  {
    id: "wave-cycle",
    label: "挥手打招呼",
    duration: 1.2,
    mixamoDuration: 4.73,
    keyframes: frames(
      [
        "rightShoulder.pitch",
        "rightShoulder.spread",
        "rightShoulder.twist",
        "rightElbow.bend",
        "rightHand.roll",
        "leftShoulder.pitch",
        "leftElbow.bend",
      ],
      [
        [0, [60, 0, 30, 90, -30, -10, 18]],
        [0.5, [60, 0, 30, 60, 10, -10, 18]],
        [1, [60, 0, 30, 90, -30, -10, 18]],
      ],
    ),
  },
];

export const findActionPreset = (id: unknown) => ACTION_PRESETS.find((a) => a.id === id);

export function sampleActionControls(
  actionId: unknown,
  seconds: number,
  base: PoseControls = {},
): PoseControls {
  const action = findActionPreset(actionId);
  if (!action || action.keyframes.length === 0 || !Number.isFinite(seconds)) return { ...base };
  const d = action.duration;
  const r = (((seconds % d) + d) % d) / d;
  const keys = action.keyframes;
  let b = keys.findIndex((k, i) => i > 0 && r <= k.t);
  let a = b - 1;
  if (b < 0) {
    a = 0;
    b = keys.length - 1;
  }
  const ka = keys[a];
  const kb = keys[b];
  const w = Math.min(1, Math.max(0, (r - ka.t) / Math.max(0.0001, kb.t - ka.t)));
  const out = { ...base };
  for (const name of new Set([...Object.keys(ka.controls), ...Object.keys(kb.controls)])) {
    const va = ka.controls[name] ?? 0;
    const vb = kb.controls[name] ?? 0;
    out[name] = va + (vb - va) * w;
  }
  return out;
}

/** The stepping of a character that moves along its route with no action of its own. */
export function walkingGait(controls: PoseControls, seconds: number): PoseControls {
  const phi = seconds * 7.2;
  const s = Math.sin(phi) * 28;
  return {
    ...controls,
    "body.offsetY": (controls["body.offsetY"] ?? 0) + Math.abs(Math.cos(phi)) * 0.025,
    "body.pitch": (controls["body.pitch"] ?? 0) - 3,
    "leftShoulder.pitch": -0.72 * s,
    "rightShoulder.pitch": 0.72 * s,
    "leftHip.pitch": s,
    "rightHip.pitch": -s,
    "leftKnee.bend": Math.max(0, Math.sin(phi + Math.PI / 2)) * 24,
    "rightKnee.bend": Math.max(0, Math.sin(phi - Math.PI / 2)) * 24,
  };
}

/** The timeline's length: the active camera's path, the first camera's, or 6 s. */
export function timelineDuration(project: Pick<DirectorProject, "cameras" | "activeCameraId">) {
  const camera = project.cameras.find((c) => c.id === project.activeCameraId) ?? project.cameras[0];
  const d = camera ? cameraPath(camera).duration : 6;
  return Number.isFinite(d) && d > 0 ? d : 6;
}

const ROUTE_MOVING_SPEED = 0.05;

export interface CharacterMoment {
  /** The action of the route, the rig or the preview; null when there is none. */
  actionPresetId: string | null;
  actionSeconds: number;
  moving: boolean;
  /** The joint controls handed to the figure. */
  controls: PoseControls;
  /** The action an imported character plays. */
  importedAction: string | null;
}

/** What a character shows at playback position p of a timeline of `duration` seconds. */
export function characterMoment(
  object: SceneObject,
  p: number,
  duration: number,
  options: { playing: boolean; preview?: { objectId: string; actionPresetId: string } | null },
): CharacterMoment {
  const T = p * duration;
  const route = objectActionAt(object, p, duration);
  const preview =
    options.preview?.objectId === object.id ? options.preview.actionPresetId : undefined;
  const actionPresetId = preview ?? route.actionPresetId ?? null;
  const hasRoute = (objectPath(object)?.keyframes.length ?? 0) > 0;
  const moving =
    hasRoute && options.playing && objectRouteSpeed(object, p, duration) > ROUTE_MOVING_SPEED;
  const rig = object.characterRig?.controls ?? {};
  const controls = actionPresetId
    ? sampleActionControls(actionPresetId, T, rig)
    : moving
      ? walkingGait(rig, T)
      : { ...rig };
  return {
    actionPresetId,
    actionSeconds: preview ? T : route.animationTimeSeconds,
    moving,
    controls,
    importedAction: actionPresetId ?? (moving ? "walk-cycle" : null),
  };
}

/** The own clip of a GLB character that plays each action, by name in any case. */
export const NATIVE_ACTION_CLIP_NAMES: Readonly<Record<string, string>> = {
  "walk-cycle": "walk",
  "run-cycle": "run",
  "crouch-cycle": "sneak_pose",
  "jump-cycle": "idle",
  "side-step-left": "walk",
  "wave-cycle": "agree",
};

export type ClipChoice =
  | { kind: "imported"; animationAssetId: string; clipId: string }
  | { kind: "native"; clipName: string }
  | null;

/** Where an imported character's clip for an action comes from, if any plays at all. */
export function chooseCharacterClip(
  actionId: string | null,
  modelFormat: string | undefined,
  ownClipNames: readonly string[],
): ClipChoice {
  if (!actionId) return null;
  const imported = parseImportedActionId(actionId);
  if (imported) return { kind: "imported", ...imported };
  // An FBX character's own clips are reached as imported actions only.
  if (modelFormat !== "glb") return null;
  const wanted = NATIVE_ACTION_CLIP_NAMES[actionId];
  const found = wanted && ownClipNames.find((n) => n.toLowerCase() === wanted);
  return found ? { kind: "native", clipName: found } : null;
}
