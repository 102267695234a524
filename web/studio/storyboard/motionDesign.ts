// Video prompt dialects (the layout a video model reads best, validated from the registry) and
// motion design: one studio AI call per shot designs its motion and end state, in a page-wide
// queue of at most two calls, skipping shots whose first-frame prompt is unchanged.
import { studioRecordOf } from "../model/openStudio";
import { useSyncExternalStore } from "react";
import { findModel } from "../../ai/catalogue/modelRegistry";
import { useAppStore } from "../../canvas/model/appStore";
import { invokeStudioAi, studioWarn } from "../ai/studioAi";
import { currentFlow, type StudioFlow } from "../ai/studioFlow";
import { parseAiJson } from "../model/parseAiJson";
import { isRecord } from "../model/recordValues";
import type { Shot, Studio } from "../model/studioTypes";
import { useStudioStore, type DebugLogEntry, type MotionQueueState } from "../studioStore";
import { pickTextModel } from "../textModels";
import { utteranceText, videoModelFirstLast } from "./shotRefs";
import { MOTION_TEXTS as T } from "./shotTexts";

// ---- dialects ----

const DIALECT_SECTIONS = [
  "camera",
  "lighting",
  "action",
  "end",
  "mood",
  "dialogue",
  "style",
] as const;
const STRUCTURES = ["labelled", "paragraph", "firstlast"];

export interface PromptDialect {
  id: string;
  grade: "full";
  structure: "labelled" | "paragraph" | "firstlast";
  sections: string[];
  lexicon: Record<string, string>;
  constraints: string[];
  budget: { maxChars: number | null };
}

const absent = (v: unknown) => v === undefined || v === null;
const isPlain = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === "object" && !Array.isArray(v);

/** The normalised dialect record, or null when the value breaks any rule of its shape. */
export function normalizeDialect(value: unknown): PromptDialect | null {
  if (!isPlain(value)) return null;
  const { id, grade, structure, sections, lexicon, constraints, budget } = value;
  if (typeof id !== "string" || !id.trim()) return null;
  if (grade !== "full") return null;
  if (typeof structure !== "string" || !STRUCTURES.includes(structure)) return null;
  if (!absent(sections)) {
    if (!Array.isArray(sections)) return null;
    if (!sections.every((s) => (DIALECT_SECTIONS as readonly unknown[]).includes(s))) return null;
  }
  if (!absent(lexicon)) {
    if (!isPlain(lexicon) || !Object.values(lexicon).every((v) => typeof v === "string"))
      return null;
  }
  if (!absent(constraints)) {
    if (!Array.isArray(constraints) || !constraints.every((c) => typeof c === "string"))
      return null;
  }
  let maxChars: number | null = null;
  if (!absent(budget)) {
    if (!isPlain(budget)) return null;
    const raw = budget.maxChars;
    if (!absent(raw)) {
      const n =
        typeof raw === "number" ? raw : typeof raw === "string" && raw.trim() ? Number(raw) : NaN;
      if (!Number.isFinite(n) || n <= 0) return null;
      maxChars = n;
    }
  }
  const list = Array.isArray(sections) ? (sections as string[]) : [];
  return {
    id: id.trim(),
    grade: "full",
    structure: structure as PromptDialect["structure"],
    sections: list.length > 0 ? [...list] : [...DIALECT_SECTIONS],
    lexicon: isPlain(lexicon) ? (lexicon as Record<string, string>) : {},
    constraints: Array.isArray(constraints) ? (constraints as string[]) : [],
    budget: { maxChars },
  };
}

export function readPromptDialect(modelId: string | null | undefined): PromptDialect | null {
  if (!modelId) return null;
  const model = findModel(modelId);
  if (!model || model.enabled === false) return null;
  const value = (model as Record<string, unknown>).promptDialect;
  if (absent(value)) return null;
  const dialect = normalizeDialect(value);
  if (!dialect) studioWarn(T.dialectInvalid, modelId);
  return dialect;
}

const GENERAL_BLOCK = [
  "【通用规则】",
  "- 视频稿正文必须英文；台词、歌词、画面内可见文字逐字保留原语言。",
  '- 不输出标题、解释、代码围栏、JSON、"Prompt:" 前缀、模型名、参数命令。',
  "- 禁止任何负面提示词；禁止权重语法（如 (x:1.2)）；禁止 --ar / --seed 之类参数。",
  "- 镜头：第一条 `[Shot 1]` 不带时间戳，先给整体风格与初始构图；后续镜头写成 `[Shot N] At MM:SS.mmm, ...`，切点递增且必须小于总时长。",
  "- 运镜只用英文自然表述（Push In / Pull Out / Pan / Truck / Tilt / Arc / Tracking / Static / POV 等），只有确有信息时才补 amplitude 与 speed。",
  "- 动作量：≤5s 只写一个主要动作 + 至多 1 个微动作；6-8s 再加至多 2 个微动作；≥9s 可分两段，允许一次推进或一次焦点转移。",
  "- 对白：发声者按首次出现顺序编号 (S1)(S2)；首次发声时在 <d> 外写身份与音色；格式为 `角色描述 (S1) says: <d>[Chinese] 原话</d>`；<d> 内只放语言标签和原话，一字不改；不发声的人不编号；不得编造台词。",
  "- 声音三层：剧情内声音写进主时间线；overall_soundscape 写 1-4 句本镜真实环境声与动作音效，不重复对白；non_diegetic_music 写 1-3 句乐器/速度/节奏，不需要就写 N/A。",
  "- 画面内可见文字用英文双引号包住，逐字保留原文。",
];

const MODE_BLOCKS: Record<string, string[]> = {
  t2i: [
    "【本模式结构：t2i（出图稿，本模式例外用中文）】",
    "- 本模式正文用中文，英文规则只约束视频三模式；@N / 编号一律原样保留。",
    "- 六段顺序固定：景别与姿态 / 环境 / 人物 / 道具 / 画幅 / 参考。",
    "- 参考在正文里就地写 `名字@N`，@N 必须严格等于参考编号，不许另起编号。",
  ],
  i2va: [
    "【本模式结构：i2va（首帧图 → 视频）】",
    "- 第一行逐字写：`For the target video, at 0.00 seconds into the target video, <Picture 1> (from [Shot 1]) is fully referenced.`",
    "- 空一行，再依次写三个字段：integrated_multimodal_description / overall_soundscape / non_diegetic_music。",
  ],
  fl2va: [
    "【本模式结构：fl2va（首帧 + 尾帧 → 视频）】",
    "- 先写首尾帧对齐句（首帧 <Picture N> 与尾帧 <Picture M> 都被完整参照，动作从首帧平滑过渡到尾帧），空一行。",
    "- 再依次写三个字段：integrated_multimodal_description / overall_soundscape / non_diegetic_music。",
  ],
  ref2va: [
    "【本模式结构：ref2va（多参考图 → 视频）】六段顺序不可变：",
    "- subject_definitions：逐个 <Subject N> 说明它来自 <Picture N> 及外形要点。",
    "- summary：以任务类型开头，例如 `[reference generation] ...`。",
    "- retention_analysis：逐个参考写 fully_preserved / partially_preserved / attribute_transfer / weak_reference。",
    "- detailed_description：按镜头时间线写主体动作、运镜、结束状态。",
    "- overall_soundscape",
    "- non_diegetic_music",
  ],
};

const TASK_BLOCK = [
  "【本次任务】",
  "把给定的中文主稿转成上述规范稿，逐句对译：不许合并、不许概括、不许删句、不许新增原文没有的信息。",
  "@N、<Picture N>、[Shot 1] 的编号与参考对应关系原样保留；把 @[...] 方括号标记改成普通名词；专有名词统一转英文写法（人名用拼音）。",
];

export function dialectRewritePrompt(mode: unknown): string {
  const block = MODE_BLOCKS[typeof mode === "string" ? mode : ""] ?? MODE_BLOCKS.ref2va;
  return [GENERAL_BLOCK, block, TASK_BLOCK].map((b) => b.join("\n")).join("\n\n");
}

// ---- motion hash ----

export function motionHash(text: unknown): string {
  const t = (typeof text === "string" ? text : "").trim().replace(/\s+/g, " ");
  let hash = 5381;
  for (let i = 0; i < t.length; i++) hash = (Math.imul(hash, 33) + t.charCodeAt(i)) | 0;
  return `${t.length}:${(hash >>> 0).toString(36)}`;
}

// ---- the queue ----

const MOTION_CONCURRENCY = 2;

const MOTION_SAMPLE = {
  motion: "人物从画面左侧起身走向门口，镜头跟随横移，停在门框构图",
  endFrame: "人物已推门而出，门半掩，走廊灯光透进房间",
};

export type MotionAvailability = "unprobed" | "ok" | "missing" | "disabled";

interface Entry {
  shotId: string;
  projectId: string | null;
}

const entryKey = (entry: Entry) => `${entry.projectId ?? ""}\n${entry.shotId}`;

const queue = {
  pending: [] as Entry[],
  queued: new Set<string>(),
  running: 0,
  total: 0,
  done: 0,
  controller: null as AbortController | null,
  newTailFrames: 0,
};
let availability: MotionAvailability = "unprobed";
// The shot cards draw their motion hint from it, so a change is told to what shows it.
const availabilityListeners = new Set<() => void>();
function setAvailability(next: MotionAvailability) {
  if (availability === next) return;
  availability = next;
  for (const listener of [...availabilityListeners]) listener();
}
let probe: Promise<"ok" | "missing" | null> | null = null;

function publish() {
  const state: MotionQueueState = {
    active: queue.pending.length > 0 || queue.running > 0,
    pending: queue.pending.length,
    running: queue.running,
    total: queue.total,
    done: queue.done,
  };
  useStudioStore.getState().setMotionQueue(state);
}

export function motionAvailability(): MotionAvailability {
  return availability;
}

const subscribeAvailability = (listener: () => void) => {
  availabilityListeners.add(listener);
  return () => availabilityListeners.delete(listener);
};

/** The motion design's availability, drawn again whenever it changes. */
export const useMotionAvailability = (): MotionAvailability =>
  useSyncExternalStore(subscribeAvailability, motionAvailability);

/** A fresh page: empty queue, availability not probed. */
export function resetMotionDesign() {
  queue.controller?.abort();
  Object.assign(queue, {
    pending: [],
    queued: new Set<string>(),
    running: 0,
    total: 0,
    done: 0,
    controller: null,
    newTailFrames: 0,
  });
  setAvailability("unprobed");
  probe = null;
}

export function enqueueMotionDesign(shotIds: string[]): void {
  const fresh = (Array.isArray(shotIds) ? shotIds : []).filter(
    (id, i, all) => typeof id === "string" && id !== "" && all.indexOf(id) === i,
  );
  const projectId = useAppStore.getState().activeProjectId ?? null;
  // queued by project and shot: a copied project's shots keep their ids and are designed too
  const ids = fresh.filter((id) => !queue.queued.has(entryKey({ shotId: id, projectId })));
  if (ids.length === 0) return;
  if (!queue.controller || queue.controller.signal.aborted) {
    const controller = new AbortController();
    controller.signal.addEventListener("abort", () => queue.queued.clear());
    queue.controller = controller;
    queue.total = 0;
    queue.done = 0;
    queue.newTailFrames = 0;
  }
  for (const shotId of ids) {
    queue.queued.add(entryKey({ shotId, projectId }));
    queue.pending.push({ shotId, projectId });
  }
  queue.total += ids.length;
  publish();
  pump();
}

export function cancelMotionDesign(): void {
  queue.pending = [];
  queue.queued.clear();
  queue.controller?.abort();
  publish();
}

function pump() {
  while (queue.running < MOTION_CONCURRENCY && queue.pending.length > 0) {
    const entry = queue.pending.shift()!;
    queue.running += 1;
    const signal = queue.controller?.signal;
    void designShot(entry, signal)
      .catch(() => {})
      .finally(() => {
        queue.running -= 1;
        queue.queued.delete(entryKey(entry));
        queue.done += 1;
        publish();
        pump();
      });
  }
  publish();
  if (queue.pending.length === 0 && queue.running === 0 && queue.newTailFrames > 0) {
    const n = queue.newTailFrames;
    queue.newTailFrames = 0;
    useStudioStore.getState().pushDebugLog({
      ts: Date.now(),
      projectId: useAppStore.getState().activeProjectId,
      feature: "storyboard_motion",
      kind: "summary",
      summaryText: T.summary(n),
    } as unknown as DebugLogEntry);
  }
}

// ---- availability gate ----

const hasMotionStep = (flow: StudioFlow) =>
  Array.isArray(flow?.steps) && flow.steps.some((s) => s?.key === "storyboard_motion");

function runProbe(): Promise<"ok" | "missing" | null> {
  if (probe) return probe;
  probe = (async () => {
    let flow: StudioFlow | null = currentFlow();
    if (!flow) {
      try {
        flow = await useStudioStore.getState().loadFlow();
      } catch {
        flow = null;
      }
    }
    if (!flow || !Array.isArray(flow.steps)) return null;
    return hasMotionStep(flow) ? "ok" : "missing";
  })().finally(() => {
    probe = null;
  });
  return probe;
}

/** Refusal text, or null when the call may go; `trial` when the state is still unknown. */
async function gate(): Promise<{ refusal: string | null; trial: boolean }> {
  if (availability === "missing") return { refusal: T.missing, trial: false };
  if (availability === "disabled") return { refusal: T.disabled, trial: false };
  if (availability === "ok") return { refusal: null, trial: false };
  const result = await runProbe();
  // Another design may have decided meanwhile.
  const now = motionAvailability();
  if (now === "missing") return { refusal: T.missing, trial: false };
  if (now === "disabled") return { refusal: T.disabled, trial: false };
  if (result === "missing") {
    setAvailability("missing");
    return { refusal: T.missing, trial: false };
  }
  if (result === "ok") {
    setAvailability("ok");
    return { refusal: null, trial: false };
  }
  return { refusal: null, trial: now !== "ok" };
}

function skipped(projectId: string | null, reason: string) {
  useStudioStore.getState().pushDebugLog({
    ts: Date.now(),
    projectId: projectId ?? useAppStore.getState().activeProjectId,
    feature: "storyboard_motion",
    stageLabel: T.stageLabel,
    step: null,
    attempt: 1,
    rescue: false,
    rescueNos: [],
    skipped: true,
    skipReason: reason,
    ok: true,
    error: "",
    provider: "",
    modelId: "",
    reqText: "",
    respText: "",
    skillIds: [],
    pluginIds: [],
    ctxChars: 0,
    respChars: 0,
    ms: 0,
  });
}

const isAbort = (error: unknown, signal?: AbortSignal) =>
  !!signal?.aborted || (error as { name?: unknown } | null)?.name === "AbortError";

const shotOf = (studio: Studio | null, id: string): Shot | null =>
  (studio?.shots ?? []).find((s) => s.id === id) ?? null;

async function designShot(entry: Entry, signal?: AbortSignal): Promise<void> {
  const studio = studioRecordOf(entry.projectId);
  const shot = shotOf(studio, entry.shotId);
  if (!studio || !shot) return;
  const hash = motionHash(shot.framePrompt);
  if (shot.motion && shot.motionSourceHash === hash) return;
  const { refusal, trial } = await gate();
  if (refusal) return skipped(entry.projectId, refusal);
  const model = pickTextModel();
  if (!model) return skipped(entry.projectId, T.noTextModel);
  const duration = typeof shot.duration === "number" && shot.duration > 0 ? shot.duration : 0;
  let reply: string;
  try {
    reply = await invokeStudioAi({
      feature: "storyboard_motion",
      skillIds: [],
      model,
      signal,
      logMeta: { stageLabel: T.stageLabel },
      context: {
        镜号: String(shot.index || 1),
        首帧提示词: shot.framePrompt,
        动作: shot.description,
        台词: utteranceText(shot),
        时长: duration ? String(duration) : "",
        景别: shot.shotType,
        运镜: shot.fields?.cameraMove ?? "",
        承接上一镜: shot.carryIn,
        是否需要尾帧: shot.needsEndFrame === true ? "true" : "false",
      },
    });
  } catch (error) {
    if (trial && !isAbort(error, signal)) setAvailability("disabled");
    return;
  }
  if (availability === "unprobed") setAvailability("ok");
  let parsed: unknown;
  try {
    parsed = parseAiJson(reply);
  } catch {
    parsed = null;
  }
  if (!isRecord(parsed) || !Array.isArray(parsed.shots)) {
    if (trial) setAvailability("disabled");
    return;
  }
  const first = parsed.shots[0];
  const motion = isRecord(first) && typeof first.motion === "string" ? first.motion.trim() : "";
  if (!motion) return;
  // The project is read again: the reply may come long after the call went out.
  const now = studioRecordOf(entry.projectId);
  const current = shotOf(now, entry.shotId);
  if (!now || !current) {
    console.info(T.lateDropped, entry.shotId);
    return;
  }
  const undecided = !current.needsEndFrameSource;
  const needsEndFrame = undecided
    ? (first as Record<string, unknown>).needsEndFrame === true && videoModelFirstLast(now)
    : current.needsEndFrame === true;
  if (undecided && needsEndFrame && current.needsEndFrame !== true) queue.newTailFrames += 1;
  const endText = (first as Record<string, unknown>).endFrame;
  const patch: Partial<Shot> = {
    motion,
    endFrame: needsEndFrame && typeof endText === "string" ? endText.trim() : "",
    needsEndFrame,
    motionSourceHash: hash,
    motionDebug: false,
    motionBackup: null,
  };
  if (undecided) patch.needsEndFrameSource = "ai";
  useAppStore.getState().updateStudioOf(entry.projectId!, (s) => ({
    shots: s.shots.map((x) => (x.id === entry.shotId ? { ...x, ...patch } : x)),
  }));
}

// ---- the built-in sample ----

export function applyMotionSample(episodeId: string): void {
  useAppStore.getState().updateStudio((s) => ({
    shots: s.shots.map((x) =>
      x.episodeId !== episodeId || x.motionDebug
        ? x
        : {
            ...x,
            motionBackup: {
              motion: x.motion,
              endFrame: x.endFrame,
              needsEndFrame: x.needsEndFrame === true,
              needsEndFrameSource: x.needsEndFrameSource,
            },
            motion: MOTION_SAMPLE.motion,
            endFrame: MOTION_SAMPLE.endFrame,
            needsEndFrame: true,
            needsEndFrameSource: "ai",
            motionDebug: true,
          },
    ),
  }));
}

export function restoreMotionSample(episodeId: string): void {
  useAppStore.getState().updateStudio((s) => ({
    shots: s.shots.map((x) => {
      if (x.episodeId !== episodeId || !x.motionDebug) return x;
      const b = x.motionBackup;
      return {
        ...x,
        motion: typeof b?.motion === "string" ? b.motion : "",
        endFrame: typeof b?.endFrame === "string" ? b.endFrame : "",
        needsEndFrame: b?.needsEndFrame === true,
        needsEndFrameSource:
          typeof b?.needsEndFrameSource === "string" ? b.needsEndFrameSource : "",
        motionDebug: false,
        motionBackup: null,
      };
    }),
  }));
}
