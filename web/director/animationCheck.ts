// Checks an animation file before it is imported: its clips, the skeleton convention its
// tracks name, and what makes it unusable.
import type { AnimationClip } from "three";
import { logError } from "../frame/logging/logStore";

export const ANIMATION_CHECK_TEXTS = {
  onlyFbxGlb: "角色动画目前仅支持 FBX / GLB 文件",
  unreadable: (reason: string) => `角色动画读取失败：${reason || "文件内容无法解析"}`,
  noClips: "未检测到动画 clip",
  onlyBindFrames: "仅检测到时长不超过 0.05 秒的绑定帧，没有有效动作",
  unknownProfile: "无法从动画轨道节点名识别骨架 profile",
  mixedConventions: "动画轨道包含多种骨架命名约定，请确认动作来源一致",
  unnamedClip: "存在未命名的动画 clip，已生成占位名称",
  emptyClip: "存在不含轨道的动画 clip",
  badDuration: "存在时长无效的动画 clip，已按 0 秒处理",
  clipName: (n: number) => `动作 ${n}`,
} as const;

export type AnimationRigProfile =
  "mixamorig1" | "mixamo" | "bip" | "cc-base" | "generic" | "unknown";

export interface AnimationCheckReport {
  format: "fbx" | "glb";
  clips: { name: string; duration: number; trackCount: number }[];
  clipCount: number;
  rigProfile: AnimationRigProfile;
  hasValidMotion: boolean;
  warnings: string[];
}

type NameParser = (trackName: string) => { nodeName?: string };

/** The normalised node name a track addresses; "" when there is none. */
function trackNodeName(trackName: string, parse?: NameParser): string {
  const dot = trackName.lastIndexOf(".");
  const rest = dot < 0 ? trackName : trackName.slice(0, dot);
  let node = rest;
  if (!/^mixamorig1?:/i.test(rest) && parse) {
    try {
      node = parse(trackName).nodeName ?? rest;
    } catch {
      node = rest;
    }
  }
  return node.toLowerCase().replace(/[^a-z0-9]/g, "");
}

const GROUPS: ((n: string) => boolean)[] = [
  (n) => n.includes("hip") || n.includes("pelvis") || n === "body" || n === "root",
  (n) => n.includes("spine") || n.includes("chest") || n.includes("torso"),
  (n) => n.includes("head"),
  (n) =>
    /left.*arm/.test(n) ||
    /arm.*left/.test(n) ||
    n.includes("upperarml") ||
    n.includes("lowerarml") ||
    n.includes("shoulderl"),
  (n) =>
    /right.*arm/.test(n) ||
    /arm.*right/.test(n) ||
    n.includes("upperarmr") ||
    n.includes("lowerarmr") ||
    n.includes("shoulderr"),
  (n) =>
    /left.*leg/.test(n) ||
    /leg.*left/.test(n) ||
    ["upperlegl", "lowerlegl", "thighl", "calfl", "footl"].some((p) => n.includes(p)),
  (n) =>
    /right.*leg/.test(n) ||
    /leg.*right/.test(n) ||
    ["upperlegr", "lowerlegr", "thighr", "calfr", "footr"].some((p) => n.includes(p)),
];

/** The skeleton convention of a set of normalised node names, and how many were found. */
function rigProfileOfNames(names: readonly string[]): {
  profile: AnimationRigProfile;
  conventions: number;
} {
  const found = new Set<AnimationRigProfile>();
  for (const n of names) {
    if (n.startsWith("mixamorig1")) found.add("mixamorig1");
    else if (n.startsWith("mixamorig")) found.add("mixamo");
    if (n.startsWith("bip")) found.add("bip");
    if (n.startsWith("ccbase")) found.add("cc-base");
  }
  const first = (["mixamorig1", "mixamo", "bip", "cc-base"] as const).find((p) => found.has(p));
  if (first) return { profile: first, conventions: found.size };
  const groups = GROUPS.filter((g) => names.some(g)).length;
  return { profile: groups >= 5 ? "generic" : "unknown", conventions: 0 };
}

/** The report of parsed clips. */
export function animationReport(
  format: "fbx" | "glb",
  clips: readonly Pick<AnimationClip, "name" | "duration" | "tracks">[],
  parse?: NameParser,
): AnimationCheckReport {
  let unnamed = false;
  let empty = false;
  let badDuration = false;
  const names: string[] = [];
  const out = clips.map((clip, i) => {
    const name = (clip.name ?? "").trim();
    if (!name) unnamed = true;
    const valid = Number.isFinite(clip.duration) && clip.duration >= 0;
    if (!valid) badDuration = true;
    const tracks = clip.tracks ?? [];
    if (tracks.length === 0) empty = true;
    for (const t of tracks) {
      const n = trackNodeName(t.name, parse);
      if (n) names.push(n);
    }
    return {
      name: name || ANIMATION_CHECK_TEXTS.clipName(i + 1),
      duration: valid ? Math.round(clip.duration * 1e6) / 1e6 : 0,
      trackCount: tracks.length,
    };
  });
  const { profile, conventions } = rigProfileOfNames(names);
  const hasValidMotion = out.some((c) => c.duration > 0.05 && c.trackCount > 0);
  const warnings: string[] = [];
  if (out.length === 0) warnings.push(ANIMATION_CHECK_TEXTS.noClips);
  else if (!out.some((c) => c.duration > 0.05)) warnings.push(ANIMATION_CHECK_TEXTS.onlyBindFrames);
  if (profile === "unknown") warnings.push(ANIMATION_CHECK_TEXTS.unknownProfile);
  if (conventions > 1) warnings.push(ANIMATION_CHECK_TEXTS.mixedConventions);
  if (unnamed) warnings.push(ANIMATION_CHECK_TEXTS.unnamedClip);
  if (empty) warnings.push(ANIMATION_CHECK_TEXTS.emptyClip);
  if (badDuration) warnings.push(ANIMATION_CHECK_TEXTS.badDuration);
  return {
    format,
    clips: out,
    clipCount: out.length,
    rigProfile: profile,
    hasValidMotion,
    warnings,
  };
}

export async function inspectAnimationFile(file: File): Promise<AnimationCheckReport> {
  const m = /\.(fbx|glb)$/i.exec(file.name);
  if (!m) throw new Error(ANIMATION_CHECK_TEXTS.onlyFbxGlb);
  const format = m[1].toLowerCase() as "fbx" | "glb";
  const [files, { PropertyBinding }] = await Promise.all([import("./modelFiles"), import("three")]);
  let clips: AnimationClip[];
  let bytes: ArrayBuffer | null = null;
  try {
    const manager = await files.userFileManager();
    bytes = await files.readModelBytes(file, format);
    if (format === "glb") {
      const { GLTFLoader } = await import("three/examples/jsm/loaders/GLTFLoader.js");
      clips = (await new GLTFLoader(manager).parseAsync(bytes, "")).animations ?? [];
    } else {
      const { FBXLoader } = await import("three/examples/jsm/loaders/FBXLoader.js");
      clips = new FBXLoader(manager).parse(bytes, "").animations ?? [];
    }
  } catch (error) {
    // The parser's own words (English) go to the log; the user reads what is wrong and what to do.
    if (!(error instanceof files.ModelFileProblem))
      logError("director.animationCheck", error, { format });
    const head = bytes
      ? new Uint8Array(bytes, 0, Math.min(bytes.byteLength, files.MODEL_SNIFF_BYTES))
      : undefined;
    throw new Error(ANIMATION_CHECK_TEXTS.unreadable(files.modelReadReason(error, format, head)), {
      cause: error,
    });
  }
  return animationReport(format, clips, (name) => PropertyBinding.parseTrackName(name));
}
