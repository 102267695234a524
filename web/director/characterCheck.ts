// The check a rigged character goes through before it joins a scene, the lookup of its body
// parts, and the carrying of an animation clip from one skeleton to another.
import type {
  AnimationClip,
  Bone,
  KeyframeTrack,
  Matrix4,
  Object3D,
  Quaternion,
  SkinnedMesh,
  Vector3,
} from "three";
import {
  aliasScore,
  bodyPartOfName,
  canonicalBoneName,
  checkWarnings,
  CHECK_TEXTS,
  detectRigProfile,
  detectUprightAxis,
  isPlayableClip,
  rateReadiness,
  recommendedScale,
  round,
  type Readiness,
  type RigProfile,
  type UprightAxis,
} from "./model/boneNames";
import { BODY_PARTS, MAPPABLE_BODY_PARTS, normalizeBoneMap } from "./model/poses";
import { makeImportedActionId } from "./model/records";
import { checkModelFileSize } from "./sceneFiles";
import { logError } from "../frame/logging/logStore";

export interface ModelHealthReport {
  format: "fbx" | "glb";
  readiness: Readiness;
  rigProfile: RigProfile;
  skinnedMeshCount: number;
  skeletonCount: number;
  primaryBoneCount: number;
  skeletonDepth: number;
  animationNames: string[];
  animations: { name: string; duration: number; trackCount: number }[];
  animationCount: number;
  playableAnimationCount: number;
  boneNames: string[];
  boneMap: Record<string, string>;
  mappedBodyParts: string[];
  missingBodyParts: string[];
  dimensions: { width: number; height: number; depth: number };
  footOffsetY: number;
  uprightAxis: UprightAxis;
  orientationCorrection: [number, number, number];
  recommendedScale: number;
  warnings: string[];
  /** Texture files the model names but does not hold (taken off its materials), by name. */
  missingTextures: string[];
}

const isSkinned = (n: Object3D): n is SkinnedMesh => (n as SkinnedMesh).isSkinnedMesh === true;
const isBone = (n: Object3D): n is Bone => (n as Bone).isBone === true;

function skinnedMeshes(root: Object3D): SkinnedMesh[] {
  const out: SkinnedMesh[] = [];
  root.traverse((n) => {
    if (isSkinned(n)) out.push(n);
  });
  return out;
}

function primaryMesh(meshes: SkinnedMesh[]): SkinnedMesh | null {
  let best: SkinnedMesh | null = null;
  for (const m of meshes) {
    if (!best || m.skeleton.bones.length > best.skeleton.bones.length) best = m;
  }
  return best;
}

const bestByScore = (nodes: Object3D[], part: string) => {
  let found: Object3D | null = null;
  let best = 0;
  for (const n of nodes) {
    const s = aliasScore(n.name, part);
    if (s > best) {
      best = s;
      found = n;
    }
  }
  return found;
};

export function findBodyPartNode(
  root: Object3D,
  part: string,
  boneMap?: Record<string, string> | null,
): Object3D | null {
  const mapped = boneMap?.[part];
  if (mapped) {
    const named = root.getObjectByName(mapped);
    if (named) return named;
  }
  const primary = primaryMesh(skinnedMeshes(root));
  const fromSkeleton = primary ? bestByScore(primary.skeleton.bones, part) : null;
  if (fromSkeleton) return fromSkeleton;
  const named: Object3D[] = [];
  root.traverse((n) => {
    if (n.name && (isBone(n) || /^(humanoid-|director-body-part-)/.test(n.name))) named.push(n);
  });
  return bestByScore(named, part);
}

/** Where a shown object's body part is, for a camera that follows it. */
export function bodyPartWorldPosition(
  scene: Object3D,
  objectId: string,
  part: string,
): [number, number, number] | null {
  if (part === "center") return null;
  const group = scene.getObjectByName(`director-object-${objectId}`);
  if (!group) return null;
  const node = findBodyPartNode(
    group,
    part,
    normalizeBoneMap(group.userData.directorCharacterBoneMap),
  );
  if (!node) return null;
  node.updateWorldMatrix(true, false);
  const e = node.matrixWorld.elements;
  return [round(e[12], 6), round(e[13], 6), round(e[14], 6)];
}

const depthOf = (node: Object3D): number =>
  1 + node.children.reduce((d, c) => Math.max(d, depthOf(c)), 0);

async function inspectCharacterModel(
  scene: Object3D,
  clips: AnimationClip[] = [],
  format: "fbx" | "glb" = "fbx",
): Promise<ModelHealthReport> {
  const { Box3, Vector3 } = await import("three");
  scene.updateMatrixWorld(true);
  const meshes = skinnedMeshes(scene);
  const primary = primaryMesh(meshes);
  const boneMap: Record<string, string> = {};
  for (const part of MAPPABLE_BODY_PARTS) {
    const node = findBodyPartNode(scene, part);
    if (node?.name) boneMap[part] = node.name;
  }
  const mapped = BODY_PARTS.slice(1)
    .map((p) => p.value)
    .filter((p) => boneMap[p]);
  const boneNames = primary ? primary.skeleton.bones.map((b) => b.name) : [];

  let box = new Box3();
  try {
    box = new Box3().setFromObject(scene);
  } catch {
    box.makeEmpty();
  }
  const empty = box.isEmpty();
  const size = empty ? new Vector3() : box.getSize(new Vector3());
  const dims: [number, number, number] = [size.x, size.y, size.z];

  const head = findBodyPartNode(scene, "head");
  const waist = findBodyPartNode(scene, "waist");
  let waistToHead: [number, number, number] | null = null;
  if (head && waist) {
    const h = head.getWorldPosition(new Vector3());
    const w = waist.getWorldPosition(new Vector3());
    waistToHead = [h.x - w.x, h.y - w.y, h.z - w.z];
  }
  const { axis, correction } = detectUprightAxis(waistToHead, dims);

  const animations = clips.map((clip, i) => ({
    name: clip.name.trim() || `动作 ${i + 1}`,
    duration: Number.isFinite(clip.duration) ? Math.max(0, round(clip.duration, 6)) : 0,
    trackCount: clip.tracks.length,
  }));
  const playable = animations.filter((a) => isPlayableClip(a.duration, a.trackCount)).length;
  const skeletons = new Set(meshes.map((m) => m.skeleton)).size;
  return {
    format,
    readiness: rateReadiness(meshes.length, mapped.length, playable),
    rigProfile: detectRigProfile(boneNames, mapped.length),
    skinnedMeshCount: meshes.length,
    skeletonCount: skeletons,
    primaryBoneCount: boneNames.length,
    skeletonDepth: primary?.skeleton.bones[0] ? depthOf(primary.skeleton.bones[0]) : 0,
    animationNames: animations.map((a) => a.name),
    animations,
    animationCount: animations.length,
    playableAnimationCount: playable,
    boneNames,
    boneMap,
    mappedBodyParts: ["center", ...mapped],
    missingBodyParts: MAPPABLE_BODY_PARTS.filter((p) => !boneMap[p]),
    dimensions: { width: round(dims[0], 4), height: round(dims[1], 4), depth: round(dims[2], 4) },
    footOffsetY: empty ? 0 : round(box.min.y, 4),
    uprightAxis: axis,
    orientationCorrection: correction.map((v) => round(v, 6)) as [number, number, number],
    recommendedScale: recommendedScale(size.y),
    warnings: checkWarnings({
      skinned: meshes.length,
      emptyBox: empty,
      mapped: mapped.length,
      axis,
      clips: animations.length,
      playable,
    }),
    missingTextures: [],
  };
}

/** Reads one character file in memory and checks it. */
export async function inspectCharacterFile(file: File): Promise<ModelHealthReport> {
  const m = /\.(fbx|glb)$/i.exec(file.name);
  if (!m) throw new Error(CHECK_TEXTS.onlyFbxGlb);
  checkModelFileSize(file);
  const format = m[1].toLowerCase() as "fbx" | "glb";
  const {
    userFileManager,
    readModelBytes,
    ModelFileProblem,
    modelReadReason,
    dropMissingTextures,
    missingTexturesOf,
    MODEL_SNIFF_BYTES,
  } = await import("./modelFiles");
  const manager = await userFileManager();
  let scene: Object3D;
  let clips: AnimationClip[];
  let bytes: ArrayBuffer | null = null;
  try {
    bytes = await readModelBytes(file, format);
    if (format === "glb") {
      const { GLTFLoader } = await import("three/examples/jsm/loaders/GLTFLoader.js");
      const gltf = await new GLTFLoader(manager).parseAsync(bytes, "");
      scene = gltf.scene;
      clips = gltf.animations ?? [];
    } else {
      const { FBXLoader } = await import("three/examples/jsm/loaders/FBXLoader.js");
      scene = new FBXLoader(manager).parse(bytes, "");
      clips = scene.animations ?? [];
    }
  } catch (error) {
    // The parser's own words (English) go to the log; the user reads what is wrong and what to do.
    if (!(error instanceof ModelFileProblem))
      logError("director.characterCheck", error, { format });
    const head = bytes
      ? new Uint8Array(bytes, 0, Math.min(bytes.byteLength, MODEL_SNIFF_BYTES))
      : undefined;
    throw new Error(CHECK_TEXTS.unreadable(modelReadReason(error, format, head)), { cause: error });
  }
  dropMissingTextures(scene);
  const report = await inspectCharacterModel(scene, clips, format);
  const missing = missingTexturesOf(manager);
  if (missing.length === 0) return report;
  return {
    ...report,
    missingTextures: missing,
    warnings: [...report.warnings, CHECK_TEXTS.missingTextures(missing)],
  };
}

// ---- retargeting ----

interface RestTransform {
  position: Vector3;
  quaternion: Quaternion;
  scale: Vector3;
}
export type RestPose = Map<Object3D, RestTransform>;

/** Every node's local transform, taken before any animation plays on the model. */
export function captureRestPose(root: Object3D): RestPose {
  const rest: RestPose = new Map();
  root.traverse((n) => {
    rest.set(n, {
      position: n.position.clone(),
      quaternion: n.quaternion.clone(),
      scale: n.scale.clone(),
    });
  });
  return rest;
}

function restWorldMatrix(node: Object3D, rest: RestPose, root: Object3D, out: Matrix4): Matrix4 {
  const chain: Object3D[] = [];
  for (let n: Object3D | null = node; n && n !== root.parent; n = n.parent) chain.unshift(n);
  out.identity();
  const local = out.clone();
  for (const n of chain) {
    const r = rest.get(n);
    local.compose(r?.position ?? n.position, r?.quaternion ?? n.quaternion, r?.scale ?? n.scale);
    out.multiply(local);
  }
  return out;
}

function indexByCanonical(root: Object3D): Map<string, Object3D> {
  const out = new Map<string, Object3D>();
  root.traverse((n) => {
    const key = canonicalBoneName(n.name);
    if (n.name && !out.has(key)) out.set(key, n);
  });
  return out;
}

const splitTrack = (name: string) => {
  const dot = name.lastIndexOf(".");
  return dot < 0
    ? { node: name, property: "" }
    : { node: name.slice(0, dot), property: name.slice(dot + 1) };
};

export async function retargetClip(
  clip: AnimationClip,
  target: Object3D,
  source: Object3D | null,
  targetRest: RestPose,
  sourceRest: RestPose | null,
  targetBoneMap?: Record<string, string> | null,
): Promise<AnimationClip> {
  const { Matrix4, Quaternion, Vector3 } = await import("three");
  const out = clip.clone();
  const targets = indexByCanonical(target);
  const sources = source ? indexByCanonical(source) : new Map<string, Object3D>();
  const map = normalizeBoneMap(targetBoneMap);
  const byName = (index: Map<string, Object3D>, root: Object3D | null, name: string) =>
    root?.getObjectByName(name) ?? index.get(canonicalBoneName(name)) ?? null;
  const sourceOf = new Map<KeyframeTrack, Object3D | null>();
  const targetOf = new Map<KeyframeTrack, Object3D>();

  for (const track of out.tracks) {
    const { node, property } = splitTrack(track.name);
    const part = bodyPartOfName(node);
    const mappedName = part ? map[part] : undefined;
    const found =
      (mappedName ? target.getObjectByName(mappedName) : undefined) ??
      byName(targets, target, node);
    if (!found) continue;
    const from = source ? byName(sources, source, node) : null;
    sourceOf.set(track, from);
    targetOf.set(track, found);
    if (track.getValueSize() === 4 && property === "quaternion" && from) {
      const rt = targetRest.get(found)?.quaternion ?? found.quaternion;
      const rs = sourceRest?.get(from)?.quaternion ?? from.quaternion;
      const turn = rt.clone().multiply(rs.clone().invert());
      const q = new Quaternion();
      const v = track.values;
      for (let i = 0; i < v.length; i += 4) {
        q.set(v[i], v[i + 1], v[i + 2], v[i + 3])
          .premultiply(turn)
          .normalize();
        v[i] = q.x;
        v[i + 1] = q.y;
        v[i + 2] = q.z;
        v[i + 3] = q.w;
      }
    }
    if (found.name !== node) track.name = `${found.name}.${property}`;
  }

  // The hips: the Mixamo-named ones, or the bone the target's map gives as the waist (a
  // complete map makes bip, cc-base and generic rigs take this path too).
  const waistName = map.waist;
  const hips = out.tracks.find((t) => {
    if (t.getValueSize() !== 3 || splitTrack(t.name).property !== "position") return false;
    const n = splitTrack(t.name).node;
    return canonicalBoneName(n).endsWith("mixamorigHips") || (!!waistName && n === waistName);
  });
  const hipsNode = hips ? targetOf.get(hips) : undefined;
  if (!hips || !hipsNode) return out;
  const v = hips.values;
  const p = v[1];
  const restWorld = (n: Object3D, rest: RestPose | null, root: Object3D) =>
    new Vector3().setFromMatrixPosition(restWorldMatrix(n, rest ?? new Map(), root, new Matrix4()));
  const b = Math.max(0.0001, restWorld(hipsNode, targetRest, target).y);
  const from = sourceOf.get(hips);
  const s = Math.max(0.0001, from && source ? restWorld(from, sourceRest, source).y : Math.abs(p));
  const k = b / s;
  const P = (targetRest.get(hipsNode)?.position ?? hipsNode.position).clone();
  const parentTurn = new Matrix4();
  if (hipsNode.parent && hipsNode !== target) {
    restWorldMatrix(hipsNode.parent, targetRest, target, parentTurn);
    parentTurn.setPosition(0, 0, 0).invert();
  }
  const offset = new Vector3();
  for (let i = 0; i < v.length; i += 3) {
    offset.set(0, (v[i + 1] - p) * k, 0).applyMatrix4(parentTurn);
    v[i] = P.x + offset.x;
    v[i + 1] = P.y + offset.y;
    v[i + 2] = P.z + offset.z;
  }
  return out;
}

const IMPORTED_CHARACTER_PREVIEW_ACTIONS = [
  { actionPresetId: "walk-cycle", label: "走路" },
  { actionPresetId: "run-cycle", label: "跑步" },
  { actionPresetId: "jump-cycle", label: "跳跃" },
  { actionPresetId: "wave-cycle", label: "挥手" },
] as const;

export function actionsForImportedCharacter(input: {
  animationAssetId?: string | null;
  clips?: { id: string; name: string; duration: number; trackCount: number }[];
  readiness: Readiness | string;
}): { actionPresetId: string; label: string }[] {
  if (input.readiness === "ready" || input.readiness === "manual-mapping") {
    return IMPORTED_CHARACTER_PREVIEW_ACTIONS.map((a) => ({ ...a }));
  }
  if (input.readiness === "native-only" && input.animationAssetId) {
    return (input.clips ?? [])
      .filter((c) => isPlayableClip(c.duration, c.trackCount))
      .slice(0, 4)
      .map((c) => ({
        actionPresetId: makeImportedActionId(input.animationAssetId!, c.id),
        label: c.name,
      }));
  }
  return [];
}
