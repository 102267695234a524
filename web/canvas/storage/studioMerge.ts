// The studio record of "project.json" merged by its parts when both sides changed the file:
// episodes, characters, scenes, props, voices and shots record by record (by id), the project
// settings field by field, every other part of the studio as a whole but its view (ours stays).
// What one side changed lands; a part changed on both sides keeps our version and is named, so
// the caller can keep the other side's file beside ours and say which parts it differs in.
import { normalizeStudio } from "../../studio/model/studioRecord";
import type { Studio } from "../../studio/model/studioTypes";
import { mergeKeys, mergeRecords, mergeValue, type ListRule, type Stored } from "./recordMerge";
import { STUDIO_PART_LABELS as L } from "./storageTexts";

// An episode renumbered keeps a default title in step with its number.
const renumberEpisode = (e: Stored, n: number): Stored => ({
  ...e,
  index: n,
  title: e.title === `第 ${String(e.index)} 集` ? `第 ${n} 集` : e.title,
});

// The record lists, how they are read off the studio, and how a named record is told.
const LISTS: (ListRule & { get: (s: Studio) => Stored[]; label: (item: Stored) => string })[] = [
  {
    key: "episodes",
    get: (s) => s.episodes as unknown as Stored[],
    label: (e) => L.episode(String(e.title ?? "")),
    numbering: { key: "index", renumber: renumberEpisode },
  },
  {
    key: "characters",
    get: (s) => s.assets.characters as unknown as Stored[],
    label: (c) => L.character(String(c.name ?? "")),
  },
  {
    key: "scenes",
    get: (s) => s.assets.scenes as unknown as Stored[],
    label: (c) => L.scene(String(c.name ?? "")),
  },
  {
    key: "props",
    get: (s) => s.assets.props as unknown as Stored[],
    label: (c) => L.prop(String(c.name ?? "")),
  },
  {
    key: "voices",
    get: (s) => s.assets.voices as unknown as Stored[],
    label: (c) => L.voice(String(c.name ?? "")),
  },
  {
    key: "shots",
    get: (s) => s.shots as unknown as Stored[],
    label: (c) => L.shot(Number(c.index ?? 0)),
    numbering: { key: "index", within: "episodeId" },
    livesIn: [{ field: "episodeId", list: "episodes" }],
  },
];

const listsOf = (s: Studio) => Object.fromEntries(LISTS.map((l) => [l.key, [...l.get(s)]]));

// The studio's view (where the user left it) is no edit of the project: it never conflicts, is
// never taken from the other side, and the view on screen here stays.
const OWN_KEYS = new Set(["episodes", "assets", "shots", "projectConfig", "lastView"]);

/**
 * A record or part the merge named: a record of a studio list by id, a studio part ("studio")
 * or project setting ("projectConfig") by key, a key of the project file ("project").
 */
export interface NamedRef {
  list: string;
  id: string;
  /** As the notice names it. */
  label: string;
}

export interface StudioMerge {
  studio: Studio;
  /** The parts changed on both sides, as the user is told of them. */
  conflicts: string[];
  /** The same, as references "恢复此版本" takes back. */
  named: NamedRef[];
  /** Whether anything of the other side was taken. */
  took: boolean;
}

/** `base`: the studio as last written or read; absent when unknown (every difference conflicts). */
export function mergeStudio(base: unknown, ours: unknown, theirs: unknown): StudioMerge {
  const b = base === undefined ? undefined : normalizeStudio(base);
  const o = normalizeStudio(ours);
  const t = normalizeStudio(theirs);
  const conflicts: string[] = [];
  const refs: NamedRef[] = [];
  const lists = mergeRecords(b ? listsOf(b) : null, listsOf(o), listsOf(t), LISTS);
  for (const n of lists.named) {
    const record = n.ours ?? n.theirs ?? {};
    const label = LISTS.find((l) => l.key === n.list)!.label(record);
    conflicts.push(label);
    refs.push({ list: n.list, id: String(record.id), label });
  }
  let took = lists.took;
  const config = mergeKeys(
    b?.projectConfig as unknown as Stored | undefined,
    o.projectConfig as unknown as Stored,
    t.projectConfig as unknown as Stored,
  );
  if (config.conflicts.length > 0) conflicts.push(L.settings);
  for (const key of config.conflicts)
    refs.push({ list: "projectConfig", id: key, label: L.settings });
  if (config.took) took = true;
  const rest: Stored = {};
  // a part only the other side has (an answer not yet taken there) is merged too
  const keys = new Set([...Object.keys(o), ...Object.keys(t)] as (keyof Studio)[]);
  for (const key of keys) {
    if (OWN_KEYS.has(key)) continue;
    const got = mergeValue(b?.[key], o[key], t[key]);
    if (got.conflict) {
      conflicts.push(L.part(key));
      refs.push({ list: "studio", id: key, label: L.part(key) });
    }
    if (got.took) took = true;
    rest[key] = got.value;
  }
  const { episodes, characters, scenes, props, voices, shots } = lists.lists;
  const named = [...new Set(conflicts)];
  if (!took) return { studio: o, conflicts: named, named: refs, took };
  const merged = {
    ...o,
    ...rest,
    projectConfig: config.value,
    episodes,
    assets: { characters, scenes, props, voices },
    shots,
  };
  return { studio: normalizeStudio(merged), conflicts: named, named: refs, took };
}

/**
 * Our studio with the other side's version of the named records and parts only: a record the
 * other side does not have goes, one only it has comes back; all else of ours stays.
 */
export function takeNamed(ours: unknown, theirs: unknown, refs: readonly NamedRef[]): Studio {
  const o = normalizeStudio(ours);
  const t = normalizeStudio(theirs);
  const lists = listsOf(o);
  const out: Stored = { ...o, projectConfig: { ...o.projectConfig } };
  for (const ref of refs) {
    if (ref.list === "studio") out[ref.id] = (t as unknown as Stored)[ref.id];
    else if (ref.list === "projectConfig")
      (out.projectConfig as Stored)[ref.id] = (t.projectConfig as unknown as Stored)[ref.id];
    else if (lists[ref.list]) {
      const there = LISTS.find((l) => l.key === ref.list)!.get(t);
      const theirsOne = there.find((r) => r.id === ref.id);
      const list = lists[ref.list];
      const at = list.findIndex((r) => r.id === ref.id);
      if (at >= 0 && theirsOne) list.splice(at, 1, theirsOne);
      else if (at >= 0) list.splice(at, 1);
      else if (theirsOne) list.push(theirsOne);
    }
  }
  const { episodes, characters, scenes, props, voices, shots } = lists;
  return normalizeStudio({
    ...out,
    episodes,
    assets: { characters, scenes, props, voices },
    shots,
  });
}
