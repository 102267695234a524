// The repair of the studio's assets: characters with their slots, looks and prompt history,
// and the scene, prop and voice lists.
import {
  idValue,
  isRecord,
  nonEmpty,
  nonEmptyTexts,
  oneOf,
  records,
  text,
  finite,
  newStudioId,
  point,
} from "./recordValues";
import { newCharacter } from "./studioMakers";
import {
  PROFILE_FIELDS,
  type AssetRecord,
  type AssetStatus,
  type AssetVariant,
  type Character,
  type CharacterSlot,
  type Dict,
  type Media,
  type PromptHistoryEntry,
  type PromptSource,
  type PropAsset,
  type SceneAsset,
  type SlotStatus,
  type StageAppearance,
  type StudioAssets,
  type VoiceAsset,
  type WardrobeItem,
  type ProfileField,
  type SceneAngle,
} from "./studioTypes";

const SLOT_STATES: readonly SlotStatus[] = ["draft", "generating", "done", "selected"];
const ASSET_STATES: readonly AssetStatus[] = ["draft", "generating", "done", "failed"];

function normalizeCharacterSlot(
  slot: unknown,
  keepRuns: boolean,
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

const settled = (status: AssetStatus, refMedia: unknown, keepRuns: boolean): AssetStatus =>
  status === "generating" && !keepRuns ? (refMedia ? "done" : "draft") : status;

function variants(list: unknown, keepRuns: boolean): AssetVariant[] {
  return records(list).map((v) => {
    const refMedia = idValue(v.refMedia);
    return {
      id: nonEmpty(v.id) ?? newStudioId(),
      label: text(v.label, "变装"),
      refMedia,
      status: settled(oneOf(v.status, ASSET_STATES, "draft"), refMedia, keepRuns),
    };
  });
}

const characterMemos = {
  load: new WeakMap<object, Character>(),
  live: new WeakMap<object, Character>(),
};

function normalizeCharacter(stored: unknown, keepRuns: boolean): Character {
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
    keepRuns,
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
    status: settled(stored_status, refMedia, keepRuns),
    error: nonEmpty(c.error),
    variants: variants(c.variants, keepRuns),
    voiceId,
    multiviewPresetId: text(c.multiviewPresetId),
    groupId: idValue(c.groupId),
    groupOrigin: point(c.groupOrigin),
    slots: {
      main,
      multiview: normalizeCharacterSlot(slots.multiview, keepRuns),
      costume: normalizeCharacterSlot(slots.costume, keepRuns),
      voice: voiceSlot,
    },
  };
  if (c.noVoice === true) out.noVoice = true;
  characterMemo.set(stored, out);
  characterMemo.set(out, out);
  return out;
}

// ---- scenes, props, voices ----

export function normalizeAssetList(
  list: unknown,
  kind: "scenes" | "props" | "voices" | string,
  keepRuns = false,
) {
  return records(list).map((a) => {
    const refMedia = idValue(a.refMedia);
    const out: Dict = {
      id: nonEmpty(a.id) ?? newStudioId(),
      name: text(a.name, "未命名"),
      description: text(a.description),
      refMedia,
      chainGroupId: idValue(a.chainGroupId),
      status: settled(oneOf(a.status, ASSET_STATES, "draft"), refMedia, keepRuns),
      error: nonEmpty(a.error),
      variants: variants(a.variants, keepRuns),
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
          status: settled(oneOf(g.status, ASSET_STATES, "draft"), ref, keepRuns),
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

export function normalizeAssets(assets: unknown, keepRuns = false): StudioAssets {
  if (isRecord(assets) && repairedAssets.has(assets)) return assets as unknown as StudioAssets;
  const a = isRecord(assets) ? assets : {};
  const out: StudioAssets = {
    characters: (Array.isArray(a.characters) ? a.characters : []).map((c) =>
      normalizeCharacter(c, keepRuns),
    ),
    scenes: normalizeAssetList(a.scenes, "scenes", keepRuns) as SceneAsset[],
    props: normalizeAssetList(a.props, "props", keepRuns) as PropAsset[],
    voices: normalizeAssetList(a.voices, "voices", keepRuns) as VoiceAsset[],
  };
  repairedAssets.add(out);
  return out;
}
