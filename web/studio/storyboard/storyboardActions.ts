// What the storyboard page does to the studio record: applying a preview, the one-time repair of
// stored shots, cast edits that carry their character ids, annotation and prompt clearing,
// merging a shot into the one before it, and the split form of stored shots for a rescue.
import { isRecord } from "../model/recordValues";
import { newShot } from "../model/shotRepair";
import type { Shot, Studio } from "../model/studioTypes";
import { parseDialogueLines, shotNumber } from "../model/studioText";
import { castCharIds, inferCast, sceneIdByName } from "./shotRules";
import type { ParsedShot } from "./storyboardSplit";
import { PAGE_TEXTS as T, TAIL_TEXTS } from "./storyboardTexts";

const str = (v: unknown) => (typeof v === "string" ? v : "");
const characters = (studio: Studio) =>
  Array.isArray(studio.assets?.characters) ? studio.assets.characters : [];

export const episodeShots = (studio: Studio, episodeId: string) =>
  studio.shots.filter((s) => s.episodeId === episodeId).sort((a, b) => a.index - b.index);

/** The utterances of a shot written as "{speaker}：{text}" lines. */
export const utteranceLines = (shot: Shot) =>
  (Array.isArray(shot.utterances) ? shot.utterances : [])
    .map((u) => (u.speaker ? `${u.speaker}：${u.text}` : u.text))
    .join("\n");
export const lineText = (shot: Shot) =>
  (Array.isArray(shot.utterances) ? shot.utterances : []).map((u) => u.text).join("；");

/** The cast and the character ids that follow it. */
/** A cast the user set, an empty one included, which the stored shots' repair never infers again. */
export const castPatch = (studio: Studio, cast: string[]) => ({
  cast,
  charIds: castCharIds(characters(studio), cast),
  castEdited: true,
});

/** The fields of a new stored shot that a preview's row and a rescued row both give. */
function rowShotFields(
  studio: Studio,
  people: ReturnType<typeof characters>,
  episodeId: string,
  r: ParsedShot,
  index: number,
) {
  return {
    episodeId,
    index,
    shotType: r.shotType,
    description: r.desc,
    utterances: parseDialogueLines(r.dialogue, people),
    duration: r.duration ?? 0,
    durationReason: r.durationReason,
    sceneId: sceneIdByName(studio.assets?.scenes, r.scene),
    sceneName: r.scene,
    sceneText: r.sceneText,
    composition: r.composition,
    cast: r.cast,
    costume: r.costume,
    props: r.props,
    beat: r.beat,
    transition: r.transition,
    segmentBreak: r.segmentBreak,
    fields: r.fields,
    carryIn: r.carryIn,
    state: r.state,
    videoPrompt: r.videoPrompt,
    framePrompt: r.framePrompt,
  };
}

/** Replaces one episode's stored shots by the preview's rows; the canvas keeps its nodes. */
export function appliedShots(studio: Studio, episodeId: string, rows: ParsedShot[]): Shot[] {
  const people = characters(studio);
  const others = studio.shots.filter((s) => s.episodeId !== episodeId);
  const made = rows.map((r, i) =>
    newShot({
      ...rowShotFields(studio, people, episodeId, r, Number.isFinite(r.no) ? r.no : i + 1),
      charIds: castCharIds(people, r.cast),
      partial: r.partial,
      partialStages: r.partialStages,
      needsEndFrame: r.needsEndFrame,
      motion: r.motion,
      endFrame: r.endFrame,
    }),
  );
  return [...others, ...made];
}

/** The canvas mirror's text of a preview: one paragraph per shot. */
export const mirrorText = (rows: ParsedShot[]) =>
  rows
    .map((r, i) =>
      `${shotNumber(Number.isFinite(r.no) ? r.no : i + 1)} ${r.shotType} ${r.desc}${
        r.dialogue ? `\n${T.mirrorLine(r.dialogue)}` : ""
      }`.trim(),
    )
    .join("\n\n");

const stubFrame = (p: string) => {
  const t = p.trim();
  return t !== "" && t.length < 60 && t.startsWith("参照：");
};

/** The repair of stored shots written by earlier versions; null when no shot changed. */
export function repairedShots(studio: Studio): Shot[] | null {
  const people = characters(studio);
  let changed = false;
  const shots = studio.shots.map((shot) => {
    let next = shot;
    if (stubFrame(str(shot.framePrompt))) next = { ...next, framePrompt: "" };
    if ((!Array.isArray(shot.charIds) || shot.charIds.length === 0) && !shot.castEdited) {
      if (shot.cast.length > 0) {
        const ids = castCharIds(people, shot.cast);
        if (ids.length > 0) next = { ...next, charIds: ids };
      } else {
        const names = inferCast(
          { desc: shot.description, dialogue: utteranceLines(shot), utterances: shot.utterances },
          people,
        );
        if (names.length > 0) {
          const ids = people.filter((c) => names.includes(c.name)).map((c) => c.id);
          next = { ...next, cast: names, ...(ids.length > 0 ? { charIds: ids } : {}) };
        }
      }
    }
    if (next !== shot) changed = true;
    return next;
  });
  return changed ? shots : null;
}

const promptCleared = (shot: Shot): Shot => {
  let next = shot;
  if (!str(shot.framePrompt).includes("人物参考") && shot.framePrompt)
    next = { ...next, framePrompt: "" };
  const video = str(shot.videoPrompt);
  if (video && video.length < 60 && !/@\d/.test(video)) next = { ...next, videoPrompt: "" };
  return next;
};

/** "按描述标注角色": inferred names appended to every stored shot of the episode. */
export function annotatedShots(studio: Studio, episodeId: string) {
  const people = characters(studio);
  let grown = 0;
  let cleared = 0;
  const shots = studio.shots.map((shot) => {
    if (shot.episodeId !== episodeId) return shot;
    const found = inferCast(
      { desc: shot.description, dialogue: utteranceLines(shot), utterances: shot.utterances },
      people,
    ).filter((n) => !shot.cast.includes(n));
    if (found.length === 0) return shot;
    grown += 1;
    const withCast = { ...shot, ...castPatch(studio, [...shot.cast, ...found]) };
    const next = promptCleared(withCast);
    if (next !== withCast) cleared += 1;
    return next;
  });
  return { shots, grown, cleared };
}

/** "重算本集提示词": the two clearing rules over the episode's stored shots. */
export function recomputedShots(studio: Studio, episodeId: string) {
  let cleared = 0;
  const shots = studio.shots.map((shot) => {
    if (shot.episodeId !== episodeId) return shot;
    const next = promptCleared(shot);
    if (next !== shot) cleared += 1;
    return next;
  });
  return { shots, cleared };
}

const joinSemi = (...parts: string[]) => parts.filter((p) => p.trim() !== "").join("；");

/** The episode's shots with one merged into the one before it, renumbered; null for the first. */
export function mergedStoredShots(
  studio: Studio,
  episodeId: string,
  shotId: string,
): Shot[] | null {
  const list = episodeShots(studio, episodeId);
  const at = list.findIndex((s) => s.id === shotId);
  if (at <= 0) return null;
  const prev = list[at - 1];
  const cur = list[at];
  const merged: Shot = {
    ...prev,
    description: joinSemi(prev.description, cur.description),
    utterances: [...prev.utterances, ...cur.utterances],
    duration: (prev.duration || 0) + (cur.duration || 0),
    durationReason: joinSemi(prev.durationReason, cur.durationReason),
    fields: { ...prev.fields, ...cur.fields },
  };
  const kept = list
    .filter((s) => s.id !== cur.id)
    .map((s, i) => ({ ...(s.id === prev.id ? merged : s), index: i + 1 }));
  return [...studio.shots.filter((s) => s.episodeId !== episodeId), ...kept];
}

/** The preview with one row merged into the one before it, renumbered; null for the first. */
export function mergedPreview(rows: ParsedShot[], at: number): ParsedShot[] | null {
  if (at <= 0 || at >= rows.length) return null;
  const prev = rows[at - 1];
  const cur = rows[at];
  const sum = (prev.duration ?? 0) + (cur.duration ?? 0);
  const merged: ParsedShot = {
    ...prev,
    desc: joinSemi(prev.desc, cur.desc),
    dialogue: joinSemi(prev.dialogue, cur.dialogue),
    duration: sum > 0 ? sum : null,
    durationReason: joinSemi(prev.durationReason, cur.durationReason),
  };
  return rows
    .filter((_, i) => i !== at)
    .map((r, i) => ({ ...(i === at - 1 ? merged : r), no: i + 1 }));
}

/**
 * A stored shot in the split's form. The scene name, the dialogue line and the state are the
 * caller's, as a rescue and a card write them differently.
 */
export function shotAsParsed(
  shot: Shot,
  own: Pick<ParsedShot, "scene" | "dialogue" | "state">,
): ParsedShot {
  return {
    no: shot.index,
    sceneNo: 0,
    scene: own.scene,
    sceneText: shot.sceneText,
    composition: shot.composition,
    cast: shot.cast,
    costume: shot.costume,
    props: shot.props,
    shotType: shot.shotType,
    desc: shot.description,
    dialogue: own.dialogue,
    duration: shot.duration > 0 ? shot.duration : null,
    durationReason: shot.durationReason,
    beat: shot.beat,
    transition: shot.transition,
    segmentBreak: shot.segmentBreak,
    needsEndFrame: shot.needsEndFrame,
    motion: shot.motion,
    endFrame: shot.endFrame,
    carryIn: shot.carryIn,
    state: own.state,
    partial: shot.partial,
    partialStages: shot.partialStages,
    videoPrompt: shot.videoPrompt,
    framePrompt: shot.framePrompt,
    fields: shot.fields,
  };
}

/** A stored shot in the split's form, for a rescue. */
export function splitForm(studio: Studio, shot: Shot): ParsedShot {
  const scene = studio.assets?.scenes?.find((s) => s.id === shot.sceneId);
  return shotAsParsed(shot, {
    scene: scene?.name ?? shot.sceneName,
    dialogue: shot.utterances.map((u) => `${u.speaker}：${u.text}`).join("；"),
    state: isRecord(shot.state) ? shot.state : null,
  });
}

/**
 * The episode's shots with a rescued window replaced by new shots, renumbered. The window is
 * named by the ids of the shots it was asked for (`asked`, the episode's shots in order when the
 * split went out): the answer comes later, and shots may have been merged or cut meanwhile. Null
 * when those shots are no longer there in that order. A cast the user marked on a replaced shot
 * stays marked on the new ones: it is never inferred again, by the model neither.
 */
export function rescuedStoredShots(
  studio: Studio,
  episodeId: string,
  window: { asked: readonly string[]; lo: number; hi: number },
  seg: ParsedShot[],
): Shot[] | null {
  const people = characters(studio);
  const list = episodeShots(studio, episodeId);
  const ids = window.asked.slice(window.lo, window.hi + 1);
  const at = list.findIndex((x) => x.id === ids[0]);
  if (ids.length === 0 || at < 0 || ids.some((id, i) => list[at + i]?.id !== id)) return null;
  const replaced = list.slice(at, at + ids.length);
  const marked = replaced.filter((x) => x.castEdited);
  const cast = [...new Set(marked.flatMap((x) => x.cast))];
  const made = seg.map((r) => {
    const shot = newShot(rowShotFields(studio, people, episodeId, r, r.no));
    return marked.length > 0
      ? { ...shot, ...castPatch(studio, cast) }
      : { ...shot, charIds: castCharIds(people, shot.cast) };
  });
  const next = [...list.slice(0, at), ...made, ...list.slice(at + ids.length)].map((s, i) => ({
    ...s,
    index: i + 1,
  }));
  return [...studio.shots.filter((s) => s.episodeId !== episodeId), ...next];
}

// ---- the tail-frame tag ----

export type TailState = "ai" | "manual" | "vetoed" | "auto" | "off";
export type TailAction = "on" | "veto" | "follow" | null;

export function tailFrameChip(
  shot: Pick<Shot, "needsEndFrame" | "needsEndFrameSource">,
  firstLast: boolean,
): { state: TailState; badge: string; title: string; action: TailAction; onClose: boolean } {
  const source = shot.needsEndFrameSource;
  const kind: Exclude<TailState, "off"> =
    source === "ai"
      ? "ai"
      : source === "user"
        ? shot.needsEndFrame
          ? "manual"
          : "vetoed"
        : "auto";
  const badge = TAIL_TEXTS[kind].badge;
  if (!firstLast)
    return { state: "off", badge, title: TAIL_TEXTS.off, action: null, onClose: false };
  const action: TailAction =
    kind === "ai" ? "veto" : kind === "manual" || kind === "vetoed" ? "follow" : "on";
  return {
    state: kind,
    badge,
    title: TAIL_TEXTS[kind].title,
    action,
    onClose: kind === "ai" || kind === "manual",
  };
}

export function tailPatch(action: TailAction): Partial<Shot> {
  if (action === "on") return { needsEndFrame: true, needsEndFrameSource: "user" };
  if (action === "veto") return { needsEndFrame: false, needsEndFrameSource: "user", endFrame: "" };
  if (action === "follow") return { needsEndFrame: false, needsEndFrameSource: "", endFrame: "" };
  return {};
}

// ---- log formatting ----

const two = (n: number) => String(n).padStart(2, "0");
export const clockText = (ts: number) => {
  const d = new Date(ts);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
};
export const msText = (ms: number) =>
  ms >= 1000 ? `${(ms / 1000).toFixed(1)}s` : `${Math.round(ms)}ms`;
export const badgeCount = (n: number) => (n > 99 ? "99+" : String(n));
export const LONG_CONTEXT = 60000;
