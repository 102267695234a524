// The staged storyboard split: a numbered skeleton with its cast (S1), the picture of every shot
// (S2) and its camera (S3), each reply checked against the skeleton and retried once, then the
// shots whose length the video model cannot take sent back in small windows. The result is only
// a preview; nothing is stored until the page applies it.
import { useAppStore } from "../../canvas/model/appStore";
import { invokeStudioAi, runStudioFeature } from "../ai/studioAi";
import { stepFields } from "../ai/studioFlow";
import { activeStudioRecord } from "../model/openStudio";
import { parseAiJson, withMember } from "../model/parseAiJson";
import type { Character, Episode, Studio } from "../model/studioTypes";
import { dialogueText, profileLine, readDialogue } from "../model/studioText";
import { styleNameById } from "../model/visualStyles";
import { useStudioStore, type DebugLogEntry } from "../studioStore";
import type { TextModelEntry } from "../textModels";
import {
  durationIssue,
  durationRangeText,
  inferCast,
  parseCastList,
  shotDurationRange,
  type DurationRange,
} from "./shotRules";
import { RESCUE_LABEL, SPLIT_TEXTS as T, STAGE_LABELS, SUMMARY_LABEL } from "./storyboardTexts";

type Dict = Record<string, unknown>;

export interface ParsedShot {
  no: number;
  sceneNo: number;
  scene: string;
  sceneText: string;
  composition: string;
  cast: string[];
  costume: Record<string, string>;
  props: string[];
  shotType: string;
  desc: string;
  dialogue: string;
  duration: number | null;
  durationReason: string;
  beat: string;
  transition: string;
  segmentBreak: boolean;
  needsEndFrame: boolean;
  motion: string;
  endFrame: string;
  carryIn: string;
  state: Dict | null;
  partial: boolean;
  partialStages: string[];
  videoPrompt: string;
  framePrompt: string;
  fields: Record<string, string>;
}

const isDict = (v: unknown): v is Dict => !!v && typeof v === "object" && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const text = (v: unknown) => (typeof v === "string" ? v : "");
const trimmed = (v: unknown) => text(v).trim();
const asText = (v: unknown): string =>
  typeof v === "string" ? v : typeof v === "object" ? JSON.stringify(v) : String(v);

const charactersOf = (studio: Studio | null): Character[] =>
  Array.isArray(studio?.assets?.characters) ? studio!.assets.characters : [];

function readCostume(v: unknown): Record<string, string> {
  if (!isDict(v)) return {};
  const out: Record<string, string> = {};
  for (const [k, val] of Object.entries(v)) {
    const key = k.trim();
    const item = typeof val === "string" ? val.trim() : "";
    if (key && item) out[key] = item;
  }
  return out;
}

function readShot(raw: unknown, position: number, characters: Character[]): ParsedShot {
  const r = isDict(raw) ? raw : {};
  const own = isDict(r.fields) ? r.fields : {};
  const fields: Record<string, string> = {};
  for (const f of stepFields("storyboard")) {
    const key = typeof f?.key === "string" ? f.key : "";
    if (!key) continue;
    if (r[key] !== undefined && r[key] !== null) fields[key] = asText(r[key]);
    else if (own[key] !== undefined && own[key] !== null) fields[key] = asText(own[key]);
    else if (f.default !== undefined && f.default !== null) fields[key] = asText(f.default);
    else fields[key] = "";
  }
  const desc = text(r.desc);
  const lines = typeof r.dialogue === "string" ? null : readDialogue(r.dialogue);
  const dialogue = lines ? dialogueText(lines.lines) : text(r.dialogue);
  if (lines) unreadLines += lines.unread;
  let cast = parseCastList(r.characters);
  if (cast.length === 0) cast = parseCastList(r.cast);
  if (cast.length === 0) cast = inferCast({ desc, dialogue }, characters);
  return {
    no: finite(r.no) ? r.no : position + 1,
    sceneNo: finite(r.sceneNo) ? r.sceneNo : 0,
    scene: text(r.scene),
    sceneText: trimmed(r.sceneText),
    composition: trimmed(r.composition),
    cast,
    costume: readCostume(r.costume),
    props: Array.isArray(r.props)
      ? r.props.map((p) => (typeof p === "string" ? p.trim() : asText(p).trim())).filter(Boolean)
      : [],
    shotType:
      fields.shotType !== undefined && fields.shotType !== "" ? fields.shotType : text(r.shotType),
    desc,
    dialogue,
    duration: finite(r.duration) && r.duration > 0 ? r.duration : null,
    durationReason: trimmed(r.durationReason),
    beat: trimmed(r.beat),
    transition: trimmed(r.transition),
    segmentBreak: r.segmentBreak === true,
    needsEndFrame: r.needsEndFrame === true,
    motion: trimmed(r.motion),
    endFrame: trimmed(r.endFrame),
    carryIn: text(r.carryIn),
    state: isDict(r.state) ? r.state : null,
    partial: r.partial === true,
    partialStages: Array.isArray(r.partialStages)
      ? r.partialStages
          .filter((x) => x !== null && x !== undefined)
          .map(asText)
          .filter(Boolean)
      : [],
    videoPrompt: trimmed(r.videoPrompt),
    framePrompt: trimmed(r.framePrompt),
    fields,
  };
}

// Dialogue entries that held no line, counted over the last list read.
let unreadLines = 0;

function readShotList(list: unknown[]): ParsedShot[] {
  const characters = charactersOf(activeStudioRecord());
  unreadLines = 0;
  return list.map((s, i) => readShot(s, i, characters));
}

/** The shots of a reply (or of a preview text written before, which reads back the same). */
export function parseShots(reply: string): ParsedShot[] {
  const parsed = parseAiJson(reply, withMember("shots"));
  const shots = isDict(parsed) ? parsed.shots : null;
  if (!Array.isArray(shots) || shots.length === 0) throw new Error(T.emptyShots);
  return readShotList(shots);
}

const noKey = (no: unknown) => (typeof no === "string" ? JSON.stringify(no) : String(no));

/** Whether a stage's shots answer the skeleton one to one, with their key fields written. */
export function checkStageShots(
  skeleton: unknown[],
  reply: unknown,
  label: "S2" | "S3",
): { ok: true } | { ok: false; reason: string } {
  if (!Array.isArray(reply) || reply.length === 0) return { ok: false, reason: T.noShots(label) };
  const skelNos = skeleton.map((s) => (isDict(s) ? s.no : undefined));
  const replyNos = reply.map((s) => (isDict(s) ? s.no : undefined));
  if (reply.length !== skeleton.length) {
    const missing = skelNos.filter((n) => !replyNos.includes(n));
    return {
      ok: false,
      reason:
        T.wrongCount(label, reply.length, skeleton.length) +
        (missing.length > 0 ? T.missing(missing.map(String).join("、")) : ""),
    };
  }
  const seen = new Set<string>();
  for (const n of replyNos) {
    const key = noKey(n);
    if (seen.has(key)) return { ok: false, reason: T.duplicate(label, String(n)) };
    seen.add(key);
  }
  const extra = replyNos.filter((n) => !skelNos.includes(n));
  if (extra.length > 0) return { ok: false, reason: T.extra(label, extra.map(String).join("、")) };
  const empty = reply
    .filter((s) => {
      const r = isDict(s) ? s : {};
      if (label === "S2") return trimmed(r.desc) === "";
      return (
        trimmed(r.shotType) === "" && trimmed(r.cameraMove) === "" && trimmed(r.lighting) === ""
      );
    })
    .map((s) => String(isDict(s) ? s.no : ""));
  if (empty.length > 0) return { ok: false, reason: T.emptyKeys(label, empty.join("、")) };
  return { ok: true };
}

/** A skeleton numbered 1, 2, 3 … when its numbers are not distinct finite numbers, else as it came. */
function renumberSkeleton(shots: unknown[]): unknown[] {
  const nos = shots.map((s) => (isDict(s) ? s.no : undefined));
  const sound = nos.every(finite) && new Set(nos).size === nos.length;
  if (sound) return shots;
  return shots.map((s, i) => ({ ...(isDict(s) ? s : {}), no: i + 1 }));
}

/** The positions of out-of-range shots grouped into windows: at most one in-range shot between. */
export function outOfRangeWindows(shots: ParsedShot[], range: DurationRange): number[][] {
  const windows: number[][] = [];
  shots.forEach((shot, i) => {
    if (!durationIssue(shot, range)) return;
    const last = windows[windows.length - 1];
    if (last && i - last[last.length - 1] <= 2) last.push(i);
    else windows.push([i]);
  });
  return windows;
}

// ---- context ----

export function splitContext(
  studio: Studio,
  episode: Episode,
  ratio: string,
  range: DurationRange,
): Record<string, string> {
  const config = studio.projectConfig;
  const earlier = studio.episodes
    .filter(
      (e) =>
        e.id !== episode.id &&
        finite(e.index) &&
        e.index < episode.index &&
        trimmed(e.synopsis) !== "",
    )
    .sort((a, b) => a.index - b.index)
    .map((e) => `第${e.index}集：${e.synopsis.trim()}`)
    .join("；");
  const rangeText =
    T.modelRange(range.min, range.max) +
    (range.options && range.options.length > 0 ? T.modelOptions(range.options.join(" / ")) : "");
  const setting = [
    T.ratio(ratio || T.ratioUnset),
    config?.episodeDuration > 0 ? T.episodeLength(config.episodeDuration) : "",
    T.genMode(config?.gen_mode === "ref" ? T.refMode : T.frameMode),
    rangeText,
    T.rhythm,
  ]
    .filter(Boolean)
    .join("；");
  const named = <X extends { name: string }>(list: X[] | undefined) =>
    (Array.isArray(list) ? list : []).filter((x) => trimmed(x?.name) !== "");
  const lines = [
    ...named(studio.assets?.characters).map(
      (c) => `角色：${c.name}——${profileLine(c) || c.description || T.profileUnset}`,
    ),
    ...named(studio.assets?.scenes).map((s) => `场景：${s.name}——${text(s.description)}`),
    ...named(studio.assets?.props).map((p) => `道具：${p.name}——${text(p.description)}`),
  ];
  const styleId = config?.visualStyleId;
  const context: Record<string, string> = { 剧本: episode.script };
  if (earlier) context["前情摘要"] = earlier;
  context["项目设定"] = setting;
  context["画面风格"] = styleId ? styleNameById(styleId) : T.styleNone;
  context["角色与场景"] = lines.join("\n");
  context["台词要求"] = T.lineRule;
  return context;
}

// ---- rescue ----

export interface RescueInput {
  shots: ParsedShot[];
  badNos: number[];
  model: TextModelEntry;
  skillIds: unknown[];
  context: Record<string, unknown>;
  range: DurationRange;
  abortCtl?: AbortController | null;
}
export interface RescueResult {
  list: ParsedShot[];
  lo: number;
  hi: number;
  seg: ParsedShot[];
}

const renumber = (list: ParsedShot[]) => list.map((s, i) => ({ ...s, no: i + 1 }));
const byNo = (list: ParsedShot[]) => [...list].sort((a, b) => a.no - b.no);

/** Sends the out-of-range shots with one neighbour each side back for a new split of that stretch. */
export async function rescueOverlongShots(input: RescueInput): Promise<RescueResult | null> {
  const sorted = byNo(input.shots);
  const taken = new Set<number>();
  for (const no of input.badNos) {
    const at = sorted.findIndex((s) => s.no === no);
    if (at < 0) continue;
    for (const p of [at - 1, at, at + 1]) if (p >= 0 && p < sorted.length) taken.add(p);
  }
  if (taken.size === 0) return null;
  const lo = Math.min(...taken);
  const hi = Math.max(...taken);
  const segment = sorted.slice(lo, hi + 1).map((s) => ({
    no: s.no,
    sceneNo: s.sceneNo,
    scene: s.scene,
    characters: s.cast,
    desc: s.desc,
    dialogue: s.dialogue,
    duration: s.duration,
    durationReason: s.durationReason,
    carryIn: s.carryIn,
    state: s.state,
    ...s.fields,
  }));
  try {
    const reply = await invokeStudioAi({
      feature: "storyboard",
      skillIds: input.skillIds,
      model: input.model,
      signal: input.abortCtl?.signal,
      logMeta: { stageLabel: RESCUE_LABEL, rescue: true, rescueNos: input.badNos.map(String) },
      context: {
        ...input.context,
        待重拆片段: JSON.stringify(segment),
        越界回炉: T.rescueRule(input.badNos.join("、"), durationRangeText(input.range)),
      },
    });
    if (input.abortCtl?.signal.aborted) return null;
    const seg = parseShots(reply);
    return {
      list: renumber([...sorted.slice(0, lo), ...seg, ...sorted.slice(hi + 1)]),
      lo,
      hi,
      seg,
    };
  } catch {
    return null;
  }
}

// ---- the split ----

export interface SplitOptions {
  /** The episode to split; the studio store's current episode when not given. */
  episodeId?: string | null;
  /** Raised when the skeleton named no characters twice and the cast was inferred; cleared first. */
  onCastInferred?: (inferred: boolean) => void;
}

function skeletonShots(reply: string | null): unknown[] | null {
  if (reply === null) return null;
  try {
    const parsed = parseAiJson(reply, withMember("shots"));
    return isDict(parsed) && Array.isArray(parsed.shots) ? parsed.shots : [];
  } catch {
    return null;
  }
}
const stageShots = (reply: string | null): unknown[] => skeletonShots(reply) ?? [];
const namesCharacters = (shots: unknown[]) =>
  shots.some((s) => parseCastList(isDict(s) ? s.characters : undefined).length > 0);
const toast = (t: string) => useAppStore.getState().showToast(t);

function pushSummary(before: Set<DebugLogEntry>, started: number, projectId: string | null) {
  const store = useStudioStore.getState();
  const mine = store.debugLog.filter(
    (e) => !before.has(e) && e.kind !== "summary" && text(e.feature).startsWith("storyboard"),
  );
  if (mine.length === 0) return;
  store.pushDebugLog({
    kind: "summary",
    ts: Date.now(),
    projectId,
    feature: "storyboard",
    stageLabel: SUMMARY_LABEL,
    step: null,
    attempt: 1,
    rescue: false,
    rescueNos: [],
    provider: "",
    modelId: "",
    skillIds: [],
    pluginIds: [],
    ctxChars: 0,
    reqText: "",
    okCount: mine.filter((e) => e.ok === true).length,
    failCount: mine.filter((e) => e.ok !== true).length,
    retryCount: mine.filter((e) => e.attempt > 1).length,
    ms: Date.now() - started,
  });
}

let running: AbortController | null = null;

/** Stops the running split, also between its stages and during its rescues. */
export function cancelStoryboardSplit() {
  running?.abort();
}

/** Splits the episode's script into a shot list, left in the studio store as the page's preview. */
export async function splitStoryboard(
  model: TextModelEntry,
  ratio: string,
  options: SplitOptions = {},
): Promise<void> {
  const started = Date.now();
  const before = new Set(useStudioStore.getState().debugLog);
  const projectId = useAppStore.getState().activeProjectId;
  try {
    await runSplit(model, ratio, options);
  } finally {
    pushSummary(before, started, projectId);
  }
}

async function runSplit(model: TextModelEntry, ratio: string, options: SplitOptions) {
  const studio = activeStudioRecord();
  const episodeId = options.episodeId ?? useStudioStore.getState().currentEpisodeId;
  const episode = studio?.episodes.find((e) => e.id === episodeId);
  if (!studio || !episode || !episode.script) return;
  options.onCastInferred?.(false);
  const abortCtl = new AbortController();
  running = abortCtl;
  const projectId = useAppStore.getState().activeProjectId;
  // A preview reaches only the project it was made for, and names its episode: after a switch
  // of either, its rows would be applied to another episode's shots.
  const show = (shots: ParsedShot[]) => {
    if (useAppStore.getState().activeProjectId === projectId)
      setPreview(shots, { projectId, episodeId: episode.id });
  };
  // A project switch ends the split: its further stages would be paid for and thrown away, and
  // would show as the other project's running task.
  const ended = () =>
    abortCtl.signal.aborted || useAppStore.getState().activeProjectId !== projectId;
  try {
    await stagedSplit(studio, episode, model, ratio, options, abortCtl, show, ended);
  } finally {
    if (running === abortCtl) running = null;
  }
}

async function stagedSplit(
  studio: Studio,
  episode: Episode,
  model: TextModelEntry,
  ratio: string,
  options: SplitOptions,
  abortCtl: AbortController,
  setPreview: (shots: ParsedShot[]) => void,
  cancelled: () => boolean,
) {
  const skillIds = [...new Set(useStudioStore.getState().skillSel.storyboard ?? [])];
  const range = shotDurationRange(studio);
  const context = splitContext(studio, episode, ratio, range);
  const stage = async (feature: string, step: number, attempt: number, ctx: Dict) =>
    cancelled()
      ? null
      : runStudioFeature({
          feature,
          skillIds,
          context: ctx,
          model,
          steps: STAGE_LABELS,
          step,
          stageLabel: STAGE_LABELS[step],
          abortCtl,
          staged: true,
          attempt,
          episodeId: episode.id,
        });

  // S1: the skeleton, repeated once when it names nobody.
  const first = await stage("storyboard_s1", 0, 1, context);
  if (first === null || cancelled()) return;
  let skeleton = skeletonShots(first);
  if (skeleton === null) return toast(T.skeletonUnreadable);
  if (skeleton.length === 0) return toast(T.skeletonEmpty);
  if (!namesCharacters(skeleton)) {
    const again = await stage("storyboard_s1", 0, 2, context);
    if (cancelled()) return;
    const second = skeletonShots(again);
    if (second && second.length > 0 && namesCharacters(second)) skeleton = second;
    else options.onCastInferred?.(true);
  }
  // Duplicate or missing numbers would fail every later check.
  skeleton = renumberSkeleton(skeleton);
  const skeletonText = JSON.stringify(skeleton);

  const checked = async (feature: string, step: number, label: "S2" | "S3", ctx: Dict) => {
    let shots = stageShots(await stage(feature, step, 1, ctx));
    if (cancelled()) return null;
    let check = checkStageShots(skeleton, shots, label);
    if (!check.ok) {
      shots = stageShots(await stage(feature, step, 2, ctx));
      if (cancelled()) return null;
      check = checkStageShots(skeleton, shots, label);
    }
    return { shots, check };
  };

  const s2 = await checked("storyboard_s2", 1, "S2", { ...context, 镜头骨架: skeletonText });
  if (!s2) return;
  if (!s2.check.ok) toast(T.s2Failed(s2.check.reason));
  const s3 = await checked("storyboard_s3", 2, "S3", {
    ...context,
    镜头骨架: skeletonText,
    画面描述: JSON.stringify(s2.shots),
  });
  if (!s3) return;
  if (!s3.check.ok) toast(T.s3Failed(s3.check.reason));

  const failed = [s2.check.ok ? "" : "S2", s3.check.ok ? "" : "S3"].filter(Boolean);
  const sameNo = (list: unknown[], no: unknown) =>
    (list.find((s) => isDict(s) && s.no === no) as Dict | undefined) ?? {};
  const merged = skeleton.map((raw) => {
    const base = isDict(raw) ? raw : {};
    const shot: Dict = {
      ...base,
      ...(s2.check.ok ? sameNo(s2.shots, base.no) : {}),
      ...(s3.check.ok ? sameNo(s3.shots, base.no) : {}),
    };
    if (failed.length > 0) Object.assign(shot, { partial: true, partialStages: failed });
    return shot;
  });
  const list = readShotList(merged);
  if (unreadLines > 0) toast(T.dialogueUnread(unreadLines));

  const windows = outOfRangeWindows(list, range);
  if (windows.length === 0) return setPreview(list);
  toast(T.rescuing(windows.reduce((n, w) => n + w.length, 0)));
  const done: RescueResult[] = [];
  for (const w of windows) {
    if (cancelled()) break;
    const result = await rescueOverlongShots({
      shots: list,
      badNos: w.map((i) => list[i].no),
      model,
      skillIds,
      context,
      range,
      abortCtl,
    });
    if (result) done.push(result);
  }
  let out = byNo(list);
  for (const r of [...done].sort((a, b) => b.lo - a.lo))
    out = [...out.slice(0, r.lo), ...r.seg, ...out.slice(r.hi + 1)];
  setPreview(renumber(out));
  const lost = windows.length - done.length;
  if (lost > 0) toast(T.rescueFailedKept(lost));
}

/**
 * Shows the shots as the preview of the episode (and project) they were made for. A project not
 * open now gets it in its record only: the page of the open one never shows it.
 */
export function setPreview(
  shots: ParsedShot[],
  target: { projectId: string | null; episodeId: string | null },
) {
  const text = JSON.stringify({ shots });
  // kept in the episode's record too, so a close or a restart leaves it a preview
  const { projectId, episodeId } = target;
  const app = useAppStore.getState();
  if (projectId && episodeId && app.projects.some((p) => p.id === projectId))
    app.updateStudioOf(projectId, (studio) => ({
      episodes: studio.episodes.map((e) => (e.id === episodeId ? { ...e, shotsReply: text } : e)),
    }));
  if (projectId && projectId !== app.activeProjectId) return;
  useStudioStore.getState().setAiResult({ feature: "storyboard", text, projectId, episodeId });
}
