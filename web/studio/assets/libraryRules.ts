// The asset library's and the film page's rules on plain records: the groups, the automatic
// voices, deleting and copying assets, the split bounds, the browser mode's recording caps, and
// the film page's statistics and copied shot list.
import { isUnstoredRef } from "../../ai/run/resultKeeper";
import type { Canvas, Project } from "../../canvas/model/records";
import { isEpisodeFinal } from "../model/studioRecord";
import { newCharacter, newVoice } from "../model/studioMakers";
import type {
  Character,
  Episode,
  SceneAngle,
  SceneAsset,
  Shot,
  Studio,
  StudioAssets,
  VoiceAsset,
} from "../model/studioTypes";
import { CHAR_SLOTS, IMAGE_SLOTS, shotNumber } from "../model/studioText";
import { FILM_TEXTS as F, LIBRARY_TEXTS as T } from "./libraryTexts";

export type AssetGroupKey = "characters" | "scenes" | "props" | "voices";
export type OtherGroupKey = Exclude<AssetGroupKey, "characters">;

export const ASSET_GROUPS: { key: AssetGroupKey; label: string; hint: string; step: string }[] = [
  { key: "characters", label: "人物", hint: "三视图 · 角色一致性参考", step: "assets_character" },
  { key: "scenes", label: "场景", hint: "场景概念图 · 空间参考", step: "assets_scene" },
  { key: "props", label: "道具", hint: "道具设定图", step: "assets_prop" },
  { key: "voices", label: "音色", hint: "音色设计 / 参考克隆 · 试听", step: "assets_voice" },
];

export const ASSET_DEFAULT_STEPS: Record<AssetGroupKey, { key: string; label: string }[]> = {
  characters: [
    { key: "assets_character", label: "形象图" },
    { key: "assets_character_views", label: "三视图" },
  ],
  scenes: [{ key: "assets_scene", label: "场景图" }],
  props: [{ key: "assets_prop", label: "道具图" }],
  voices: [{ key: "assets_voice", label: "音色" }],
};

/** The record label of each group's assets, as the prompts and the buttons name them. */
export const KIND_LABELS: Record<AssetGroupKey, string> = {
  characters: "角色",
  scenes: "场景",
  props: "道具",
  voices: "音色",
};

const trim = (v: unknown) => (typeof v === "string" ? v.trim() : "");

// ---- automatic voices ----

/**
 * One voice for every named character that has none linked to it (by `characterId` or by the
 * same name) and is not marked `noVoice`; a character without a voice gets the new one bound.
 * Null when nothing is missing.
 */
export function autoVoices(
  assets: StudioAssets,
): Pick<StudioAssets, "characters" | "voices"> | null {
  const voices = [...assets.voices];
  const bind = new Map<string, string>();
  for (const c of assets.characters) {
    const name = trim(c.name);
    if (!name || c.noVoice) continue;
    const linked = voices.some((v) => v.characterId === c.id || v.name === c.name);
    if (linked) continue;
    const voice = newVoice(c.name, "", trim(c.catchphrase), null, c.id);
    voices.push(voice);
    if (!c.voiceId) bind.set(c.id, voice.id);
  }
  if (voices.length === assets.voices.length) return null;
  const characters = assets.characters.map((c) =>
    bind.has(c.id) ? { ...c, voiceId: bind.get(c.id)! } : c,
  );
  return { characters, voices };
}

// ---- deleting ----

function withoutCharacter(assets: StudioAssets, id: string): Partial<StudioAssets> {
  return { characters: assets.characters.filter((c) => c.id !== id) };
}

/**
 * A deleted voice unbinds every character that names it; one that belonged to a character (or
 * carried its name) also stops that character's automatic voice.
 */
export function withoutAsset(
  assets: StudioAssets,
  group: OtherGroupKey,
  id: string,
): Partial<StudioAssets> {
  if (group !== "voices")
    return { [group]: (assets[group] as { id: string }[]).filter((a) => a.id !== id) };
  const gone = assets.voices.find((v) => v.id === id);
  const owner = gone?.characterId;
  const changed = assets.characters.some((c) => c.id === owner || (gone && c.voiceId === id));
  return {
    voices: assets.voices.filter((v) => v.id !== id),
    characters: changed
      ? assets.characters.map((c) => {
          if (c.id === owner || (gone && c.voiceId === id && gone.name === c.name))
            return { ...c, voiceId: null, noVoice: true as const };
          return gone && c.voiceId === id ? { ...c, voiceId: null } : c;
        })
      : assets.characters,
  };
}

export type DeletedAsset =
  { group: AssetGroupKey; id: string } | { group: "angles"; sceneId: string; id: string };

/**
 * The studio after a deletion, with nothing left pointing at what was deleted: the shots lose
 * the character (cast, ids, costume, line speakers' ids), the scene or angle, or the prop, and a
 * deleted voice is no longer the narration voice.
 */
export function deleteFromStudio(studio: Studio, gone: DeletedAsset): Partial<Studio> {
  const assets = studio.assets;
  const shotsWith = (fn: (shot: Shot) => Shot | null) => {
    let changed = false;
    const shots = studio.shots.map((shot) => {
      const next = fn(shot);
      if (!next) return shot;
      changed = true;
      return next;
    });
    return changed ? shots : studio.shots;
  };
  if (gone.group === "angles")
    return {
      assets: { ...assets, ...withoutAngle(assets, gone.sceneId, gone.id) },
      shots: shotsWith((s) => (s.sceneAngleId === gone.id ? { ...s, sceneAngleId: null } : null)),
    };
  if (gone.group === "characters") {
    const c = assets.characters.find((x) => x.id === gone.id);
    const name = trim(c?.name);
    return {
      assets: { ...assets, ...withoutCharacter(assets, gone.id) },
      shots: shotsWith((s) => {
        const hit =
          s.charIds.includes(gone.id) ||
          (!!name && (s.cast.includes(name) || name in (s.costume ?? {}))) ||
          s.utterances.some((u) => u.speakerId === gone.id);
        if (!hit) return null;
        const costume = { ...(s.costume ?? {}) };
        if (name) delete costume[name];
        return {
          ...s,
          charIds: s.charIds.filter((x) => x !== gone.id),
          cast: s.cast.filter((x) => x !== name),
          costume,
          utterances: s.utterances.map((u) =>
            u.speakerId === gone.id ? { ...u, speakerId: null } : u,
          ),
        };
      }),
    };
  }
  const list = assets[gone.group] as { id: string; name: string }[];
  const name = trim(list.find((a) => a.id === gone.id)?.name);
  const next: Partial<Studio> = {
    assets: { ...assets, ...withoutAsset(assets, gone.group, gone.id) },
  };
  if (gone.group === "scenes")
    next.shots = shotsWith((s) =>
      s.sceneId === gone.id ? { ...s, sceneId: null, sceneAngleId: null } : null,
    );
  if (gone.group === "props")
    next.shots = shotsWith((s) =>
      s.propIds.includes(gone.id) || (!!name && s.props.includes(name))
        ? {
            ...s,
            propIds: s.propIds.filter((x) => x !== gone.id),
            props: s.props.filter((x) => x !== name),
          }
        : null,
    );
  if (gone.group === "voices" && studio.projectConfig.narrationVoiceId === gone.id)
    next.projectConfig = { ...studio.projectConfig, narrationVoiceId: null };
  return next;
}

function withoutAngle(
  assets: StudioAssets,
  sceneId: string,
  angleId: string,
): Partial<StudioAssets> {
  return {
    scenes: assets.scenes.map((s) =>
      s.id === sceneId ? { ...s, angles: s.angles.filter((a) => a.id !== angleId) } : s,
    ),
  };
}

export function newAngle(id: string, name: string, description: string): SceneAngle {
  return {
    id,
    name: name.trim(),
    description: description.trim(),
    refMedia: null,
    chainGroupId: null,
    status: "draft",
    error: null,
  };
}

export function withAngle(assets: StudioAssets, sceneId: string, angle: SceneAngle) {
  return {
    scenes: assets.scenes.map((s: SceneAsset) =>
      s.id === sceneId ? { ...s, angles: [...s.angles, angle] } : s,
    ),
  };
}

// ---- character card ----

export function characterCover(c: Character): string | null {
  const picture = (key: string) => {
    const slot = c.slots?.[key as keyof Character["slots"]];
    return slot ? slot.selectedMedia || slot.media?.[0] || null : null;
  };
  const main = picture("main");
  if (main) return main;
  for (const s of CHAR_SLOTS) {
    const p = picture(s.key);
    if (p) return p;
  }
  return null;
}

export function characterMeta(c: Character): string {
  const age = trim(c.age);
  const line = [trim(c.role), trim(c.gender), age ? `${age}${T.ageSuffix}` : ""]
    .filter(Boolean)
    .join(" · ");
  return line || T.profileEmpty;
}

export const slotsDone = (c: Character) =>
  IMAGE_SLOTS.filter((s) => ["done", "selected"].includes(c.slots?.[s.key]?.status)).length;

// ---- global scope ----

export interface GlobalEntry {
  projectId: string;
  projectName: string;
  dir: string | undefined;
  asset: Character | VoiceAsset;
}

export function globalEntries(
  projects: Project[],
  activeProjectId: string | null,
  projectDirs: Record<string, string>,
  group: AssetGroupKey,
  studioOf: (p: Project) => Studio,
): GlobalEntry[] {
  const out: GlobalEntry[] = [];
  for (const p of projects) {
    if (p.id === activeProjectId) continue;
    const list = studioOf(p).assets[group] as (Character | VoiceAsset)[];
    for (const asset of list)
      out.push({ projectId: p.id, projectName: p.name, dir: projectDirs[p.id], asset });
  }
  return out;
}

/** A copy for this project: names and texts only, never a picture or a recording. */
export function copyOf(group: AssetGroupKey, asset: Character | VoiceAsset) {
  if (group === "characters") return newCharacter(asset.name, asset.description);
  return newVoice(asset.name, asset.description, (asset as VoiceAsset).sampleText || "");
}

export const assetDescription = (asset: { description?: string; sampleText?: string }) =>
  asset.description || asset.sampleText || T.noDescription;

// ---- grid split ----

export const SPLIT_RANGE = [1, 2, 3, 4, 5];
export const splitAllowed = (rows: number, cols: number) => rows * cols >= 2;

/** The generated picture of an asset's chain on the shown canvas. */
export function splitSource(canvas: Canvas | null, chainGroupId: string | null) {
  if (!canvas || !chainGroupId) return null;
  return (
    canvas.nodes.find(
      (n) =>
        n.type === "image" &&
        n.groupId === chainGroupId &&
        (Array.isArray(n.output) ? n.output.length > 0 : !!n.output),
    ) ?? null
  );
}

// ---- browser mode's recordings ----

// Browser mode keeps every project in local storage, whose few megabytes a recording held as a
// data URL would fill, making every later save fail.
const BROWSER_AUDIO_MAX = 1024 * 1024;
const BROWSER_PROJECT_AUDIO_MAX = 2 * 1024 * 1024;

/** The bytes a data URL holds; 0 for anything else. */
export function dataUrlBytes(value: unknown): number {
  if (typeof value !== "string" || !value.startsWith("data:")) return 0;
  const comma = value.indexOf(",");
  if (comma < 0) return 0;
  const body = value.slice(comma + 1);
  if (!/;base64$/i.test(value.slice(0, comma))) return body.length;
  const pad = body.endsWith("==") ? 2 : body.endsWith("=") ? 1 : 0;
  return Math.max(0, Math.floor((body.length * 3) / 4) - pad);
}

/** Whether a recording of that size may be held in the project's local storage. */
export function browserAudioFits(size: number, voices: VoiceAsset[]): boolean {
  if (size > BROWSER_AUDIO_MAX) return false;
  const held = voices.reduce((sum, v) => sum + dataUrlBytes(v.refAudio), 0);
  return held + size <= BROWSER_PROJECT_AUDIO_MAX;
}

// ---- film page ----

export interface FilmStats {
  count: number;
  total: number;
  /** Shots whose frame, video or line reading is in the project folder. */
  framed: number;
  videos: number;
  voiced: number;
  /** Shots with a result made but still on the provider's address (stored later by itself). */
  unstored: number;
  /** Of those, the shots whose frame or video is not stored; they are made, not missing. */
  framesUnstored: number;
  videosUnstored: number;
}

const firstRef = (s: Shot) => (Array.isArray(s.refs) && s.refs[0]) || "";
const lastVersion = (s: Shot) =>
  Array.isArray(s.versions) && s.versions.length ? s.versions[s.versions.length - 1].p || "" : "";
const durationOf = (s: Shot) =>
  typeof s.duration === "number" && Number.isFinite(s.duration) ? s.duration : 0;

export const shotVideo = lastVersion;

export type ShotResultKind = "frame" | "video" | "audio";
const resultOf: Record<ShotResultKind, (s: Shot) => string> = {
  frame: firstRef,
  video: lastVersion,
  audio: (s) => (typeof s.audioPath === "string" ? s.audioPath : ""),
};
/**
 * Where a shot's result of that kind is: a result counts as made once it is in the project
 * folder, not while it is still on a provider's address.
 */
export function shotResult(s: Shot, kind: ShotResultKind): "stored" | "unstored" | "none" {
  const ref = resultOf[kind](s);
  if (!ref) return "none";
  return isUnstoredRef(ref) ? "unstored" : "stored";
}
const count = (shots: Shot[], kind: ShotResultKind, state: "stored" | "unstored") =>
  shots.filter((s) => shotResult(s, kind) === state).length;

export const episodeShots = (studio: Studio, episodeId: string) =>
  studio.shots.filter((s) => s.episodeId === episodeId).sort((a, b) => a.index - b.index);

export function filmStats(shots: Shot[]): FilmStats {
  return {
    count: shots.length,
    total: shots.reduce((sum, s) => sum + durationOf(s), 0),
    framed: count(shots, "frame", "stored"),
    videos: count(shots, "video", "stored"),
    voiced: count(shots, "audio", "stored"),
    unstored: shots.filter((s) =>
      (["frame", "video", "audio"] as const).some((k) => shotResult(s, k) === "unstored"),
    ).length,
    framesUnstored: count(shots, "frame", "unstored"),
    videosUnstored: count(shots, "video", "unstored"),
  };
}

const formatTotal = (total: number) => total.toFixed(1);

export const shotLines = (s: Shot) =>
  (Array.isArray(s.utterances) ? s.utterances : [])
    .map((u) => (typeof u?.text === "string" ? u.text : ""))
    .filter((t) => t !== "")
    .join("；");

export function filmMetaLine(stats: FilmStats): string {
  return [
    F.shotsCount(stats.count),
    F.totalLength(formatTotal(stats.total)),
    F.framed(stats.framed, stats.count),
    F.videos(stats.videos, stats.count),
    F.voiced(stats.voiced, stats.count),
  ].join(" · ");
}

export function filmTip(stats: FilmStats): string | null {
  // a result kept on the provider's address is made: running it again would pay twice
  const noFrame = stats.count - stats.framed - stats.framesUnstored;
  if (noFrame > 0) return F.missingFrames(noFrame) + F.completeTail;
  const noVideo = stats.count - stats.videos - stats.videosUnstored;
  if (noVideo > 0) return F.missingVideos(noVideo) + F.completeTail;
  if (stats.unstored > 0) return F.unstoredTip(stats.unstored);
  return null;
}

/** The shot list as an outside video editor's user pastes it. */
export function filmCopyText(episode: Episode, shots: Shot[]): string {
  const stats = filmStats(shots);
  const lines = [
    F.textHead(episode.index, episode.title || ""),
    F.textCount(stats.count, formatTotal(stats.total)),
    "",
  ];
  for (const s of shots) {
    lines.push(`${shotNumber(s.index)}  ${durationOf(s)}s`);
    lines.push(F.textPicture + (s.description || ""));
    const spoken = shotLines(s);
    if (spoken) lines.push(F.textLines + spoken);
    lines.push(F.textFrame + (firstRef(s) || F.missing));
    lines.push(F.textVideo + (lastVersion(s) || F.missing));
    if (s.audioPath) lines.push(F.textAudio + s.audioPath);
  }
  return lines.join("\n");
}

export interface EpisodeProgress {
  episode: Episode;
  label: string;
  counts: string;
  final: boolean;
}

export function episodeProgress(studio: Studio): EpisodeProgress[] {
  return studio.episodes.map((e) => {
    const stats = filmStats(studio.shots.filter((s) => s.episodeId === e.id));
    return {
      episode: e,
      label: F.episodeRow(e.index, e.title || ""),
      counts: F.episodeCounts(stats.count, stats.framed, stats.videos, stats.voiced),
      final: isEpisodeFinal(e),
    };
  });
}
