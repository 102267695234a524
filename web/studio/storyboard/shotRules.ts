// The small shot rules that the split, the storyboard page and the shot chains share: cast lists
// and cast inference, scene lookup by name, and the shot-length range of the episode's video model.
import { visibleParams } from "../../ai/catalogue/paramSchema";
import { currentFlow, type StudioFlow } from "../ai/studioFlow";
import { pickStepModel, readStepDefaults } from "../gen/modelChoice";
import { looseNameMatch } from "../gen/styleLookups";
import type { Character, SceneAsset, Studio, Utterance } from "../model/studioTypes";
import { SHOT_RULE_TEXTS as T } from "./storyboardTexts";

export const BEAT_LABELS: Record<string, string> = {
  hook: "钩子",
  setup: "铺垫",
  turn: "转折",
  climax: "高潮",
  ending: "落点",
};

export interface DurationRange {
  min: number;
  max: number;
  options?: number[];
}
const DEFAULT_DURATION_RANGE: DurationRange = { min: 5, max: 10 };

const str = (v: unknown) => (typeof v === "string" ? v : "");

/** A list of names from a list or a text split at 、，,/ and blanks; "@" marks and [brackets] dropped. */
export function parseCastList(value: unknown): string[] {
  let items: unknown[];
  if (Array.isArray(value)) items = value;
  else if (typeof value === "string") items = value.split(/[、，,/]|\s+/);
  else return [];
  const out: string[] = [];
  for (const item of items) {
    if (typeof item !== "string" && typeof item !== "number") continue;
    let name = String(item).trim().replace(/^@+/, "").trim();
    const bracket = /^\[(.*)\]$/.exec(name);
    if (bracket) name = bracket[1].trim();
    if (name) out.push(name);
  }
  return out;
}

/** The id of the scene of that name: exact first, else the one loosely matching. */
export function sceneIdByName(
  scenes: SceneAsset[] | null | undefined,
  name: unknown,
): string | null {
  const wanted = str(name).trim();
  if (!wanted) return null;
  const list = Array.isArray(scenes) ? scenes : [];
  const exact = list.find((s) => str(s?.name).trim() === wanted);
  if (exact) return exact.id;
  const loose = list.filter((s) => looseNameMatch(str(s?.name), wanted));
  return loose.length === 1 ? loose[0].id : null;
}

/** The character of a cast name: exactly named, else the only one loosely matching. */
export function characterOfName(characters: Character[], name: string): Character | null {
  const wanted = name.trim();
  if (!wanted) return null;
  const exact = characters.find((c) => str(c?.name).trim() === wanted);
  if (exact) return exact;
  const loose = characters.filter((c) => looseNameMatch(str(c?.name), wanted));
  return loose.length === 1 ? loose[0] : null;
}

/** The character ids of cast names, each once, names without a character left out. */
export function castCharIds(characters: Character[], cast: string[]): string[] {
  const out: string[] = [];
  for (const name of cast) {
    const c = characterOfName(characters, name);
    if (c && !out.includes(c.id)) out.push(c.id);
  }
  return out;
}

const MENTION_END = /[\s@，。、：:；;！？!?【】（）()[\]]/;
const SPEAKER_PREFIX =
  /(?:^|[；;\n])[ \t\u3000]*(?:（画外）|（内心）)?[ \t\u3000]*([^：:；;，。\s（）()]{1,12})[ \t\u3000]*：/g;

const WORD_CHAR = /[\p{L}\p{N}]/u;

/** Where a one-character name stands with no letter or digit on either side. */
function loneCharHits(text: string, name: string): number[] {
  const chars = [...text];
  const hits: number[] = [];
  chars.forEach((ch, i) => {
    if (ch !== name) return;
    const before = chars[i - 1];
    const after = chars[i + 1];
    if ((before && WORD_CHAR.test(before)) || (after && WORD_CHAR.test(after))) return;
    hits.push(i);
  });
  return hits;
}

/** The characters a shot shows, read from its speakers, @ marks, line prefixes and plain mentions. */
export function inferCast(
  shot: { desc?: unknown; dialogue?: unknown; utterances?: unknown },
  characters: Character[] | null | undefined,
): string[] {
  const list = Array.isArray(characters) ? characters : [];
  const names = list.map((c) => str(c?.name).trim()).filter((n) => n !== "");
  if (names.length === 0) return [];
  const out: string[] = [];
  const take = (name: string | null) => {
    if (name && !out.includes(name)) out.push(name);
  };
  const resolve = (candidate: string): string | null => {
    const c = candidate.trim();
    if (!c) return null;
    if (names.includes(c)) return c;
    const loose = names.filter((n) => looseNameMatch(n, c));
    return loose.length === 1 ? loose[0] : null;
  };
  const utterances = Array.isArray(shot.utterances) ? (shot.utterances as Utterance[]) : [];
  for (const u of utterances) {
    if (!u?.speakerId) continue;
    const c = list.find((x) => x.id === u.speakerId);
    if (c && str(c.name)) take(str(c.name));
  }
  const desc = str(shot.desc);
  for (const m of desc.matchAll(/@\[([^\]]*)\]/g)) take(resolve(m[1]));
  const unbracketed = desc.replace(/@\[[^\]]*\]/g, " ");
  for (let i = unbracketed.indexOf("@"); i >= 0; i = unbracketed.indexOf("@", i + 1)) {
    let j = i + 1;
    while (j < unbracketed.length && !MENTION_END.test(unbracketed[j])) j++;
    take(resolve(unbracketed.slice(i + 1, j)));
  }
  for (const m of str(shot.dialogue).matchAll(SPEAKER_PREFIX)) take(resolve(m[1]));
  // Plain mentions: a lone character is found by its name as well; a one-character name only
  // counts standing on its own, never inside another word ("夏" in "夏天").
  let plain = unbracketed.replace(/@[^\s@，。、：:；;！？!?【】（）()[\]]*/g, " ");
  const longestFirst = [...new Set(names)].sort((a, b) => b.length - a.length);
  for (const name of longestFirst) {
    const hits = name.length === 1 ? loneCharHits(plain, name) : plain.includes(name) ? [0] : [];
    if (hits.length === 0) continue;
    take(name);
    plain =
      name.length === 1
        ? [...plain].map((ch, i) => (hits.includes(i) ? " " : ch)).join("")
        : plain.split(name).join(" ");
  }
  return out;
}

const optionNumber = (o: unknown): number => {
  if (typeof o === "number") return o;
  const raw = o && typeof o === "object" ? (o as { value?: unknown }).value : o;
  if (typeof raw === "number") return raw;
  return Number(String(raw ?? "").replace(/[^\d.]/g, "") || NaN);
};

/** The shot lengths that the episode's video model accepts. */
export function shotDurationRange(
  studio: Studio | null | undefined,
  flow: StudioFlow | null = currentFlow(),
): DurationRange {
  const explicit =
    readStepDefaults(studio, "video", flow).model || studio?.projectConfig?.videoModelId;
  const model = pickStepModel("video", "video", {
    refKind: "image",
    explicit: explicit ?? "",
    flow,
  });
  const param = visibleParams(model, "video").find((p) => p.key === "duration");
  if (!param) return DEFAULT_DURATION_RANGE;
  const options = Array.isArray(param.options)
    ? param.options
        .map(optionNumber)
        .filter((n) => Number.isFinite(n) && n > 0)
        .sort((a, b) => a - b)
    : [];
  if (options.length > 0) return { min: options[0], max: options[options.length - 1], options };
  const min = Number(param.min);
  const max = Number(param.max);
  if (min > 0 && max > 0 && max >= min) return { min, max };
  return DEFAULT_DURATION_RANGE;
}

export function durationRangeText(range: DurationRange): string {
  return range.options && range.options.length > 0
    ? T.rangeOptions(range.options.join(" / "))
    : T.rangeSpan(range.min, range.max);
}

export function durationIssue(shot: { duration?: unknown }, range: DurationRange): string {
  const d = typeof shot.duration === "number" ? shot.duration : NaN;
  if (!(d > 0)) return "";
  if (range.options && range.options.length > 0)
    return range.options.includes(d) ? "" : T.offOptions(d, durationRangeText(range));
  if (d < range.min) return T.tooShort(d, range.min);
  if (d > range.max) return T.tooLong(d, range.max);
  return "";
}

const speechSeconds = (text: unknown): number => str(text).replace(/[ \t\r\n]/g, "").length / 5;

export function lineIssue(shot: { duration?: unknown; dialogue?: unknown }): string {
  const d = typeof shot.duration === "number" ? shot.duration : NaN;
  const speech = speechSeconds(shot.dialogue);
  if (!(d > 0) || speech === 0) return "";
  const need = speech + 0.5;
  return d < need ? T.lineTooLong(need.toFixed(1), d) : "";
}
