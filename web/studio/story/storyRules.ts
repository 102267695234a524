// The story steps' pure rules: reading the AI's replies (outside input, so every member is
// checked before use), the outline text forms, the cast rows and the profile merge that fills
// empty fields only.
import { aiMember, parseAiJson, withMember } from "../model/parseAiJson";
import {
  PROFILE_FIELDS,
  type Character,
  type Episode,
  type OutlineCastEntry,
  type StageAppearance,
  type Studio,
  type StudioAssets,
  type StorySetting,
  type WardrobeItem,
} from "../model/studioTypes";
import {
  appendPromptHistory,
  normalizeStageAppearances,
  normalizeWardrobe,
} from "../model/characterRepair";
import { isRecord } from "../model/recordValues";
import { newCharacter, newEpisode } from "../model/studioMakers";
import { profileLine, readDialogue, ROLE_PRESETS } from "../model/studioText";
import { STYLE_PRESETS, type StylePreset } from "../model/visualStyles";
import { visualStylePhrase } from "../gen/styleLookups";
import {
  CAST_FIELD_LABELS,
  EXTRACT_TEXTS,
  OUTLINE_TEXT,
  PARSE_TEXTS,
  STYLE_TEXTS,
} from "./storyTexts";
import { dict, joinPieces, list, str, type Dict } from "./replyValues";

type ProfileField = (typeof PROFILE_FIELDS)[number];

// The episode plan and the script reply are both a non-empty list under one member whose rows
// carry their own number, or take their place in the list.
function numberedRows(reply: string, member: string, emptyText: string): Dict[] {
  const rows = aiMember(parseAiJson(reply, withMember(member)), member);
  if (!Array.isArray(rows) || rows.length === 0) throw new Error(emptyText);
  return rows.map(dict);
}
const rowNo = (row: Dict, index: number) =>
  typeof row.no === "number" && Number.isFinite(row.no) ? row.no : index + 1;

const SETTING_KEYS = ["genre", "region", "era", "people", "language", "visual"] as const;
function readSetting(v: unknown): StorySetting | null {
  if (!isRecord(v)) return null;
  const s = {} as StorySetting;
  for (const k of SETTING_KEYS) s[k] = str(v[k]);
  return s;
}

// ---- creative wizard ----

export const EPISODE_COUNT_MAX = 60;
const CUSTOM_DURATION = { min: 15, max: 600, step: 15, fallback: 90 };
const FULL_TEXT_MIN = 200;
const SOURCE_CAP = 50_000;

/** The typed episode count: a cleared field is 0, a number is kept within 1..60. */
export function clampEpisodeCount(input: string): number {
  if (input.trim() === "") return 0;
  const n = Math.round(Number(input));
  if (!Number.isFinite(n)) return 0;
  return Math.min(EPISODE_COUNT_MAX, Math.max(1, n));
}

/** The custom episode length: not a number gives 90; otherwise kept within 15..600. */
export function clampCustomDuration(input: string): number {
  const n = Number(input);
  if (input.trim() === "" || !Number.isFinite(n)) return CUSTOM_DURATION.fallback;
  return Math.min(CUSTOM_DURATION.max, Math.max(CUSTOM_DURATION.min, Math.round(n)));
}

/** The stored source of a submitted idea box, cut to its cap. */
export function submittedSource(
  kind: string,
  text: string,
): { type: "idea" | "paste" | "file"; text: string; cut: boolean } {
  const trimmed = text.trim();
  const type = kind === "file" ? "file" : trimmed.length >= FULL_TEXT_MIN ? "paste" : "idea";
  return { type, text: trimmed.slice(0, SOURCE_CAP), cut: trimmed.length > SOURCE_CAP };
}

export interface ParsedProposal {
  title: string;
  synopsis: string;
  conflict: string;
  hook: string;
  setting: StorySetting | null;
}

export function parseProposals(reply: string): ParsedProposal[] {
  const v = parseAiJson(reply);
  const entries = Array.isArray(v) ? v : list(dict(v).directions);
  const out = entries.slice(0, 3).flatMap((e): ParsedProposal[] => {
    const p = dict(e);
    const title = str(p.title);
    if (!title) return [];
    return [
      {
        title,
        synopsis: str(p.synopsis),
        conflict: str(p.conflict),
        hook: str(p.hook),
        setting: readSetting(p.setting),
      },
    ];
  });
  if (out.length === 0) throw new Error(PARSE_TEXTS.proposalsEmpty);
  return out;
}

const squash = (t: string) => t.toLowerCase().replace(/\s+/g, "");

/** The preset whose name the proposal names (a description match alone never recommends). */
export function recommendStyle(
  proposal: { title?: string; synopsis?: string } | null | undefined,
  presets: StylePreset[] = STYLE_PRESETS,
): StylePreset | null {
  const text = squash(`${proposal?.title ?? ""}${proposal?.synopsis ?? ""}`);
  if (!text) return null;
  let best: StylePreset | null = null;
  let bestScore = 1;
  for (const p of presets) {
    let score = 0;
    if (p.name && text.includes(p.name.toLowerCase())) score += 3;
    if (p.description && text.includes(p.description.toLowerCase())) score += 1;
    if (score > bestScore) {
      best = p;
      bestScore = score;
    }
  }
  return best;
}

/** The search of the style and cinematography lists over name and description. */
export function matchesSearch(search: string, name: string, description: string): boolean {
  const q = squash(search);
  return !q || `${name}${description}`.toLowerCase().includes(q);
}

// ---- outline ----

export interface ParsedOutline {
  title: string;
  logline: string;
  synopsis: string;
  characters: OutlineCastEntry[];
  setting: StorySetting | null;
}

export function parseOutlineReply(reply: string): ParsedOutline {
  const v = dict(parseAiJson(reply));
  const characters = list(v.characters).flatMap((e): OutlineCastEntry[] => {
    const c = dict(e);
    const name = str(c.name);
    return name ? [{ name, role: str(c.role), look: str(c.look), anchor: str(c.anchor) }] : [];
  });
  const out = {
    title: str(v.title),
    logline: str(v.logline),
    synopsis: str(v.synopsis),
    characters,
    setting: readSetting(v.setting),
  };
  if (!out.logline && !out.synopsis && characters.length === 0)
    throw new Error(PARSE_TEXTS.outlineEmpty);
  return out;
}

const anchorPiece = (anchor: string) => (anchor ? OUTLINE_TEXT.anchorPrefix + anchor : "");

function outlineParagraphs(logline: string, synopsis: string, castLines: string[]): string {
  return joinPieces(
    [
      logline ? OUTLINE_TEXT.loglinePrefix + logline : "",
      synopsis,
      castLines.length ? [OUTLINE_TEXT.castHead, ...castLines].join("\n") : "",
    ],
    "\n\n",
  );
}

export function formatOutlineText(o: Pick<ParsedOutline, "logline" | "synopsis" | "characters">) {
  const lines = o.characters.map((c) => {
    const role = c.role ? `（${c.role}）` : "";
    const rest = joinPieces([c.look, anchorPiece(c.anchor)], "；");
    return c.name + role + (rest ? `：${rest}` : "");
  });
  return outlineParagraphs(o.logline, o.synopsis, lines);
}

export function splitOutlineText(text: string): { logline: string; synopsis: string } {
  let logline = "";
  let synopsis = "";
  const paragraphs = String(text ?? "")
    .split(/\n{2,}/)
    .map((p) => p.trim())
    .filter(Boolean);
  for (const p of paragraphs) {
    if (p.startsWith(OUTLINE_TEXT.castHead)) break;
    if (!logline && p.startsWith(OUTLINE_TEXT.loglinePrefix)) {
      logline = p.slice(OUTLINE_TEXT.loglinePrefix.length).trim();
    } else if (!synopsis) {
      synopsis = (
        p.startsWith(OUTLINE_TEXT.synopsisPrefix) ? p.slice(OUTLINE_TEXT.synopsisPrefix.length) : p
      ).trim();
    }
  }
  return { logline, synopsis };
}

export function composeOutlineText(
  logline: string,
  synopsis: string,
  characters: Character[],
): string {
  const lines = characters.map((c) => {
    const role = castRole(c);
    const desc = (c.description ?? "").trim();
    return c.name + (role ? `（${role}）` : "") + (desc ? `：${desc}` : "");
  });
  return outlineParagraphs(logline, synopsis, lines);
}

/** The library description written for an outline character. */
const outlineCharacterDescription = (c: OutlineCastEntry) =>
  joinPieces([c.role, c.look, anchorPiece(c.anchor)], "；");

/**
 * What the outline and the profile say of a character, without its name: the profile's line,
 * then the outline cast's role, look and anchor (or the library description), each once.
 */
export function castBrief(
  c: Character,
  outline: { characters: OutlineCastEntry[] } | null | undefined,
): string {
  const name = c.name.trim();
  const line = profileLine(c);
  const profile =
    line === name ? "" : line.startsWith(`${name}，`) ? line.slice(name.length + 1) : line;
  const entry = outline?.characters?.find((oc) => oc.name.trim() === name);
  const told = entry ? outlineCharacterDescription(entry) : "";
  const description = (c.description ?? "").trim();
  let pieces: string[] = [];
  for (const p of [profile, told, description]) {
    if (!p || pieces.some((q) => q.includes(p))) continue;
    pieces = [...pieces.filter((q) => !p.includes(q)), p];
  }
  return pieces.join("；");
}

/** The outline's cast carried into the library: only adds, or fills an empty description. */
export function syncOutlineCast(
  assets: StudioAssets,
  outline: Pick<ParsedOutline, "characters">,
): { assets: StudioAssets; added: number } {
  const characters = [...assets.characters];
  let added = 0;
  for (const oc of outline.characters) {
    const desc = outlineCharacterDescription(oc);
    const i = characters.findIndex((c) => c.name === oc.name);
    if (i >= 0) {
      if (!characters[i].description && desc)
        characters[i] = { ...characters[i], description: desc };
    } else {
      characters.push(newCharacter(oc.name, desc));
      added++;
    }
  }
  return { assets: { ...assets, characters }, added };
}

const ROLE_WORDS = [
  "男主角",
  "女主角",
  "男主",
  "女主",
  "男一",
  "女一",
  "主角",
  "配角",
  "男配",
  "女配",
  "大反派",
  "反派",
  "群演",
  "龙套",
  "路人",
  "群众",
];
const IDENTITY_WORDS = new Set([
  "主角",
  "男主角",
  "女主角",
  "男主",
  "女主",
  "男一",
  "女一",
  "反派",
  "大反派",
  "配角",
  "男配",
  "女配",
  "群演",
  "龙套",
  "路人",
  "群众",
]);

export function castRole(c: Pick<Character, "role" | "description"> | null | undefined): string {
  if (!c) return "";
  const role = (c.role ?? "").trim();
  if (role) return role;
  const desc = (c.description ?? "").trim();
  return (
    ROLE_PRESETS.find((w) => desc.startsWith(w)) ?? ROLE_WORDS.find((w) => desc.startsWith(w)) ?? ""
  );
}

export function splitLookAnchor(
  description: string,
  role: string,
): { look: string; anchor: string } {
  const pieces = String(description ?? "")
    .split("；")
    .map((p) => p.trim())
    .filter(Boolean);
  if (pieces.length && pieces[0] === (role ?? "").trim()) pieces.shift();
  let anchor = "";
  const at = pieces.findIndex((p) => p.startsWith(OUTLINE_TEXT.anchorPrefix));
  if (at >= 0) {
    anchor = pieces[at].slice(OUTLINE_TEXT.anchorPrefix.length).trim();
    pieces.splice(at, 1);
  }
  return { look: pieces.join("；"), anchor };
}

export interface CastRow {
  key: string;
  name: string;
  role: string;
  gender: string;
  look: string;
  anchor: string;
  identity: string;
  bodyType: string;
  personality: string;
  catchphrase: string;
  prop: string;
  goal: string;
}

function libraryFields(c: Character | undefined) {
  return {
    gender: c?.gender ?? "",
    identity: c?.identity ?? "",
    bodyType: c?.bodyType ?? "",
    personality: c?.personality ?? "",
    catchphrase: c?.catchphrase ?? "",
    prop: c?.signatureProp ?? "",
    goal: c?.goal ?? "",
  };
}

export function buildCastRows(
  outline: { characters: OutlineCastEntry[] },
  characters: Character[],
): CastRow[] {
  if (outline.characters.length) {
    return outline.characters.map((oc) => {
      const lib = characters.find((c) => c.name.trim() === oc.name.trim());
      const role = oc.role || castRole(lib);
      const split = splitLookAnchor(lib?.description ?? "", role);
      return {
        key: lib?.id || oc.name,
        name: oc.name,
        role,
        look: oc.look || lib?.appearance || split.look,
        anchor: oc.anchor || split.anchor,
        ...libraryFields(lib),
      };
    });
  }
  return characters.map((c) => {
    const role = castRole(c);
    const split = splitLookAnchor(c.description, role);
    return {
      key: c.id,
      name: c.name,
      role,
      look: c.appearance || split.look,
      anchor: split.anchor,
      ...libraryFields(c),
    };
  });
}

export function castFieldRows(row: CastRow): [string, string][] {
  const rows: [string, string][] = [
    [CAST_FIELD_LABELS.identity, IDENTITY_WORDS.has(row.identity.trim()) ? "" : row.identity],
    [CAST_FIELD_LABELS.bodyType, row.bodyType],
    [CAST_FIELD_LABELS.look, row.look],
    [CAST_FIELD_LABELS.anchor, row.anchor],
    [CAST_FIELD_LABELS.personality, row.personality],
    [CAST_FIELD_LABELS.catchphrase, row.catchphrase],
    [CAST_FIELD_LABELS.prop, row.prop],
    [CAST_FIELD_LABELS.goal, row.goal],
  ];
  return rows.filter(([, v]) => (v ?? "").trim() !== "");
}

export function roleBadgeClass(role: string): string {
  const r = (role ?? "").trim();
  if (!r) return "";
  if (["反", "敌", "对手"].some((w) => r.includes(w))) return "r-villain";
  if (["群演", "龙套", "路人", "群众"].some((w) => r.includes(w))) return "r-extra";
  if (r.includes("配")) return "r-side";
  if (r.includes("主")) return "r-main";
  return "";
}

const blank = (v: unknown) => typeof v !== "string" || v.trim() === "";

export const needsProfile = (c: Character) =>
  blank(c.role) || blank(c.gender) || blank(c.appearance) || blank(c.personality);

// ---- character profiles ----

export type CharacterProfile = { name: string } & Record<ProfileField, string> & {
    stageAppearances: StageAppearance[];
    wardrobe: WardrobeItem[];
  };

export function parseCharacterProfiles(reply: string): CharacterProfile[] {
  const entries = aiMember(parseAiJson(reply), "characters", true);
  if (!Array.isArray(entries)) throw new Error(PARSE_TEXTS.charactersEmpty);
  const out = entries.flatMap((e): CharacterProfile[] => {
    const p = dict(e);
    const name = str(p.name);
    if (!name) return [];
    const fields = Object.fromEntries(PROFILE_FIELDS.map((f) => [f, str(p[f])]));
    return [
      {
        name,
        ...(fields as Record<ProfileField, string>),
        stageAppearances: normalizeStageAppearances(p.stageAppearances, `stage-${name}`),
        wardrobe: normalizeWardrobe(p.wardrobe, `wardrobe-${name}`),
      },
    ];
  });
  if (out.length === 0) throw new Error(PARSE_TEXTS.charactersEmpty);
  return out;
}

/** The style prefix a prompt gets, once. */
function styleWriter(studio: Studio | null | undefined): (text: string) => string {
  const phrase = visualStylePhrase(studio);
  const head = phrase.split("，")[0];
  return (text) => {
    const t = (text ?? "").trim();
    if (!t || !phrase || (head && t.includes(head))) return t;
    return `${STYLE_TEXTS.stylePrefix}${phrase}。${t}`;
  };
}

const positive = (v: unknown) => typeof v === "number" && Number.isFinite(v) && v > 0;

/** Incoming items fill the blank fields of the matching ones; the rest are appended. */
function mergeItems<T extends { id: string }>(
  own: T[],
  incoming: T[],
  sameName: (a: T, b: T) => boolean,
): T[] | null {
  let changed = false;
  const out = own.map((x) => ({ ...x }));
  for (const item of incoming) {
    const match = out.find((x) => x.id === item.id || sameName(x, item));
    if (!match) {
      out.push({ ...item });
      changed = true;
      continue;
    }
    const m = match as Dict;
    for (const [k, v] of Object.entries(item)) {
      if (k === "id") continue;
      if (typeof v === "number") {
        if (!positive(m[k]) && Number.isFinite(v) && m[k] !== v) {
          m[k] = v;
          changed = true;
        }
      } else if (typeof v === "string" && v.trim() !== "" && blank(m[k])) {
        m[k] = v;
        changed = true;
      }
    }
  }
  return changed ? out : null;
}

export function mergeCharacterProfiles(
  characters: Character[],
  profiles: CharacterProfile[],
  opts: { studio: Studio | null | undefined; outlineCharacters: OutlineCastEntry[] },
): { characters: Character[]; filled: number; added: number; empty: number } {
  const withStyle = styleWriter(opts.studio);
  const fallbackOf = (name: string): Partial<Record<ProfileField, string>> => {
    const oc = opts.outlineCharacters.find((c) => c.name.trim() === name.trim());
    return oc
      ? { role: oc.role.trim(), appearance: oc.look.trim(), signatureProp: oc.anchor.trim() }
      : {};
  };
  const out = [...characters];
  let filled = 0;
  let added = 0;
  let empty = 0;
  for (const p of profiles) {
    const fallback = fallbackOf(p.name);
    if (PROFILE_FIELDS.every((f) => !p[f]) && !p.stageAppearances.length && !p.wardrobe.length)
      empty++;
    const i = out.findIndex((c) => c.name === p.name);
    if (i >= 0) {
      const c = { ...out[i] };
      let set = false;
      let promptSet = false;
      for (const f of PROFILE_FIELDS) {
        const value = p[f] || fallback[f] || "";
        if (!value || !blank(c[f])) continue;
        const v = f === "imagePrompt" ? withStyle(value) : value;
        if (!v) continue;
        c[f] = v;
        set = true;
        if (f === "imagePrompt") promptSet = true;
      }
      if (blank(c.imagePrompt)) {
        const source = c.appearance || fallback.appearance || "";
        const v = withStyle(source);
        if (v) {
          c.imagePrompt = v;
          set = true;
          promptSet = true;
        }
      }
      if (promptSet) c.promptHistory = appendPromptHistory(c.promptHistory, c.imagePrompt, "ai");
      const stages = mergeItems(
        c.stageAppearances ?? [],
        p.stageAppearances,
        (a, b) => a.stageName.trim() !== "" && a.stageName.trim() === b.stageName.trim(),
      );
      if (stages) {
        c.stageAppearances = stages;
        set = true;
      }
      const wardrobe = mergeItems(
        c.wardrobe ?? [],
        p.wardrobe,
        (a, b) => a.name.trim() !== "" && a.name.trim() === b.name.trim(),
      );
      if (wardrobe) {
        c.wardrobe = wardrobe;
        set = true;
      }
      if (set) {
        out[i] = c;
        filled++;
      }
      continue;
    }
    const c = newCharacter(p.name);
    for (const f of PROFILE_FIELDS) {
      if (f === "imagePrompt") continue;
      c[f] = p[f] || fallback[f] || "";
    }
    c.imagePrompt = withStyle(p.imagePrompt || c.appearance || fallback.appearance || "");
    c.stageAppearances = p.stageAppearances;
    c.wardrobe = p.wardrobe;
    c.promptHistory = appendPromptHistory([], c.imagePrompt, "ai");
    out.push(c);
    added++;
  }
  return { characters: out, filled, added, empty };
}

// ---- episode plan ----

export interface PlanEntry {
  no: number;
  title: string;
  summary: string;
}

export function parseEpisodePlan(reply: string): PlanEntry[] {
  return numberedRows(reply, "episodes", PARSE_TEXTS.episodesEmpty).map((p, i) => {
    return {
      no: rowNo(p, i),
      title: str(p.title) || EXTRACT_TEXTS.defaultEpisodeTitle(i + 1),
      summary: str(p.summary),
    };
  });
}

/** New episodes numbered by position; the reply's numbers are not used. */
export const planEpisodes = (plan: PlanEntry[]): Episode[] =>
  plan.map((p, i) => newEpisode(i + 1, p.title, p.summary));

export function assetListLines(
  items: { name: string; description: string }[],
  kind: "characters" | "scenes",
): string {
  return items
    .filter((c) => (c.name ?? "").trim() !== "")
    .map((c) => {
      const desc = (c.description ?? "").trim();
      return `${c.name}：${desc || (kind === "characters" ? EXTRACT_TEXTS.unsetCharacter : "")}`;
    })
    .join("\n");
}

export const episodeLabel = (e: Pick<Episode, "index" | "title">) => `第${e.index}集《${e.title}》`;

/** The episode plan as the mirror's output text. */
export const episodesMirrorText = (episodes: Episode[]) =>
  episodes.map((e) => `${episodeLabel(e)}\n${e.synopsis}`).join("\n\n");

// ---- script ----

export interface ParsedScene {
  no: number;
  heading: string;
  action: string;
  dialogue: { role: string; line: string }[];
  /** Entries of the reply's dialogue that held no line. */
  unreadLines: number;
}

function sceneDialogue(value: unknown): Pick<ParsedScene, "dialogue" | "unreadLines"> {
  const { lines, unread } = readDialogue(value);
  return { dialogue: lines, unreadLines: unread };
}

export function parseScriptReply(reply: string): ParsedScene[] {
  return numberedRows(reply, "scenes", PARSE_TEXTS.scriptEmpty).map((s, i) => {
    return {
      no: rowNo(s, i),
      heading: str(s.heading) || EXTRACT_TEXTS.unnamedScene(i + 1),
      action: str(s.action),
      ...sceneDialogue(s.dialogue),
    };
  });
}

export function formatScriptText(scenes: ParsedScene[]): string {
  return scenes
    .map((s) =>
      [
        `【场景 ${s.no}】${s.heading}`,
        s.action,
        ...s.dialogue.map((d) => (d.role ? `${d.role}：${d.line}` : d.line)),
      ]
        .filter((l) => l !== "")
        .join("\n"),
    )
    .join("\n\n");
}

export const sceneCount = (script: string) => (script.match(/【场景/g) ?? []).length;
