// The character editor's rules that need no screen: carrying a rename into the scripts, the
// stage fields' bounds, the history time, and how skill chips and view presets are chosen.
import type { FlowSkill } from "../ai/studioFlow";
import type { Studio } from "../model/studioRecord";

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
export function wholeNameHits(text: string, name: string, longer: string[]): number[] {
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

export function replaceWholeName(text: string, from: string, to: string, longer: string[]): string {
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
  /** Whole-name occurrences in all scripts, and the numbers of the episodes holding them. */
  scriptHits: number;
  episodes: number[];
  shots: number;
  voices: number;
}

export function renameUsage(studio: Studio, name: string): RenameUsage {
  const wanted = str(name).trim();
  const usage: RenameUsage = {
    script: false,
    cast: false,
    voice: false,
    scriptHits: 0,
    episodes: [],
    shots: 0,
    voices: 0,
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
  usage.script = usage.scriptHits > 0;
  usage.cast = usage.shots > 0;
  usage.voice = usage.voices > 0;
  return usage;
}

/** The scripts, shot casts and voice names with the old name carried over to the new one. */
export function renameInStudio(studio: Studio, from: string, to: string): Partial<Studio> {
  const longer = longerNames(studio, from);
  return {
    episodes: studio.episodes.map((e) => {
      const script = replaceWholeName(str(e.script), from, to, longer);
      return script === e.script ? e : { ...e, script };
    }),
    shots: studio.shots.map((s) =>
      (s.cast ?? []).includes(from) ? { ...s, cast: s.cast.map((n) => (n === from ? to : n)) } : s,
    ),
    assets: {
      ...studio.assets,
      voices: studio.assets.voices.map((v) => (v.name === from ? { ...v, name: to } : v)),
    },
  };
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
