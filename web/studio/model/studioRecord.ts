// The project's studio record: its fields, makers and the repair that every read and every
// write of "project.json" runs. The repair never throws and is idempotent, and it never changes
// its input, so one input object always gives the same repaired record (memoised below): the
// autosave repairs a 1,800-shot record on every pass without redoing the shots that did not change.
import { nanoid } from "nanoid";

export const STUDIO_TAB_IDS = [
  "creative",
  "outline",
  "script",
  "assets",
  "storyboard",
  "film",
] as const;
export type StudioTabId = (typeof STUDIO_TAB_IDS)[number];

export const STEP_KEYS = [
  "assets_character",
  "assets_character_views",
  "assets_character_costume",
  "assets_scene",
  "assets_prop",
  "assets_voice",
  "frame",
  "video",
] as const;

export const DEFAULT_STYLE_PHRASE = "电影级质感，构图干净，光影层次分明";

type Media = string;
type Dict = Record<string, unknown>;

interface ProjectConfig {
  aspectRatio: string;
  resolutionTier: string;
  visualStyleId: string | null;
  cinematographyProfileId: string | null;
  narrationVoiceId: string | null;
  creative_type: "drama" | "narr" | "ad";
  gen_mode: "frame" | "ref";
  durationMode: "short" | "mid" | "long" | "custom";
  imageModelId: string | null;
  videoModelId: string | null;
  audioModelId: string | null;
  episodeCount: number;
  episodeDuration: number;
  stepDefaults: Record<string, { model: string; params: Dict }>;
}

interface Proposal {
  title: string;
  genre: string;
  selling: string;
  characters: string;
  conflict: string;
  hooks: string;
  storyStyle: string;
  visualStyle: string;
  synopsis: string;
}

export interface StorySetting {
  genre: string;
  region: string;
  era: string;
  people: string;
  language: string;
  visual: string;
}

export interface OutlineCastEntry {
  name: string;
  role: string;
  look: string;
  anchor: string;
}

interface Outline {
  text: string;
  logline: string;
  synopsis: string;
  characters: OutlineCastEntry[];
}

export interface Episode {
  id: string;
  index: number;
  title: string;
  synopsis: string;
  script: string;
  status: "draft" | "done";
}

type SlotStatus = "draft" | "generating" | "done" | "selected";
export interface CharacterSlot {
  status: SlotStatus;
  media: Media[];
  selectedMedia: Media | null;
  nodeId: string | null;
  error: string | null;
}

export interface StageAppearance {
  id: string;
  stageName: string;
  episodeFrom?: number;
  episodeTo?: number;
  description: string;
}

export interface WardrobeItem {
  id: string;
  name: string;
  description: string;
}

type PromptSource = "ai" | "manual" | "generate";
export interface PromptHistoryEntry {
  id: string;
  text: string;
  source: PromptSource;
  at: number;
}

export type AssetStatus = "draft" | "generating" | "done" | "failed";
export interface AssetVariant {
  id: string;
  label: string;
  refMedia: Media | null;
  status: AssetStatus;
}

export const PROFILE_FIELDS = [
  "age",
  "role",
  "gender",
  "identity",
  "bodyType",
  "personality",
  "appearance",
  "catchphrase",
  "signatureProp",
  "goal",
  "imagePrompt",
  "boneStructure",
  "facialFeatures",
  "identifyingMarks",
  "colorHex",
  "skinTexture",
  "hairstyle",
] as const;
type ProfileField = (typeof PROFILE_FIELDS)[number];

export type Character = { id: string; name: string; description: string } & Record<
  ProfileField,
  string
> & {
    stageAppearances: StageAppearance[];
    wardrobe: WardrobeItem[];
    promptHistory: PromptHistoryEntry[];
    refMedia: Media | null;
    chainGroupId: string | null;
    status: AssetStatus;
    error: string | null;
    variants: AssetVariant[];
    voiceId: string | null;
    noVoice?: true;
    multiviewPresetId: string;
    groupId: string | null;
    groupOrigin: { x: number; y: number } | null;
    slots: Record<CharSlotKey, CharacterSlot>;
  };

export interface SceneAngle {
  id: string;
  name: string;
  description: string;
  refMedia: Media | null;
  chainGroupId: string | null;
  status: AssetStatus;
  error: string | null;
}

export interface AssetRecord {
  id: string;
  name: string;
  description: string;
  refMedia: Media | null;
  chainGroupId: string | null;
  status: AssetStatus;
  error: string | null;
  variants: AssetVariant[];
}
export interface SceneAsset extends AssetRecord {
  angles: SceneAngle[];
}
export type PropAsset = AssetRecord;
export interface VoiceAsset extends AssetRecord {
  angles?: SceneAngle[];
  sampleText?: string;
  refAudio?: Media | null;
  characterId?: string;
}

export interface StudioAssets {
  characters: Character[];
  scenes: SceneAsset[];
  props: PropAsset[];
  voices: VoiceAsset[];
}

export interface Utterance {
  kind: "line";
  speakerId: string | null;
  speaker: string;
  text: string;
}

interface ShotVersion {
  p: string;
  t: number;
}

interface MotionBackup {
  motion: string;
  endFrame: string;
  needsEndFrame: boolean;
  needsEndFrameSource: string;
}

type ShotStatus = "draft" | "framed" | "queued" | "generating" | "done" | "failed";
export interface Shot {
  id: string;
  episodeId: string;
  index: number;
  sceneId: string | null;
  sceneName: string;
  sceneAngleId: string | null;
  sceneText: string;
  composition: string;
  cast: string[];
  charIds: string[];
  /** The user set the cast (maybe to nothing): it is never inferred again. */
  castEdited?: boolean;
  costume: Record<string, string>;
  partial: boolean;
  partialStages: string[];
  props: string[];
  propIds: string[];
  shotType: string;
  description: string;
  utterances: Utterance[];
  duration: number;
  durationReason: string;
  beat: string;
  transition: string;
  segmentBreak: boolean;
  fields: Record<string, string>;
  carryIn: string;
  state: Dict | null;
  videoPrompt: string;
  framePrompt: string;
  needsEndFrame: boolean;
  needsEndFrameSource: string;
  motion: string;
  endFrame: string;
  motionSourceHash: string;
  motionDebug: boolean;
  motionBackup: MotionBackup | null;
  promptDialectId: string;
  refs: Media[];
  frameImage: string;
  endFrameImage: string;
  mode: string;
  chainGroupId: string | null;
  chainNodeIds: {
    frame: string | null;
    video: string | null;
    audio: string | null;
    tail?: string | null;
  } | null;
  audioPath: string | null;
  versions: ShotVersion[];
  status: ShotStatus;
  /** Why the last run of the shot's chain failed; empty otherwise. */
  error: string;
}

interface PendingSource {
  type: "idea" | "paste" | "file" | "novel";
  text: string;
}

export interface Studio {
  projectConfig: ProjectConfig;
  stepDone: Record<string, boolean>;
  creativeStep: number;
  creativeDraft: string;
  proposal: Proposal | null;
  setting: StorySetting | null;
  outline: Outline;
  episodes: Episode[];
  assets: StudioAssets;
  shots: Shot[];
  featureModelPrefs: Record<string, string>;
  studioSettings: { customRules: string };
  pendingSource: PendingSource | null;
  /** The canvas mirror of the text steps: a pair per key, or per episode id under a key. */
  pipelineNodes: Record<string, unknown>;
  pipelineOrigin: { x: number; y: number } | null;
  /** Where the user left the studio of this project: reopened there after a restart. */
  lastView?: { tab: StudioTabId; episodeId: string | null };
}

// ---- repair rules ----

export const isRecord = (v: unknown): v is Dict =>
  !!v && typeof v === "object" && !Array.isArray(v);
const text = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : fallback);
const flag = (v: unknown): boolean => v === true;
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const nonEmpty = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

/** A non-empty text stays, a finite number becomes its decimal text, anything else null. */
function idValue(v: unknown): string | null {
  if (typeof v === "string") return v === "" ? null : v;
  if (finite(v)) return String(v);
  return null;
}

const texts = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
const nonEmptyTexts = (v: unknown): string[] => texts(v).filter((x) => x !== "");
const records = (v: unknown): Dict[] => (Array.isArray(v) ? v.filter(isRecord) : []);
const point = (v: unknown) =>
  isRecord(v) && finite(v.x) && finite(v.y) ? { x: v.x, y: v.y } : null;
const oneOf = <T extends string>(v: unknown, allowed: readonly T[], fallback: T): T =>
  allowed.includes(v as T) ? (v as T) : fallback;

// A stored "__proto__" key must stay a plain key: assignment would change the map's prototype.
function setOwn<T>(out: Record<string, T>, key: string, value: T) {
  Object.defineProperty(out, key, { value, enumerable: true, writable: true, configurable: true });
}

function textMap(v: unknown, keep: (value: unknown) => string | null): Record<string, string> {
  const out: Record<string, string> = {};
  if (!isRecord(v)) return out;
  for (const [k, value] of Object.entries(v)) {
    const kept = keep(value);
    if (kept !== null) setOwn(out, k, kept);
  }
  return out;
}

const JSON_DEPTH = 64;

/**
 * A free-form stored value (parameters, a shot's state, the canvas mirror) as JSON can hold it:
 * numbers that are not finite (a stored "1e999" reads as Infinity) are dropped, which a write
 * would otherwise turn into null, and so is anything nested deeper than a record has use for.
 * A value with nothing to drop is given back as it is.
 */
function jsonSafe(v: unknown, depth = 0): unknown {
  if (typeof v === "number") return Number.isFinite(v) ? v : undefined;
  if (v === null || typeof v !== "object") return v;
  if (depth >= JSON_DEPTH) return undefined;
  if (Array.isArray(v)) {
    let changed = false;
    const out: unknown[] = [];
    for (const x of v) {
      const kept = jsonSafe(x, depth + 1);
      if (kept !== x) changed = true;
      if (kept !== undefined) out.push(kept);
    }
    return changed ? out : v;
  }
  let changed = false;
  const out: Dict = {};
  for (const [k, x] of Object.entries(v)) {
    const kept = jsonSafe(x, depth + 1);
    if (kept !== x) changed = true;
    if (kept !== undefined) setOwn<unknown>(out, k, kept);
  }
  return changed ? out : v;
}
const safeRecord = (v: unknown): Dict | null => {
  if (!isRecord(v)) return null;
  const kept = jsonSafe(v);
  return isRecord(kept) ? kept : {};
};

const newStudioId = () => nanoid(21);

// ---- makers ----

function defaultConfig(): ProjectConfig {
  return {
    aspectRatio: "9:16",
    resolutionTier: "1080p",
    visualStyleId: null,
    cinematographyProfileId: null,
    narrationVoiceId: null,
    creative_type: "drama",
    gen_mode: "frame",
    durationMode: "mid",
    imageModelId: null,
    videoModelId: null,
    audioModelId: null,
    episodeCount: 1,
    episodeDuration: 90,
    stepDefaults: {},
  };
}

const falseMarks = () =>
  Object.fromEntries(STUDIO_TAB_IDS.map((id) => [id, false])) as Record<StudioTabId, boolean>;

/** A new studio record with its defaults. */
export function defaultStudio(): Studio {
  return {
    projectConfig: defaultConfig(),
    stepDone: falseMarks(),
    creativeStep: 0,
    creativeDraft: "",
    proposal: null,
    setting: null,
    outline: { text: "", logline: "", synopsis: "", characters: [] },
    episodes: [],
    assets: { characters: [], scenes: [], props: [], voices: [] },
    shots: [],
    featureModelPrefs: {},
    studioSettings: { customRules: "" },
    pendingSource: null,
    pipelineNodes: {},
    pipelineOrigin: null,
  };
}

export const newCharacterSlot = (): CharacterSlot => ({
  status: "draft",
  media: [],
  selectedMedia: null,
  nodeId: null,
  error: null,
});

export function newCharacter(name?: string, description?: string): Character {
  const profile = Object.fromEntries(PROFILE_FIELDS.map((f) => [f, ""])) as Record<
    ProfileField,
    string
  >;
  return {
    id: newStudioId(),
    name: name || "未命名角色",
    description: description || "",
    ...profile,
    stageAppearances: [],
    wardrobe: [],
    promptHistory: [],
    refMedia: null,
    chainGroupId: null,
    status: "draft",
    error: null,
    variants: [],
    voiceId: null,
    multiviewPresetId: "",
    groupId: null,
    groupOrigin: null,
    slots: {
      main: newCharacterSlot(),
      multiview: newCharacterSlot(),
      costume: newCharacterSlot(),
      voice: newCharacterSlot(),
    },
  };
}

export function newEpisode(index: number, title?: string, synopsis?: string): Episode {
  return {
    id: newStudioId(),
    index,
    title: title || `第 ${index} 集`,
    synopsis: synopsis || "",
    script: "",
    status: "draft",
  };
}

export function newVoice(
  name?: string,
  description?: string,
  sampleText?: string,
  refAudio?: string | null,
  characterId?: string,
): VoiceAsset {
  const voice: VoiceAsset = {
    id: newStudioId(),
    name: name || "未命名",
    description: description || "",
    refMedia: null,
    chainGroupId: null,
    status: "draft",
    error: null,
    variants: [],
    angles: [],
  };
  if (sampleText || refAudio) {
    voice.sampleText = sampleText || "";
    voice.refAudio = refAudio || null;
  }
  if (characterId) voice.characterId = characterId;
  return voice;
}

const SHOT_TEXT_FIELDS = [
  "sceneName",
  "sceneText",
  "composition",
  "shotType",
  "description",
  "durationReason",
  "beat",
  "transition",
  "carryIn",
  "videoPrompt",
  "framePrompt",
  "needsEndFrameSource",
  "motion",
  "endFrame",
  "motionSourceHash",
  "promptDialectId",
] as const;

export function newShot(fields: Dict): Shot {
  const f = isRecord(fields) ? fields : {};
  const shot = {
    id: newStudioId(),
    episodeId: text(f.episodeId),
    index: finite(f.index) ? f.index : 1,
    ...shotContent(f),
    refs: [],
    frameImage: "",
    endFrameImage: "",
    mode: "",
    chainGroupId: null,
    chainNodeIds: null,
    audioPath: null,
    versions: [],
    status: "draft",
    error: "",
  } as Partial<Shot> & Dict;
  for (const key of SHOT_TEXT_FIELDS) shot[key] = text(f[key]);
  return orderShot(shot as Shot);
}

// ---- episodes ----

function normalizeEpisodes(list: unknown): Episode[] {
  if (!Array.isArray(list)) return [];
  const out: Episode[] = [];
  list.forEach((e, i) => {
    if (!isRecord(e) || typeof e.id !== "string") return;
    out.push({
      id: e.id,
      index: finite(e.index) ? e.index : i + 1,
      title: text(e.title, `第 ${i + 1} 集`),
      synopsis: text(e.synopsis),
      script: text(e.script),
      status: e.status === "done" ? "done" : "draft",
    });
  });
  return out;
}

export const isEpisodeFinal = (e: Episode | null | undefined): boolean =>
  !!e && e.status === "done" && typeof e.script === "string" && e.script.trim() !== "";

// ---- characters ----

const SLOT_STATES: readonly SlotStatus[] = ["draft", "generating", "done", "selected"];
const ASSET_STATES: readonly AssetStatus[] = ["draft", "generating", "done", "failed"];

function normalizeCharacterSlot(
  slot: unknown,
  fallbackMedia?: Media | null,
  fallbackStatus: SlotStatus = "draft",
): CharacterSlot {
  const s = isRecord(slot) ? slot : {};
  let media = nonEmptyTexts(s.media);
  if (media.length === 0 && fallbackMedia) media = [fallbackMedia];
  const selectedMedia = nonEmpty(s.selectedMedia) ?? media[0] ?? null;
  // The chosen picture belongs to the slot's list; left out, the next read would put the
  // character's main picture there instead and read the slot differently each time.
  if (selectedMedia && !media.includes(selectedMedia)) media = [...media, selectedMedia];
  let status = oneOf(s.status, SLOT_STATES, fallbackStatus);
  if (status === "generating" && keepRuns)
    return { status, media, selectedMedia, nodeId: idValue(s.nodeId), error: nonEmpty(s.error) };
  if (status === "generating") status = media.length > 0 ? "done" : "draft";
  if (media.length === 0) status = "draft";
  return { status, media, selectedMedia, nodeId: idValue(s.nodeId), error: nonEmpty(s.error) };
}

/** The numbers of an episode range such as "3至8", "8-3" or "5"; none without a number. */
export function parseEpisodeRange(value: unknown): { from: number; to: number } | null {
  if (typeof value !== "string") return null;
  // A number too long for JSON to hold reads as no number.
  const pair = value.match(/(\d+)\s*[-–—~～至到]\s*(\d+)/);
  if (pair) {
    const from = Number(pair[1]);
    const to = Number(pair[2]);
    return Number.isFinite(from) && Number.isFinite(to) ? { from, to } : null;
  }
  const one = value.match(/\d+/);
  const n = one ? Number(one[0]) : NaN;
  return Number.isFinite(n) ? { from: n, to: n } : null;
}

const episodeNo = (v: unknown) => (finite(v) && v > 0 ? Math.round(v) : undefined);

export function normalizeStageAppearances(list: unknown, prefix = "stage"): StageAppearance[] {
  const out: StageAppearance[] = [];
  (Array.isArray(list) ? list : []).forEach((e, i) => {
    if (!isRecord(e)) return;
    let from = episodeNo(e.episodeFrom);
    let to = episodeNo(e.episodeTo);
    if (from === undefined || to === undefined) {
      const range = parseEpisodeRange(e.episodeRange);
      if (range) {
        from ??= range.from;
        to ??= range.to;
      }
    }
    from ??= 1;
    to ??= 9999;
    if (to < from) [from, to] = [to, from];
    out.push({
      id: nonEmpty(e.id) ?? `${prefix}-${i}`,
      stageName: text(e.stageName),
      episodeFrom: from,
      episodeTo: to,
      description: text(e.description),
    });
  });
  return out;
}

export function normalizeWardrobe(list: unknown, prefix = "wardrobe"): WardrobeItem[] {
  const out: WardrobeItem[] = [];
  (Array.isArray(list) ? list : []).forEach((e, i) => {
    if (!isRecord(e)) return;
    out.push({
      id: nonEmpty(e.id) ?? `${prefix}-${i}`,
      name: text(e.name),
      description: text(e.description),
    });
  });
  return out;
}

const PROMPT_SOURCES: readonly PromptSource[] = ["ai", "manual", "generate"];
const HISTORY_CAP = 50;

function normalizePromptHistory(list: unknown): PromptHistoryEntry[] {
  const out: PromptHistoryEntry[] = [];
  (Array.isArray(list) ? list : []).forEach((e, i) => {
    if (!isRecord(e) || typeof e.text !== "string" || e.text.trim() === "") return;
    out.push({
      id: nonEmpty(e.id) ?? `ph-r${i}`,
      text: e.text.trim(),
      source: oneOf(e.source, PROMPT_SOURCES, "manual"),
      at: finite(e.at) ? e.at : 0,
    });
  });
  return out.slice(-HISTORY_CAP);
}

let historyCounter = 0;

export function appendPromptHistory(
  history: PromptHistoryEntry[],
  value: string,
  source: string,
): PromptHistoryEntry[] {
  const list = Array.isArray(history) ? history : [];
  const trimmed = typeof value === "string" ? value.trim() : "";
  if (!trimmed) return list;
  const kind = oneOf(source, PROMPT_SOURCES, "manual");
  const last = list[list.length - 1];
  if (last && last.text === trimmed && last.source === kind) return list;
  const now = Date.now();
  const entry = {
    id: `ph-${now.toString(36)}-${(historyCounter++).toString(36)}`,
    text: trimmed,
    source: kind,
    at: now,
  };
  return [...list, entry].slice(-HISTORY_CAP);
}

// A generation that was in flight when the page went away has nothing left to end it. The
// page's own reads of a record it holds in memory keep its runs (`keepRuns`), whose ends are
// still to come; each mode has its own memo, so one never answers with the other's repair.
let keepRuns = false;
const settled = (status: AssetStatus, refMedia: unknown): AssetStatus =>
  status === "generating" && !keepRuns ? (refMedia ? "done" : "draft") : status;

function variants(list: unknown): AssetVariant[] {
  return records(list).map((v) => {
    const refMedia = idValue(v.refMedia);
    return {
      id: nonEmpty(v.id) ?? newStudioId(),
      label: text(v.label, "变装"),
      refMedia,
      status: settled(oneOf(v.status, ASSET_STATES, "draft"), refMedia),
    };
  });
}

export type CharSlotKey = "main" | "multiview" | "costume" | "voice";

const characterMemos = {
  load: new WeakMap<object, Character>(),
  live: new WeakMap<object, Character>(),
};

function normalizeCharacter(stored: unknown): Character {
  if (!isRecord(stored)) return newCharacter("");
  const characterMemo = keepRuns ? characterMemos.live : characterMemos.load;
  const hit = characterMemo.get(stored);
  if (hit) return hit;
  const c = stored;
  const stored_status = oneOf(c.status, ASSET_STATES, "draft");
  const slots = isRecord(c.slots) ? c.slots : {};
  const storedRef = idValue(c.refMedia);
  const main = normalizeCharacterSlot(
    slots.main,
    storedRef,
    stored_status === "done" || stored_status === "generating" ? "done" : "draft",
  );
  const voiceId = idValue(c.voiceId);
  const storedVoice = isRecord(slots.voice)
    ? oneOf(slots.voice.status, SLOT_STATES, "draft")
    : "draft";
  const voiceSlot: CharacterSlot = {
    status: voiceId
      ? "selected"
      : storedVoice === "generating" && !keepRuns
        ? "draft"
        : storedVoice,
    media: [],
    selectedMedia: null,
    nodeId: null,
    error: null,
  };
  const refMedia = main.selectedMedia ?? storedRef;
  const profile = Object.fromEntries(PROFILE_FIELDS.map((f) => [f, text(c[f])])) as Record<
    ProfileField,
    string
  >;
  const out: Character = {
    id: nonEmpty(c.id) ?? newStudioId(),
    name: text(c.name, "未命名角色"),
    description: text(c.description),
    ...profile,
    stageAppearances: normalizeStageAppearances(c.stageAppearances, "stage"),
    wardrobe: normalizeWardrobe(c.wardrobe, "wardrobe"),
    promptHistory: normalizePromptHistory(c.promptHistory),
    refMedia,
    chainGroupId: idValue(c.chainGroupId),
    status: settled(stored_status, refMedia),
    error: nonEmpty(c.error),
    variants: variants(c.variants),
    voiceId,
    multiviewPresetId: text(c.multiviewPresetId),
    groupId: idValue(c.groupId),
    groupOrigin: point(c.groupOrigin),
    slots: {
      main,
      multiview: normalizeCharacterSlot(slots.multiview),
      costume: normalizeCharacterSlot(slots.costume),
      voice: voiceSlot,
    },
  };
  if (c.noVoice === true) out.noVoice = true;
  characterMemo.set(stored, out);
  characterMemo.set(out, out);
  return out;
}

// ---- scenes, props, voices ----

export function normalizeAssetList(list: unknown, kind: "scenes" | "props" | "voices" | string) {
  return records(list).map((a) => {
    const refMedia = idValue(a.refMedia);
    const out: Dict = {
      id: nonEmpty(a.id) ?? newStudioId(),
      name: text(a.name, "未命名"),
      description: text(a.description),
      refMedia,
      chainGroupId: idValue(a.chainGroupId),
      status: settled(oneOf(a.status, ASSET_STATES, "draft"), refMedia),
      error: nonEmpty(a.error),
      variants: variants(a.variants),
    };
    if (kind === "voices") {
      out.sampleText = text(a.sampleText);
      out.refAudio = idValue(a.refAudio);
      if ("characterId" in a) out.characterId = text(a.characterId);
    }
    if (kind === "scenes") {
      out.angles = records(a.angles).map((g): SceneAngle => {
        const ref = idValue(g.refMedia);
        return {
          id: nonEmpty(g.id) ?? newStudioId(),
          name: text(g.name, "未命名视角"),
          description: text(g.description),
          refMedia: ref,
          chainGroupId: idValue(g.chainGroupId),
          status: settled(oneOf(g.status, ASSET_STATES, "draft"), ref),
          error: nonEmpty(g.error),
        };
      });
    }
    return out as unknown as AssetRecord;
  });
}

// Repaired asset lists read back as themselves, so that a record rebuilt around unchanged assets
// keeps them, and what shows them need not draw again.
const repairedAssets = new WeakSet<object>();

export function normalizeAssets(assets: unknown): StudioAssets {
  if (isRecord(assets) && repairedAssets.has(assets)) return assets as unknown as StudioAssets;
  const a = isRecord(assets) ? assets : {};
  const out: StudioAssets = {
    characters: (Array.isArray(a.characters) ? a.characters : []).map(normalizeCharacter),
    scenes: normalizeAssetList(a.scenes, "scenes") as SceneAsset[],
    props: normalizeAssetList(a.props, "props") as PropAsset[],
    voices: normalizeAssetList(a.voices, "voices") as VoiceAsset[],
  };
  repairedAssets.add(out);
  return out;
}

// ---- shots ----

const SHOT_STATES: readonly ShotStatus[] = [
  "draft",
  "framed",
  "queued",
  "generating",
  "done",
  "failed",
];

function costumeMap(v: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!isRecord(v)) return out;
  for (const [k, value] of Object.entries(v)) {
    const key = k.trim();
    const worn = typeof value === "string" ? value.trim() : "";
    if (key && worn) setOwn(out, key, worn);
  }
  return out;
}

const fieldMap = (v: unknown) =>
  textMap(v, (x) =>
    typeof x === "string" ? x : finite(x) || typeof x === "boolean" ? String(x) : null,
  );

function utterances(v: unknown): Utterance[] {
  return records(v).map((u) => ({
    kind: "line",
    speakerId: idValue(u.speakerId),
    speaker: text(u.speaker),
    text: text(u.text),
  }));
}

const motionBackup = (v: unknown): MotionBackup | null =>
  isRecord(v)
    ? {
        motion: text(v.motion),
        endFrame: text(v.endFrame),
        needsEndFrame: flag(v.needsEndFrame),
        needsEndFrameSource: text(v.needsEndFrameSource),
      }
    : null;

// What a shot says about its scene, cast, lines and timing reads the same for a new shot's
// fields as for a stored shot.
const shotContent = (f: Dict) => ({
  sceneId: idValue(f.sceneId),
  sceneAngleId: idValue(f.sceneAngleId),
  cast: nonEmptyTexts(f.cast),
  charIds: nonEmptyTexts(f.charIds),
  ...(f.castEdited === true ? { castEdited: true } : {}),
  costume: costumeMap(f.costume),
  partial: flag(f.partial),
  partialStages: nonEmptyTexts(f.partialStages),
  props: nonEmptyTexts(f.props),
  propIds: nonEmptyTexts(f.propIds),
  utterances: utterances(f.utterances),
  duration: finite(f.duration) ? f.duration : 0,
  segmentBreak: flag(f.segmentBreak),
  fields: fieldMap(f.fields),
  state: safeRecord(f.state),
  needsEndFrame: flag(f.needsEndFrame),
  motionDebug: flag(f.motionDebug),
  motionBackup: motionBackup(f.motionBackup),
});

const SHOT_ORDER: (keyof Shot)[] = [
  "id",
  "episodeId",
  "index",
  "sceneId",
  "sceneName",
  "sceneAngleId",
  "sceneText",
  "composition",
  "cast",
  "charIds",
  "castEdited",
  "costume",
  "partial",
  "partialStages",
  "props",
  "propIds",
  "shotType",
  "description",
  "utterances",
  "duration",
  "durationReason",
  "beat",
  "transition",
  "segmentBreak",
  "fields",
  "carryIn",
  "state",
  "videoPrompt",
  "framePrompt",
  "needsEndFrame",
  "needsEndFrameSource",
  "motion",
  "endFrame",
  "motionSourceHash",
  "motionDebug",
  "motionBackup",
  "promptDialectId",
  "refs",
  "frameImage",
  "endFrameImage",
  "mode",
  "chainGroupId",
  "chainNodeIds",
  "audioPath",
  "versions",
  "status",
  "error",
];

function orderShot(shot: Shot): Shot {
  const out = {} as Dict;
  for (const key of SHOT_ORDER) if (key !== "castEdited" || shot.castEdited) out[key] = shot[key];
  return out as unknown as Shot;
}

// Only a shot with a run in flight reads differently in the two modes, so only such shots are
// remembered per mode; every other shot reads back as itself in both.
const shotMemos = {
  any: new WeakMap<object, Shot>(),
  load: new WeakMap<object, Shot>(),
  live: new WeakMap<object, Shot>(),
};
const shotMemoFor = (status: unknown) =>
  status === "queued" || status === "generating"
    ? keepRuns
      ? shotMemos.live
      : shotMemos.load
    : shotMemos.any;

function normalizeShot(s: Dict, index: number): Shot {
  const hit = shotMemoFor(s.status).get(s);
  if (hit && hit.index === (finite(s.index) ? s.index : index + 1)) return hit;
  const framePrompt = text(s.framePrompt);
  const refs = texts(s.refs);
  const frameImage = text(s.frameImage) || refs[0] || "";
  const versions = records(s.versions).map((v) => ({
    p: idValue(v.p) ?? "",
    t: finite(v.t) ? v.t : 0,
  }));
  let status = oneOf(s.status, SHOT_STATES, "draft");
  // A shot's chain run ends through the run queue, which writes its outcome; only a record
  // read from storage has lost that end.
  if ((status === "queued" || status === "generating") && !keepRuns)
    status = versions.length > 0 ? "done" : frameImage ? "framed" : "draft";
  const nodes = isRecord(s.chainNodeIds)
    ? {
        frame: idValue(s.chainNodeIds.frame),
        video: idValue(s.chainNodeIds.video),
        audio: idValue(s.chainNodeIds.audio),
        tail: idValue(s.chainNodeIds.tail),
      }
    : null;
  const shot = {
    id: s.id as string,
    episodeId: s.episodeId as string,
    index: finite(s.index) ? s.index : index + 1,
    ...shotContent(s),
    refs,
    frameImage,
    endFrameImage: text(s.endFrameImage),
    mode: text(s.mode),
    chainGroupId: idValue(s.chainGroupId),
    chainNodeIds: nodes,
    audioPath: idValue(s.audioPath),
    versions,
    status,
    error: text(s.error),
  } as Partial<Shot> & Dict;
  for (const key of SHOT_TEXT_FIELDS) shot[key] = text(s[key]);
  const trimmed = framePrompt.trim();
  shot.framePrompt = trimmed.length < 60 && trimmed.startsWith("参照：") ? "" : framePrompt;
  const out = orderShot(shot as Shot);
  shotMemoFor(s.status).set(s, out);
  shotMemoFor(out.status).set(out, out);
  return out;
}

function normalizeShots(list: unknown, episodeIds: Set<string> | string[]): Shot[] {
  const known = episodeIds instanceof Set ? episodeIds : new Set(episodeIds);
  const out: Shot[] = [];
  (Array.isArray(list) ? list : []).forEach((s, i) => {
    if (!isRecord(s) || typeof s.id !== "string" || !known.has(s.episodeId as string)) return;
    out.push(normalizeShot(s, i));
  });
  return out;
}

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

const studioMemos = { load: new WeakMap<object, Studio>(), live: new WeakMap<object, Studio>() };

/** A complete, repaired studio record; never throws, whatever the stored value. */
/**
 * The studio record repaired. A record read from storage settles the runs it says are in flight;
 * with `keepRuns` (the page's reads of the record it holds) they stay as they are.
 */
export function normalizeStudio(stored: unknown, options: { keepRuns?: boolean } = {}): Studio {
  const before = keepRuns;
  keepRuns = !!options.keepRuns;
  try {
    return normalizeStudioOnce(stored);
  } finally {
    keepRuns = before;
  }
}

function normalizeStudioOnce(stored: unknown): Studio {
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
    assets: normalizeAssets(s.assets),
    shots: normalizeShots(s.shots, episodeIds),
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
