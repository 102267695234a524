import { describe, expect, it } from "vitest";
import type { FlowSkill } from "../ai/studioFlow";
import { normalizeStudio } from "../model/studioRecord";
import {
  chosenViewPreset,
  clampEpisodeFrom,
  clampEpisodeTo,
  formatHistoryTime,
  nextSkillSelection,
  renameInStudio,
  renameUsage,
  viewPresetList,
} from "./editorRules";

const studioWith = (scripts: string[], casts: string[][], voices: string[], characters: string[]) =>
  normalizeStudio({
    episodes: scripts.map((script, i) => ({ id: `e${i + 1}`, index: i + 1, script })),
    shots: casts.map((cast, i) => ({ id: `s${i}`, episodeId: "e1", cast })),
    assets: {
      characters: characters.map((name, i) => ({ id: `c${i}`, name })),
      voices: voices.map((name, i) => ({ id: `v${i}`, name })),
    },
  });

describe("carrying a rename", () => {
  it.each([
    {
      case: "a short name beside a longer cast name stays inside it",
      from: "小明",
      to: "阿明",
      scripts: ["小明：你好。王小明：嗯。", "没有他"],
      casts: [["小明", "王小明"], ["王小明"]],
      voices: ["小明", "王小明"],
      characters: ["小明", "王小明"],
      scriptsAfter: ["阿明：你好。王小明：嗯。", "没有他"],
      castsAfter: [["阿明", "王小明"], ["王小明"]],
      usage: { scriptHits: 1, episodes: [1], shots: 1, voices: 1 },
    },
    {
      case: "a Latin name inside a longer word stays",
      from: "Ann",
      to: "Anna",
      scripts: ["Ann: hi. Annie: hey. (Ann) 和Ann见面 Ann2"],
      casts: [["Annie"]],
      voices: [],
      characters: ["Ann"],
      scriptsAfter: ["Anna: hi. Annie: hey. (Anna) 和Anna见面 Ann2"],
      castsAfter: [["Annie"]],
      usage: { scriptHits: 3, episodes: [1], shots: 0, voices: 0 },
    },
    {
      case: "a name used nowhere",
      from: "老周",
      to: "周叔",
      scripts: ["周一见"],
      casts: [[]],
      voices: ["老周头"],
      characters: ["老周"],
      scriptsAfter: ["周一见"],
      castsAfter: [[]],
      usage: { scriptHits: 0, episodes: [], shots: 0, voices: 0 },
    },
  ])("$case", (c) => {
    const studio = studioWith(c.scripts, c.casts, c.voices, c.characters);
    const usage = renameUsage(studio, c.from);
    expect(usage).toMatchObject(c.usage);
    expect(usage.script || usage.cast || usage.voice).toBe(
      c.usage.scriptHits + c.usage.shots + c.usage.voices > 0,
    );
    const next = renameInStudio(studio, c.from, c.to);
    expect(next.episodes!.map((e) => e.script)).toEqual(c.scriptsAfter);
    expect(next.shots!.map((s) => s.cast)).toEqual(c.castsAfter);
    expect(next.assets!.voices.map((v) => v.name)).toEqual(
      c.voices.map((v) => (v === c.from ? c.to : v)),
    );
  });
});

describe("the stage fields", () => {
  it.each([
    ["", 1, 9999],
    ["0", 1, 9999],
    ["abc", 1, 9999],
    ["-3", 1, 1],
    ["2.6", 3, 3],
    ["12", 12, 12],
  ])("%j stores %d as the first and %d as the last episode", (value, from, to) => {
    expect(clampEpisodeFrom(value)).toBe(from);
    expect(clampEpisodeTo(value)).toBe(to);
  });
});

const skill = (id: number, over: Partial<FlowSkill> = {}): FlowSkill => ({
  id,
  name: `技能${id}`,
  ...over,
});

describe("skill chips and view presets", () => {
  const all = [
    skill(1, { required: true }),
    skill(2, { category: "light", selection: "single" }),
    skill(3, { category: "light", selection: "single" }),
    skill(4, { category: "light" }),
    skill(5),
  ];
  it.each([
    ["a required skill is never removed", ["1"], 1, ["1"]],
    ["a missing required skill is added", [], 1, ["1"]],
    ["a selected skill is removed", ["1", "5"], 5, ["1"]],
    [
      "a single skill replaces the others of its category",
      ["1", "2", "4", "5"],
      3,
      ["1", "5", "3"],
    ],
    ["any other skill is added", ["1", "2"], 4, ["1", "2", "4"]],
  ])("%s", (_, selected, clicked, after) => {
    expect(
      nextSkillSelection(
        selected,
        all.find((s) => s.id === clicked)!,
        all,
      ),
    ).toEqual(after);
  });

  it("presets come from the catalogue, then the step's own, and a stored one no longer offered gives the first", () => {
    const presets = viewPresetList(
      [skill(12, { category: "view" }), skill(13, { category: "story" })],
      [skill(12, { category: "view" }), skill(14, { category: "view" }), skill(5)],
    );
    expect(presets.map((p) => p.id)).toEqual([12, 14]);
    expect(chosenViewPreset(presets, "14")).toBe("14");
    expect(chosenViewPreset(presets, "99")).toBe("12");
    expect(chosenViewPreset([], "14")).toBe("");
  });
});

it("history times read month-day hour:minute, and nothing for 0", () => {
  expect(formatHistoryTime(new Date(2026, 2, 7, 9, 5).getTime())).toBe("03-07 09:05");
  expect(formatHistoryTime(0)).toBe("");
});
