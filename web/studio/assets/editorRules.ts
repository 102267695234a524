// The character editor's rules that need no screen: carrying a rename into the scripts, the
// stage fields' bounds, the history time, and how skill chips and view presets are chosen.
import type { FlowSkill } from "../ai/studioFlow";
import type { Canvas } from "../../canvas/model/records";
import type { Studio } from "../model/studioTypes";

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const WORD_CHAR = /[A-Za-z0-9]/;

/** Names that hold the name inside them: an occurrence that is part of one of them stays. */
function longerNames(studio: Studio, name: string): string[] {
  const names = new Set<string>();
  const add = (n: unknown) => {
    const text = str(n).trim();
    if (text.length > name.length && text.includes(name)) names.add(text);
  };
  for (const c of studio.assets?.characters ?? []) add(c.name);
  for (const v of studio.assets?.voices ?? []) add(v.name);
  for (const shot of studio.shots ?? []) for (const n of shot.cast ?? []) add(n);
  return [...names];
}

/** Where the whole name stands in a text: not inside a longer cast name nor a Latin word. */
function wholeNameHits(text: string, name: string, longer: string[]): number[] {
  const hits: number[] = [];
  if (!name || !text) return hits;
  const boundStart = WORD_CHAR.test(name[0]);
  const boundEnd = WORD_CHAR.test(name[name.length - 1]);
  for (let i = text.indexOf(name); i >= 0; i = text.indexOf(name, i + name.length)) {
    if (boundStart && i > 0 && WORD_CHAR.test(text[i - 1])) continue;
    const after = text[i + name.length];
    if (boundEnd && after !== undefined && WORD_CHAR.test(after)) continue;
    const inside = longer.some((l) => {
      for (let o = l.indexOf(name); o >= 0; o = l.indexOf(name, o + 1))
        if (i - o >= 0 && text.startsWith(l, i - o)) return true;
      return false;
    });
    if (!inside) hits.push(i);
  }
  return hits;
}

function replaceWholeName(text: string, from: string, to: string, longer: string[]): string {
  const hits = wholeNameHits(text, from, longer);
  let out = "";
  let at = 0;
  for (const i of hits) {
    out += text.slice(at, i) + to;
    at = i + from.length;
  }
  return out + text.slice(at);
}

export interface RenameUsage {
  script: boolean;
  cast: boolean;
  voice: boolean;
  /** The name stands elsewhere: the outline, shot texts, other profiles, the canvas. */
  other: boolean;
  /** Whole-name occurrences in all scripts, and the numbers of the episodes holding them. */
  scriptHits: number;
  episodes: number[];
  shots: number;
  voices: number;
  /** Whole-name occurrences outside the scripts, the shots' casts and the voices' names. */
  otherHits: number;
}

// Fields that hold ids, file paths, states or settings: a name never stands in them as text.
const NOT_TEXT = new Set([
  "media",
  "selectedMedia",
  "refMedia",
  "refs",
  "versions",
  "frameImage",
  "endFrameImage",
  "audioPath",
  "refAudio",
  "status",
  "mode",
  "chainNodeIds",
  "groupOrigin",
  "pipelineNodes",
  "pipelineOrigin",
  "projectConfig",
  "stepDone",
  "featureModelPrefs",
  "motionSourceHash",
  "source",
  "slots",
]);
const isIdKey = (key: string) => key === "id" || /Ids?$/.test(key);

type Visit = (text: string, path: string[]) => string;

/** Every text of a record that may hold a name, rebuilt through visit (keys equal to a name too). */
function walkTexts(value: unknown, visit: Visit, path: string[], keyName: string): unknown {
  if (typeof value === "string") return visit(value, path);
  if (Array.isArray(value)) {
    let changed = false;
    const out = value.map((v, i) => {
      const next = walkTexts(v, visit, [...path, String(i)], keyName);
      if (next !== v) changed = true;
      return next;
    });
    return changed ? out : value;
  }
  if (!value || typeof value !== "object") return value;
  let changed = false;
  const out: Record<string, unknown> = {};
  for (const [key, v] of Object.entries(value as Record<string, unknown>)) {
    const skip = NOT_TEXT.has(key) || isIdKey(key);
    const next = skip ? v : walkTexts(v, visit, [...path, key], keyName);
    const newKey = !skip && key === keyName ? visit(key, [...path, "<key>"]) : key;
    if (next !== v || newKey !== key) changed = true;
    out[newKey] = next;
  }
  return changed ? out : value;
}

// A character's own name field is the card's to change; everything else follows the rule.
const isCharacterName = (path: string[]) =>
  path.length === 4 && path[0] === "assets" && path[1] === "characters" && path[3] === "name";

export function renameUsage(studio: Studio, name: string, canvases: Canvas[] = []): RenameUsage {
  const wanted = str(name).trim();
  const usage: RenameUsage = {
    script: false,
    cast: false,
    voice: false,
    other: false,
    scriptHits: 0,
    episodes: [],
    shots: 0,
    voices: 0,
    otherHits: 0,
  };
  if (!wanted) return usage;
  const longer = longerNames(studio, wanted);
  for (const e of studio.episodes ?? []) {
    const n = wholeNameHits(str(e.script), wanted, longer).length;
    if (n > 0) {
      usage.scriptHits += n;
      usage.episodes.push(e.index);
    }
  }
  usage.shots = (studio.shots ?? []).filter((s) => (s.cast ?? []).includes(wanted)).length;
  usage.voices = (studio.assets?.voices ?? []).filter((v) => v.name === wanted).length;
  const counted = (path: string[]) =>
    isCharacterName(path) ||
    (path[0] === "episodes" && path[2] === "script") ||
    (path[0] === "shots" && path[2] === "cast") ||
    (path[0] === "assets" && path[1] === "voices" && path[3] === "name");
  walkTexts(
    studio,
    (text, path) => {
      if (!counted(path)) usage.otherHits += wholeNameHits(text, wanted, longer).length;
      return text;
    },
    [],
    wanted,
  );
  for (const canvas of canvases)
    walkCanvasTexts(canvas, (text) => {
      usage.otherHits += wholeNameHits(text, wanted, longer).length;
      return text;
    });
  usage.script = usage.scriptHits > 0;
  usage.cast = usage.shots > 0;
  usage.voice = usage.voices > 0;
  usage.other = usage.otherHits > 0;
  return usage;
}

/**
 * The studio with the old name carried over to the new one wherever it stands as a whole name:
 * scripts, the outline and its cast, shots (casts, texts, prompts, lines, costumes by name),
 * voices and the other profiles. The characters' own name fields stay as they are.
 */
export function renameInStudio(studio: Studio, from: string, to: string): Partial<Studio> {
  const longer = longerNames(studio, from);
  const next = walkTexts(
    studio,
    (text, path) => (isCharacterName(path) ? text : replaceWholeName(text, from, to, longer)),
    [],
    from,
  ) as Studio;
  return {
    proposal: next.proposal,
    setting: next.setting,
    outline: next.outline,
    episodes: next.episodes,
    shots: next.shots,
    assets: next.assets,
    pendingSource: next.pendingSource,
    creativeDraft: next.creativeDraft,
  };
}

function walkCanvasTexts(canvas: Canvas, visit: (text: string) => string): Canvas {
  let changed = false;
  const nodes = canvas.nodes.map((n) => {
    const title = visit(str(n.title));
    const prompt = visit(str(n.prompt));
    const own = n.params?.text;
    const text = typeof own === "string" ? visit(own) : own;
    if (title === str(n.title) && prompt === str(n.prompt) && text === own) return n;
    changed = true;
    return { ...n, title, prompt, ...(text !== own ? { params: { ...n.params, text } } : {}) };
  });
  const groups = (canvas.groups ?? []).map((g) => {
    const name = visit(str(g.name));
    if (name === str(g.name)) return g;
    changed = true;
    return { ...g, name };
  });
  return changed ? { ...canvas, nodes, groups } : canvas;
}

/** A canvas with the old name carried into its node titles, prompts, texts and group names. */
export function renameOnCanvas(canvas: Canvas, studio: Studio, from: string, to: string): Canvas {
  const longer = longerNames(studio, from);
  return walkCanvasTexts(canvas, (text) => replaceWholeName(text, from, to, longer));
}

function episodeField(value: unknown, empty: number): number {
  const n = typeof value === "number" ? value : Number(str(value).trim() || NaN);
  if (!Number.isFinite(n) || n === 0 || (str(value).trim() === "" && typeof value !== "number"))
    return empty;
  return Math.max(1, Math.round(n));
}

export const clampEpisodeFrom = (value: unknown): number => episodeField(value, 1);
export const clampEpisodeTo = (value: unknown): number => episodeField(value, 9999);

const two = (n: number) => String(n).padStart(2, "0");

export function formatHistoryTime(ms: number): string {
  if (!ms) return "";
  const d = new Date(ms);
  return `${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** The selected chips after a click on one. */
export function nextSkillSelection(
  selected: string[],
  skill: FlowSkill,
  all: FlowSkill[],
): string[] {
  const id = String(skill.id);
  const has = selected.includes(id);
  if (skill.required) return has ? selected : [...selected, id];
  if (has) return selected.filter((s) => s !== id);
  const category = str(skill.category);
  const mode = str(skill.selection) || str(skill.selectionMode);
  if (mode === "single" && category) {
    const sameCategory = new Set(
      all.filter((s) => str(s.category) === category).map((s) => String(s.id)),
    );
    return [...selected.filter((s) => !sameCategory.has(s)), id];
  }
  return [...selected, id];
}

/** The catalogue's view presets, then the step's own that the catalogue does not list. */
export function viewPresetList(catalog: FlowSkill[], step: FlowSkill[]): FlowSkill[] {
  const list = catalog.filter((s) => s?.category === "view");
  const ids = new Set(list.map((s) => String(s.id)));
  for (const s of step) if (s?.category === "view" && !ids.has(String(s.id))) list.push(s);
  return list;
}

/** The stored preset while it is still offered, else the first one. */
export function chosenViewPreset(presets: FlowSkill[], stored: string): string {
  if (stored && presets.some((p) => String(p.id) === stored)) return stored;
  return presets.length > 0 ? String(presets[0].id) : "";
}
