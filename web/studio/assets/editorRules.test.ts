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
  renameOnCanvas,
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

describe("one rename rule for every text", () => {
  const studio = () =>
    normalizeStudio({
      outline: {
        text: "林夏回到旧城。林夏的哥哥林夏生不肯见她。",
        logline: "林夏回家",
        synopsis: "",
        characters: [{ name: "林夏", role: "女主", look: "红围巾", anchor: "" }],
      },
      episodes: [
        { id: "e1", index: 1, title: "林夏归来", synopsis: "林夏下车", script: "林夏：到了。" },
      ],
      shots: [
        {
          id: "s1",
          episodeId: "e1",
          cast: ["林夏"],
          charIds: ["lin"],
          costume: { 林夏: "雨衣" },
          description: "林夏推门",
          framePrompt: "林夏站在门口",
          motion: "林夏转身",
          endFrame: "林夏背影",
          utterances: [{ kind: "line", speakerId: "lin", speaker: "林夏", text: "我回来了" }],
          refs: ["assets/c1/images/林夏.png"],
        },
      ],
      assets: {
        characters: [
          { id: "lin", name: "林夏", imagePrompt: "林夏全身立绘" },
          { id: "lxs", name: "林夏生", personality: "林夏的哥哥" },
        ],
        voices: [{ id: "v1", name: "林夏" }],
      },
    });

  it("reaches the outline, the shots' texts, lines, costumes and other profiles, never ids or files", () => {
    const s = studio();
    const usage = renameUsage(s, "林夏");
    expect(usage).toMatchObject({ scriptHits: 1, shots: 1, voices: 1, other: true });
    const next = { ...s, ...renameInStudio(s, "林夏", "林雪") };
    expect(next.outline.text).toBe("林雪回到旧城。林雪的哥哥林夏生不肯见她。");
    expect(next.outline.logline).toBe("林雪回家");
    expect(next.outline.characters[0].name).toBe("林雪");
    expect(next.episodes[0]).toMatchObject({
      title: "林雪归来",
      synopsis: "林雪下车",
      script: "林雪：到了。",
    });
    expect(next.shots[0]).toMatchObject({
      cast: ["林雪"],
      charIds: ["lin"],
      costume: { 林雪: "雨衣" },
      description: "林雪推门",
      framePrompt: "林雪站在门口",
      motion: "林雪转身",
      endFrame: "林雪背影",
      refs: ["assets/c1/images/林夏.png"],
    });
    expect(next.shots[0].utterances[0]).toMatchObject({ speakerId: "lin", speaker: "林雪" });
    expect(next.assets.voices[0].name).toBe("林雪");
    // the card's own name is the editor's to change; a longer name keeps its part
    expect(next.assets.characters.map((c) => c.name)).toEqual(["林夏", "林夏生"]);
    expect(next.assets.characters[0].imagePrompt).toBe("林雪全身立绘");
    expect(next.assets.characters[1].personality).toBe("林雪的哥哥");
    expect(renameUsage(next, "林夏")).toMatchObject({
      script: false,
      cast: false,
      voice: false,
      other: false,
    });
  });

  it("reaches the canvas's titles, prompts, mirror texts and group names", () => {
    const s = studio();
    const canvas = {
      id: "c1",
      name: "画布",
      nodes: [
        {
          id: "n1",
          type: "image",
          title: "林夏 · 主形象",
          prompt: "林夏全身",
          params: {},
          output: "assets/c1/images/林夏.png",
        },
        {
          id: "n2",
          type: "text",
          title: "第1集 剧本",
          prompt: "",
          params: { text: "林夏：到了。林夏生：嗯。" },
        },
        { id: "n3", type: "text", title: "无关", prompt: "", params: { text: "雨" } },
      ],
      edges: [],
      groups: [{ id: "g1", name: "林夏 · 角色档案", nodeIds: ["n1"] }],
    } as never;
    expect(renameUsage(s, "林夏", [canvas]).otherHits).toBeGreaterThan(
      renameUsage(s, "林夏").otherHits,
    );
    const next = renameOnCanvas(canvas, s, "林夏", "林雪");
    expect(next.nodes.map((n) => [n.title, n.prompt, n.params.text ?? null])).toEqual([
      ["林雪 · 主形象", "林雪全身", null],
      ["第1集 剧本", "", "林雪：到了。林夏生：嗯。"],
      ["无关", "", "雨"],
    ]);
    expect(next.nodes[0].output).toBe("assets/c1/images/林夏.png");
    expect(next.nodes[2]).toBe((canvas as { nodes: unknown[] }).nodes[2]);
    expect(next.groups[0].name).toBe("林雪 · 角色档案");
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
