// The shot rules on small tables: cast lists and inference, scenes by name, lengths and lines.
import { afterEach, describe, expect, it } from "vitest";
import { BUILTIN_REGISTRY } from "../../ai/catalogue/builtinRegistry";
import { applyBundle, DEFAULT_BUNDLE } from "../../ai/catalogue/configLoader";
import type { ModelDef } from "../../ai/catalogue/types";
import { normalizeStudio } from "../model/studioRecord";
import { newCharacter } from "../model/studioMakers";
import type { SceneAsset } from "../model/studioTypes";
import {
  durationIssue,
  inferCast,
  lineIssue,
  parseCastList,
  sceneIdByName,
  shotDurationRange,
  type DurationRange,
} from "./shotRules";

const who = (...names: string[]) => names.map((n, i) => ({ ...newCharacter(n), id: `c${i}` }));

describe("parseCastList", () => {
  it.each<[string, unknown, string[]]>([
    [
      "a list, trimmed, @ and brackets dropped",
      [" @林夏 ", "@@[周野]", "", 3],
      ["林夏", "周野", "3"],
    ],
    [
      "a text split at every separator",
      "林夏、周野，老陈,阿青/小白  大黑",
      ["林夏", "周野", "老陈", "阿青", "小白", "大黑"],
    ],
    ["an @ before the bracket; a blank splits", "@[林夏] 周野", ["林夏", "周野"]],
    ["anything else", { name: "林夏" }, []],
    ["nothing", undefined, []],
  ])("%s", (_, value, want) => expect(parseCastList(value)).toEqual(want));
});

describe("sceneIdByName", () => {
  const scenes = [
    { id: "a", name: " 警局 " },
    { id: "b", name: "旧城街口" },
    { id: "c", name: "旧城码头" },
  ] as SceneAsset[];
  it.each<[string, string, string | null]>([
    ["exact after trimming", "警局", "a"],
    ["one loose match", "警局大厅", "a"],
    ["two loose matches give none", "旧城", null],
    ["empty", "  ", null],
    ["unknown", "海边", null],
  ])("%s", (_, name, want) => expect(sceneIdByName(scenes, name)).toBe(want));
});

describe("inferCast", () => {
  const squad = who("队长", "副队长", "林夏");
  it.each<[string, { desc?: string; dialogue?: string; utterances?: unknown[] }, string[]]>([
    ["a plain mention of the longer name only", { desc: "副队长走进来" }, ["副队长"]],
    ["both names when both occur", { desc: "队长看着副队长" }, ["副队长", "队长"]],
    ["a speaker prefix with the full-width colon", { dialogue: "林夏：我回来了" }, ["林夏"]],
    ["a half-width colon is no prefix", { dialogue: "林夏:我回来了" }, []],
    [
      "prefixes after ；, with a voice-over mark",
      { dialogue: "队长：走；（画外）林夏：等等" },
      ["队长", "林夏"],
    ],
    [
      "@[name] first, then @name, then mentions",
      { desc: "@[林夏]回头，@副队长，队长在后" },
      ["林夏", "副队长", "队长"],
    ],
    [
      "speakers by id come first",
      { desc: "林夏", utterances: [{ speakerId: "c0", text: "x" }] },
      ["队长", "林夏"],
    ],
    ["the dialogue is not searched for mentions", { dialogue: "他说林夏来了" }, []],
  ])("%s", (_, shot, want) => expect(inferCast(shot, squad)).toEqual(want));

  it("a lone character is found by its plain name, and no characters give nothing", () => {
    expect(inferCast({ desc: "林夏走来" }, who("林夏"))).toEqual(["林夏"]);
    expect(inferCast({ desc: "@林夏" }, who("林夏"))).toEqual(["林夏"]);
    expect(inferCast({ desc: "@林夏" }, [])).toEqual([]);
  });

  it.each([
    ["inside another word", "夏天的雨落在窗上", []],
    ["standing on its own", "窗边，夏，低头不语", ["夏"]],
    ["at the start before a mark", "夏：走吧", ["夏"]],
  ])("a one-character name %s", (_, desc, want) => {
    expect(inferCast({ desc }, who("夏"))).toEqual(want);
    expect(inferCast({ desc: `${desc}，林夏在旁` }, who("夏", "林夏"))).toEqual(
      [...want, "林夏"].sort((a, b) => b.length - a.length),
    );
  });
});

describe("shot lengths", () => {
  const span: DurationRange = { min: 5, max: 10 };
  const steps: DurationRange = { min: 5, max: 10, options: [5, 10] };
  it.each<[string, number | null, DurationRange, string]>([
    ["no duration", null, span, ""],
    ["inside", 7, span, ""],
    ["short", 3, span, "时长 3 秒短于模型下限 5 秒"],
    ["long", 12, span, "时长 12 秒超过模型上限 10 秒"],
    ["off the options", 7, steps, "时长 7 秒不在模型档位（5 / 10 秒（档位））内"],
    ["on an option", 10, steps, ""],
  ])("durationIssue: %s", (_, duration, range, want) =>
    expect(durationIssue({ duration }, range)).toBe(want),
  );

  it.each<[string, number, string, string]>([
    [
      "12 characters in 2 s",
      2,
      "一二三四五 六七八九十\n十一",
      "台词念不完（约需 2.9 秒，本镜 2 秒）",
    ],
    ["enough time", 3, "一二三四五六七八九十十一", ""],
    ["no lines", 2, "  ", ""],
    ["no duration", 0, "一二三", ""],
  ])("lineIssue: %s", (_, duration, dialogue, want) =>
    expect(lineIssue({ duration, dialogue })).toBe(want),
  );

  afterEach(() => applyBundle(DEFAULT_BUNDLE));
  const video = (id: string, params: ModelDef["params"]): ModelDef =>
    ({ id, provider: "volc", mediaType: "video", params }) as ModelDef;
  it.each<[string, ModelDef["params"], DurationRange]>([
    [
      "options as numbers, texts and values",
      [{ key: "duration", options: [10, "5s", { value: "8" }, "x"] }],
      { min: 5, max: 10, options: [5, 8, 10] },
    ],
    ["min and max", [{ key: "duration", min: 4, max: 12 }], { min: 4, max: 12 }],
    ["max below min", [{ key: "duration", min: 8, max: 4 }], { min: 5, max: 10 }],
    ["no duration parameter", [{ key: "ratio", options: ["16:9"] }], { min: 5, max: 10 }],
  ])("shotDurationRange: %s", (_, params, want) => {
    applyBundle({
      ...DEFAULT_BUNDLE,
      registry: { ...BUILTIN_REGISTRY, models: [...BUILTIN_REGISTRY.models, video("vid", params)] },
    });
    const studio = normalizeStudio({ projectConfig: { videoModelId: "vid" } });
    expect(shotDurationRange(studio)).toEqual(want);
  });
});
