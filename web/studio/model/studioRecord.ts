// The project's studio record: the repair that every read and every write of "project.json"
// runs. The repair never throws and is idempotent, and it never changes its input, so one input
// object always gives the same repaired record (memoised here and in the characters' and shots'
// repairs): the autosave repairs a 1,800-shot record on every pass without redoing the shots
// that did not change. The record's fields, makers and parts' repairs live beside this file.
// ---- episodes ----
import { normalizeAssets } from "./characterRepair";
import {
  finite,
  idValue,
  isRecord,
  oneOf,
  point,
  records,
  safeRecord,
  text,
  textMap,
} from "./recordValues";
import { normalizeShots } from "./shotRepair";
import { defaultStudio, falseMarks } from "./studioMakers";
import {
  KEPT_REPLY_FEATURES,
  STEP_KEYS,
  STUDIO_TAB_IDS,
  type Dict,
  type Episode,
  type KeptReplies,
  type Outline,
  type PendingSource,
  type ProjectConfig,
  type Proposal,
  type StorySetting,
  type Studio,
  type StudioTabId,
} from "./studioTypes";

function normalizeEpisodes(list: unknown): Episode[] {
  if (!Array.isArray(list)) return [];
  const out: Episode[] = [];
  list.forEach((e, i) => {
    if (!isRecord(e) || typeof e.id !== "string") return;
    const reply = text(e.scriptReply);
    const shotsReply = text(e.shotsReply);
    out.push({
      id: e.id,
      index: finite(e.index) ? e.index : i + 1,
      title: text(e.title, `第 ${i + 1} 集`),
      synopsis: text(e.synopsis),
      script: text(e.script),
      status: e.status === "done" ? "done" : "draft",
      ...(reply ? { scriptReply: reply } : {}),
      ...(shotsReply ? { shotsReply } : {}),
    });
  });
  return out;
}

export const isEpisodeFinal = (e: Episode | null | undefined): boolean =>
  !!e && e.status === "done" && typeof e.script === "string" && e.script.trim() !== "";

// ---- the whole record ----

function normalizeStepDefaults(stored: unknown): ProjectConfig["stepDefaults"] {
  const out: ProjectConfig["stepDefaults"] = {};
  if (!isRecord(stored)) return out;
  for (const key of STEP_KEYS) {
    const v = stored[key];
    if (!isRecord(v)) continue;
    out[key] = { model: text(v.model), params: { ...(safeRecord(v.params) ?? {}) } };
  }
  return out;
}

const lower = (v: unknown) => (typeof v === "string" ? v.toLowerCase() : "");

function normalizeConfig(stored: unknown): ProjectConfig {
  const c = isRecord(stored) ? stored : {};
  const ratio = typeof c.aspectRatio === "string" ? c.aspectRatio : "9:16";
  return {
    aspectRatio: ratio === "1:1" ? "9:16" : ratio,
    resolutionTier: text(c.resolutionTier, "1080p"),
    visualStyleId: idValue(c.visualStyleId),
    cinematographyProfileId: idValue(c.cinematographyProfileId),
    narrationVoiceId: idValue(c.narrationVoiceId),
    creative_type: oneOf(lower(c.creative_type), ["drama", "narr", "ad"], "drama"),
    gen_mode: oneOf(lower(c.gen_mode), ["frame", "ref"], "frame"),
    durationMode: oneOf(lower(c.durationMode), ["short", "mid", "long", "custom"], "mid"),
    imageModelId: idValue(c.imageModelId),
    videoModelId: idValue(c.videoModelId),
    audioModelId: idValue(c.audioModelId),
    episodeCount: finite(c.episodeCount) && c.episodeCount > 0 ? c.episodeCount : 0,
    episodeDuration: finite(c.episodeDuration) && c.episodeDuration > 0 ? c.episodeDuration : 90,
    stepDefaults: normalizeStepDefaults(c.stepDefaults),
  };
}

const PROPOSAL_FIELDS = [
  "title",
  "genre",
  "selling",
  "characters",
  "conflict",
  "hooks",
  "storyStyle",
  "visualStyle",
  "synopsis",
] as const;
const SETTING_FIELDS = ["genre", "region", "era", "people", "language", "visual"] as const;
const SOURCE_TYPES = ["idea", "paste", "file", "novel"] as const;

function normalizeOutline(stored: unknown): Outline {
  const o = isRecord(stored) ? stored : {};
  const logline = text(o.logline);
  const synopsis = text(o.synopsis);
  const rebuilt = [logline ? `主线：${logline}` : "", synopsis]
    .filter((x) => x !== "")
    .join("\n\n");
  return {
    text: text(o.text) || rebuilt,
    logline,
    synopsis,
    characters: records(o.characters)
      .filter((e) => typeof e.name === "string" && e.name !== "")
      .map((e) => ({
        name: e.name as string,
        role: text(e.role),
        look: text(e.look),
        anchor: text(e.anchor),
      })),
  };
}

function normalizeKeptReplies(stored: unknown): KeptReplies | null {
  if (!isRecord(stored)) return null;
  const out: KeptReplies = {};
  for (const feature of KEPT_REPLY_FEATURES) {
    const reply = text(stored[feature]);
    if (reply) out[feature] = reply;
  }
  return Object.keys(out).length > 0 ? out : null;
}

const studioMemos = { load: new WeakMap<object, Studio>(), live: new WeakMap<object, Studio>() };

/** A complete, repaired studio record; never throws, whatever the stored value. */
/**
 * The studio record repaired. A record read from storage settles the runs it says are in flight;
 * with `keepRuns` (the page's reads of the record it holds) they stay as they are.
 */
export function normalizeStudio(stored: unknown, options: { keepRuns?: boolean } = {}): Studio {
  const keepRuns = !!options.keepRuns;
  if (!isRecord(stored)) return defaultStudio();
  const studioMemo = keepRuns ? studioMemos.live : studioMemos.load;
  const hit = studioMemo.get(stored);
  if (hit) return hit;
  const s = stored;
  const episodes = normalizeEpisodes(s.episodes);
  const episodeIds = new Set(episodes.map((e) => e.id));
  const proposal =
    isRecord(s.proposal) && typeof s.proposal.title === "string" && s.proposal.title !== ""
      ? (Object.fromEntries(
          PROPOSAL_FIELDS.map((f) => [f, text((s.proposal as Dict)[f])]),
        ) as unknown as Proposal)
      : null;
  const settingRecord = isRecord(s.setting)
    ? (Object.fromEntries(
        SETTING_FIELDS.map((f) => [f, text((s.setting as Dict)[f])]),
      ) as unknown as StorySetting)
    : null;
  const setting =
    settingRecord && (settingRecord.genre || settingRecord.people) ? settingRecord : null;
  const pending = s.pendingSource;
  const pendingSource =
    isRecord(pending) &&
    typeof pending.text === "string" &&
    SOURCE_TYPES.includes(pending.type as never)
      ? { type: pending.type as PendingSource["type"], text: pending.text }
      : null;
  const out: Studio = {
    projectConfig: normalizeConfig(s.projectConfig),
    stepDone: falseMarks(),
    creativeStep:
      Number.isInteger(s.creativeStep) &&
      (s.creativeStep as number) >= 0 &&
      (s.creativeStep as number) <= 4
        ? (s.creativeStep as number)
        : 0,
    creativeDraft: text(s.creativeDraft),
    proposal,
    setting,
    outline: normalizeOutline(s.outline),
    episodes,
    assets: normalizeAssets(s.assets, keepRuns),
    shots: normalizeShots(s.shots, episodeIds, keepRuns),
    featureModelPrefs: textMap(s.featureModelPrefs, (v) => (typeof v === "string" ? v : null)),
    studioSettings: {
      customRules: text(isRecord(s.studioSettings) ? s.studioSettings.customRules : ""),
    },
    pendingSource,
    // Kept whole but for numbers JSON cannot hold: its pairs are objects, and a mirror lost
    // here would be laid out again.
    pipelineNodes: safeRecord(s.pipelineNodes) ?? {},
    pipelineOrigin: point(s.pipelineOrigin),
  };
  const kept = normalizeKeptReplies(s.keptReplies);
  if (kept) out.keptReplies = kept;
  const view = isRecord(s.lastView) ? s.lastView : null;
  if (view && STUDIO_TAB_IDS.includes(view.tab as StudioTabId))
    out.lastView = {
      tab: view.tab as StudioTabId,
      episodeId:
        typeof view.episodeId === "string" && episodes.some((e) => e.id === view.episodeId)
          ? view.episodeId
          : null,
    };
  const derived = stepDoneFromState(out);
  const marks = isRecord(s.stepDone) ? s.stepDone : {};
  for (const id of STUDIO_TAB_IDS) out.stepDone[id] = marks[id] === true || derived[id];
  studioMemo.set(stored, out);
  studioMemo.set(out, out);
  return out;
}

// ---- step marks ----

const nonBlank = (v: unknown) => typeof v === "string" && v !== "";

/** The marks that the record's content proves, whatever the stored marks say. */
export function stepDoneFromState(studio: unknown): Record<StudioTabId, boolean> {
  const s = isRecord(studio) ? studio : {};
  const outline = isRecord(s.outline) ? s.outline : {};
  const pending = isRecord(s.pendingSource) ? s.pendingSource : {};
  const proposal = isRecord(s.proposal) ? s.proposal : {};
  const episodes = records(s.episodes);
  const assets = isRecord(s.assets) ? s.assets : {};
  const named = records(assets.characters).filter((c) => nonBlank(c.name));
  const shots = Array.isArray(s.shots) ? s.shots : [];
  const hasPicture = (c: Dict) => {
    const slots = isRecord(c.slots) ? c.slots : {};
    return isRecord(slots.main) && nonBlank(slots.main.selectedMedia);
  };
  const extra = (c: Dict) => typeof c.role === "string" && c.role.includes("群演");
  return {
    creative: nonBlank(pending.text) || nonBlank(outline.text) || nonBlank(proposal.title),
    outline: nonBlank(outline.text),
    script: episodes.some((e) => nonBlank(e.script)),
    assets: named.length > 0 && named.every((c) => extra(c) || hasPicture(c)),
    storyboard: shots.length > 0,
    film: shots.length > 0,
  };
}

/** The tab of the step to do next, or null when every step is done. */
export function nextStudioStep(studio: unknown): StudioTabId | null {
  const derived = stepDoneFromState(studio);
  const stored = isRecord(studio) && isRecord(studio.stepDone) ? studio.stepDone : {};
  const marks = { ...derived };
  for (const id of STUDIO_TAB_IDS)
    if (typeof stored[id] === "boolean") marks[id] = stored[id] as boolean;
  marks.assets = derived.assets;
  return STUDIO_TAB_IDS.find((id) => !marks[id]) ?? null;
}
