// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { BUILTIN_REGISTRY } from "./builtinRegistry";
import { applyBundle, DEFAULT_BUNDLE } from "./configLoader";
import {
  carryParamsToModel,
  checkRequiredParams,
  checkRequiredRefs,
  controlKind,
  controlWidth,
  enabledOptions,
  isPromptLikeKey,
  modelDefaults,
  optionBadge,
  paramOptions,
  promptPlaceholder,
  refCapability,
  repairEnumParams,
  splitBadge,
  visibleParams,
} from "./paramSchema";
import type { ModelDef, ParamDef } from "./types";

function withModels(...models: ModelDef[]) {
  applyBundle({
    ...DEFAULT_BUNDLE,
    registry: { ...BUILTIN_REGISTRY, models: [...BUILTIN_REGISTRY.models, ...models] },
  });
}
afterEach(() => applyBundle(DEFAULT_BUNDLE));

const m = (id: string, fields: Partial<ModelDef>): ModelDef => ({
  id,
  provider: "volc",
  mediaType: "image",
  ...fields,
});
const keys = (list: ParamDef[]) => list.map((d) => d.key);

describe("visibleParams", () => {
  it.each<[string, ModelDef | null, string, string[]]>([
    [
      "built-in fallback for an image model without params",
      m("plain", {}),
      "image",
      ["size", "count"],
    ],
    ["no fallback for text nodes", m("t", { mediaType: "text" }), "text", []],
    ["an unknown model uses the fallback", null, "video", ["genMode", "ratio", "duration"]],
    [
      "own params: references hidden, prompt-like keys only on request, switched-off ones gone",
      m("own", {
        params: [
          { key: "ref_image", maxCount: 2 },
          { key: "negative_prompt" },
          { key: "prompt_extra", show: true },
          { key: "image_caption" },
          { key: "Text" },
          { key: "seed", panel: false },
          { key: "steps", enabled: false },
          { key: "cfg" },
        ],
      }),
      "image",
      ["prompt_extra", "cfg"],
    ],
    [
      "a direct model shows a declared reference but hides counts",
      m("wf", {
        direct: true,
        params: [{ key: "ref_image" }, { key: "count" }, { key: "Batch" }, { key: "seed" }],
      }),
      "image",
      ["ref_image", "seed"],
    ],
    [
      "a fallback with a mapping object shows only the bound keys",
      m("mapped", { mediaType: "video", paramMapping: { duration: { node: "3" } } }),
      "video",
      ["duration"],
    ],
    [
      "a mapping list binds from, else key, else param",
      m("mapped2", { mediaType: "video", paramMapping: [{ from: "ratio" }, { param: "genMode" }] }),
      "video",
      ["genMode", "ratio"],
    ],
    [
      "a switched-off model keeps its schema",
      m("off", { enabled: false, params: [{ key: "q" }] }),
      "image",
      ["q"],
    ],
  ])("%s", (_n, model, type, expected) => {
    if (model) withModels(model);
    expect(keys(visibleParams(model?.id ?? "nope", type))).toEqual(expected);
  });

  it.each([
    ["prompt", true],
    ["NEGATIVE_PROMPT", true],
    ["text", true],
    ["text_en", false],
    ["caption", true],
    ["my_caption_2", true],
    ["captions", false],
  ])("isPromptLikeKey(%s) is %s", (key, expected) => {
    expect(isPromptLikeKey(key)).toBe(expected);
  });
});

describe("defaults", () => {
  it("fills absent, null and empty values from def and never changes a value that is present", () => {
    withModels(
      m("d", {
        params: [
          { key: "a", def: "x" },
          { key: "b", def: 2 },
          { key: "c", def: "" },
          { key: "prompt", def: "p", show: true },
          { key: "ref_image", def: "r" },
        ],
      }),
    );
    expect(modelDefaults("d", "image", { a: null, b: 0 })).toEqual({ a: "x", b: 0 });
    expect(modelDefaults("d", "image", { a: "" })).toEqual({ a: "x", b: 2 });
  });
});

describe("options and controls", () => {
  const def = (fields: Partial<ParamDef>): ParamDef => ({ key: "k", ...fields });

  it("normalises options, drops empty values and offers all when all are switched off", () => {
    const d = def({
      options: [
        "1K",
        { value: 2, label: "2K · 推荐" },
        { label: "x" },
        { value: "4K", enabled: false, recommended: true },
      ],
    });
    expect(paramOptions(d)).toEqual([
      { label: "1K", value: "1K" },
      { label: "2K · 推荐", value: "2" },
      { label: "4K", value: "4K", enabled: false, recommended: true },
    ]);
    expect(enabledOptions(d).map((o) => o.value)).toEqual(["1K", "2"]);
    const allOff = def({
      options: [
        { value: "a", enabled: false },
        { value: "b", enabled: false },
      ],
    });
    expect(enabledOptions(allOff).map((o) => o.value)).toEqual(["a", "b"]);
    expect(splitBadge(" 2K · 推荐 ")).toEqual({ main: "2K", badge: "推荐" });
    expect(optionBadge(paramOptions(d)[2])).toEqual({ main: "4K", badge: "荐", rec: true });
  });

  it.each<[string, Partial<ParamDef>, string, number]>([
    ["ratio", { type: "ratio", options: ["1:1", "16:9", "9:16"] }, "ratio", 106],
    ["enum of five", { type: "enum", options: ["a", "b", "c", "d", "e"] }, "select", 999],
    ["enum of four", { type: "enum", options: ["a", "b", "c", "d"] }, "segment", 4 * 28.5 + 15],
    [
      "select keyed ratio",
      { key: "ratio", type: "select", options: ["16:9", "9:16"] },
      "ratio",
      69,
    ],
    [
      "select keyed ratio, not ratios",
      { key: "ratio", type: "select", options: ["wide", "tall"] },
      "select",
      999,
    ],
    ["segment 1K 2K 4K", { type: "segment", options: ["1K", "2K", "4K"] }, "segment", 115],
    [
      "segment with a fourth option",
      { type: "segment", options: ["1K", "2K", "4K", "8K"] },
      "segment",
      155,
    ],
    [
      "segment of Chinese labels",
      { type: "segment", options: ["文生视频", "首尾帧"] },
      "segment",
      44 + 22 + 33 + 22 + 5,
    ],
    ["integer", { type: "integer" }, "number", 110],
    ["switch", { type: "switch" }, "switch", 46],
    ["textarea", { type: "textarea" }, "text", 999],
    ["no type", {}, "text", 999],
  ])("%s", (_n, fields, kind, width) => {
    const d = def(fields);
    expect(controlKind(d)).toBe(kind);
    expect(controlWidth(d)).toBeCloseTo(width);
  });
});

describe("refCapability", () => {
  it.each<[string, Partial<ParamDef> | null, { on: boolean; max: number }]>([
    ["no descriptor", null, { on: false, max: 1 }],
    ["maxCount 0", { maxCount: 0 }, { on: false, max: 1 }],
    ["no maxCount", {}, { on: true, max: 1 }],
    ["max_count 4", { max_count: 4 }, { on: true, max: 4 }],
    ["switched off", { maxCount: 3, enabled: false }, { on: false, max: 3 }],
    [
      "a count that is not a number",
      { maxCount: "many" as unknown as number },
      { on: false, max: 1 },
    ],
  ])("%s", (_n, fields, expected) => {
    withModels(m("r", { params: fields ? [{ key: "ref_image", ...fields }] : [] }));
    expect(refCapability("r", "image")).toEqual(expected);
  });
});

describe("placeholders", () => {
  it("the model's tip, else the kind's text", () => {
    withModels(m("tip", { promptTip: "写台词", enabled: false }), m("blank", { promptTip: "  " }));
    expect(promptPlaceholder("tip", "image")).toBe("写台词");
    expect(promptPlaceholder("blank", "audio")).toMatch(/^输入要合成的台词文本/);
    expect(promptPlaceholder(null, "other")).toMatch(/^描述主体、动作/);
  });
});

describe("carryParamsToModel", () => {
  const target = m("t3", {
    params: [
      { key: "ratio", type: "ratio", options: ["1:1", "16:9", "9:16"], def: "1:1" },
      { key: "style", type: "segment", options: ["a", "b"], def: "b" },
      { key: "free", type: "text" },
      { key: "tier", type: "segment", options: ["x", "y"] },
    ],
  });
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["3:2 goes to the nearest ratio", { ratio: "3:2" }, { ratio: "16:9" }],
    ["2:3 goes to 9:16", { ratio: "2:3" }, { ratio: "9:16" }],
    ["an offered value stays", { ratio: "1:1", style: "a" }, { ratio: "1:1", style: "a" }],
    ["an unknown value takes def", { style: "zzz" }, { style: "b" }],
    ["an absent value takes the first option without def", {}, { tier: "x" }],
    ["values without options stay", { free: "hello" }, { free: "hello" }],
  ])("%s", (_n, params, expected) => {
    withModels(target);
    expect(carryParamsToModel({ old: 1, ...params }, "t3", "image")).toMatchObject({
      old: 1,
      model: "t3",
      ...expected,
    });
  });

  it("switching to the built-in Seedance from 2:3 sets 9:16", () => {
    expect(carryParamsToModel({ ratio: "2:3" }, "doubao-seedance", "video")).toMatchObject({
      ratio: "9:16",
      model: "doubao-seedance",
    });
  });
});

describe("checks before a run", () => {
  it("repairs a stored choice the model no longer offers, leaving empty values", () => {
    withModels(
      m("e", {
        params: [
          { key: "ratio", options: ["1:1", "16:9"], def: "16:9" },
          { key: "q", options: ["hi", { value: "lo", enabled: false }] },
        ],
      }),
    );
    expect(repairEnumParams("e", "image", { ratio: "1:1", q: "lo" })).toBeNull();
    expect(repairEnumParams("e", "image", { ratio: "3:2", q: "" })).toEqual({
      ratio: "16:9",
      q: "",
    });
    expect(repairEnumParams("e", "image", { q: "mid" })).toEqual({ q: "hi" });
  });

  it("required parameters and references", () => {
    withModels(
      m("req", {
        params: [
          { key: "prompt", label: "提示词", required: true, show: true },
          { key: "seed", label: "种子", required: true },
          { key: "ref_image", required: true },
          { key: "ref_audio", required: true, requiredTip: "请连一段音频" },
        ],
      }),
    );
    expect(checkRequiredParams("req", "image", {}, "  ")).toBe(
      "「提示词」为必填项，请填写后再生成",
    );
    expect(checkRequiredParams("req", "image", {}, "猫")).toBe("「种子」为必填项，请填写后再生成");
    expect(checkRequiredParams("req", "image", { seed: 3 }, "猫")).toBeNull();
    expect(checkRequiredRefs("req", {})).toBe("该模型需要参考图：请从画布图片节点连线或本地上传");
    expect(checkRequiredRefs("req", { image: 1 })).toBe("请连一段音频");
    expect(checkRequiredRefs("req", { image: 1, audio: 2 })).toBeNull();
  });
});
