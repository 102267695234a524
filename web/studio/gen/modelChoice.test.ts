import { beforeEach, describe, expect, it } from "vitest";
import type { ParamDef } from "../../ai/catalogue/types";
import { cacheFlow, useGenCatalogue } from "../../tests/support/studioGenRig";
import type { PromptRef } from "../model/promptBuilders";
import { defaultStudio, newCharacter } from "../model/studioMakers";
import { newShot } from "../model/shotRepair";
import type { Shot, Studio } from "../model/studioTypes";
import { initialStudioState, useStudioStore } from "../studioStore";
import {
  autoPickModel,
  listKeyedModels,
  matchParamOption,
  pickStepModel,
  pickVideoMode,
  readStepDefaults,
  selectedStepSkills,
  sizeParamsFor,
  stepModelOptions,
  videoModelCaps,
} from "./modelChoice";
import { STEP_MEDIA_TYPES } from "./StepDefaults";

beforeEach(() => {
  localStorage.clear();
  useGenCatalogue();
  useStudioStore.setState(initialStudioState());
});

describe("matchParamOption", () => {
  const def = (options: ParamDef["options"], d?: string): ParamDef => ({
    key: "ratio",
    options,
    def: d,
  });
  it.each<[string, ParamDef | null, string, string]>([
    ["the nearest ratio by log", def(["1:1", "4:3", "21:9"]), "16:9", "21:9"],
    ["an equal value", def(["1:1", "16:9"]), " 16:9 ", "16:9"],
    ["an equal label", def([{ value: "wide", label: "16:9" }]), "16:9", "wide"],
    [
      "a label that starts with it",
      def([
        { value: "1k", label: "1K" },
        { value: "2048", label: "2K · 推荐" },
      ]),
      "2K",
      "2048",
    ],
    ["the earliest of equally near", def(["2:1", "1:2", "1:1"]), "1:1.0001", "1:1"],
    ["ratio-less options skipped", def(["auto", "3:4"]), "9:16", "3:4"],
    ["the default when nothing matches", def(["auto", "hd"], "hd"), "16:9", "hd"],
    ["the default for a blank wish", def(["1:1", "16:9"], "16:9"), "", "16:9"],
    ["the first when the default is not an option", def(["1:1", "16:9"], "4:5"), "", "1:1"],
    ["nothing without options", def([]), "16:9", ""],
    ["nothing without a ParamDef", null, "16:9", ""],
  ])("%s", (_, param, wanted, value) => {
    expect(matchParamOption(param, wanted)).toBe(value);
  });
});

describe("sizeParamsFor", () => {
  it.each<[string, string, { ratio?: string; tier?: string }, object]>([
    [
      "a ratio ParamDef and the tier as a label",
      "img-plain",
      { ratio: "16:9", tier: "1080p" },
      { ratio: "16:9", resolution: "2048" },
    ],
    ["the default ratio without a wish", "img-plain", {}, { ratio: "9:16", resolution: "1k" }],
    [
      "a model without size ParamDefs",
      "vid-single",
      { ratio: "16:9", tier: "4K" },
      { size: "16:9", resolution: "4K" },
    ],
    [
      "a model missing from the catalogue",
      "gone",
      { ratio: "1:1", tier: "720p" },
      { size: "1:1", resolution: "1K" },
    ],
  ])("%s", (_, model, wish, out) => {
    expect(sizeParamsFor(model, wish)).toEqual(out);
  });
});

describe("model choice of a step", () => {
  it("without a cached flow picks a keyed provider's model that takes the reference", () => {
    expect(autoPickModel("image")).toBe("img-ref");
    expect(autoPickModel("image", "image")).toBe("img-ref");
    // No keyed video model takes an audio reference: the first provider's first passing one, else none.
    expect(autoPickModel("video", "audio")).toBe("");
    expect(autoPickModel("audio")).toBe("voice-tts");
    expect(listKeyedModels("image", "image")).toEqual([
      { id: "img-ref", label: "甲云 · 参考图", provider: "甲云" },
    ]);
    expect(listKeyedModels("image").map((m) => m.label)).toEqual([
      "甲云 · 参考图",
      "甲云 · 纯文生图",
      "云端工作流 · 云生图",
    ]);
  });

  it.each<
    [
      string,
      Parameters<typeof cacheFlow>[0] | null,
      { refKind?: string; explicit?: string },
      string,
    ]
  >([
    ["no flow: the explicit model", null, { explicit: "img-noref" }, "img-noref"],
    ["no flow: the auto pick", null, {}, "img-ref"],
    [
      "no flow: a model without the reference is passed over",
      null,
      { refKind: "image" },
      "img-ref",
    ],
    [
      "a listed explicit model",
      [
        {
          key: "frame",
          models: [
            { id: "img-plain", name: "甲" },
            { id: "img-ref", name: "乙", default: true },
          ],
        },
      ],
      { explicit: "img-plain" },
      "img-plain",
    ],
    [
      "an unlisted explicit model gives the step's default",
      [
        {
          key: "frame",
          models: [
            { id: "img-plain", name: "甲" },
            { id: "img-ref", name: "乙", default: true },
          ],
        },
      ],
      { explicit: "gone" },
      "img-ref",
    ],
    [
      "a step without a default takes its first",
      [{ key: "frame", models: [{ id: "img-plain", name: "甲" }] }],
      {},
      "img-plain",
    ],
    [
      "a flow whose step lists none: the explicit model",
      [{ key: "video" }],
      { explicit: "img-noref" },
      "img-noref",
    ],
    ["a flow whose step lists none and no explicit: none", [{ key: "video" }], {}, ""],
  ])("pickStepModel: %s", (_, flow, options, model) => {
    if (flow) cacheFlow(flow);
    expect(pickStepModel("frame", "image", options)).toBe(model);
  });

  it("stepModelOptions: the flow's list, nothing for a step the flow lists none for, keyed models without a flow", () => {
    expect(stepModelOptions("frame", "image", "image").map((m) => m.id)).toEqual(["img-ref"]);
    cacheFlow([{ key: "frame", models: [{ id: "img-plain", name: "纯文", provider: "甲云" }] }]);
    expect(stepModelOptions("frame", "image")).toEqual([
      { id: "img-plain", label: "甲云 · 纯文", provider: "甲云" },
    ]);
    expect(stepModelOptions("video", "video")).toEqual([]);
  });

  it("readStepDefaults drops a model the step no longer lists and the grid's model entry", () => {
    const studio = defaultStudio();
    studio.projectConfig.stepDefaults = {
      frame: { model: "img-ref", params: { ratio: "16:9", model: "img-ref" } },
    };
    expect(readStepDefaults(studio, "frame")).toEqual({
      model: "img-ref",
      params: { ratio: "16:9" },
    });
    cacheFlow([{ key: "frame", models: [{ id: "img-plain", name: "纯文" }] }]);
    expect(readStepDefaults(studio, "frame")).toEqual({ model: "", params: { ratio: "16:9" } });
    expect(readStepDefaults(studio, "video")).toEqual({ model: "", params: {} });
  });

  it("selectedStepSkills reads the selection of the step's tab", () => {
    useStudioStore.setState({ skillSel: { assets: ["3", "7"], storyboard: ["9"] } });
    expect(selectedStepSkills("assets_scene")).toEqual(["3", "7"]);
    expect(selectedStepSkills("video")).toEqual(["9"]);
    expect(selectedStepSkills("audio")).toEqual([]);
    expect(selectedStepSkills("outline")).toEqual([]);
  });
});

// ---- video mode ----

function castStudio(): Studio {
  const s = defaultStudio();
  const withMain = (id: string, name: string, pic: string) => {
    const c = { ...newCharacter(name), id };
    c.slots = {
      ...c.slots,
      main: { ...c.slots.main, status: "selected", media: [pic], selectedMedia: pic },
    };
    return c;
  };
  const viewsOnly = { ...newCharacter("丙"), id: "c3" };
  viewsOnly.slots = {
    ...viewsOnly.slots,
    multiview: { ...viewsOnly.slots.multiview, selectedMedia: "c3-views.png" },
  };
  const asset = (id: string, name: string, refMedia: string | null) => ({
    id,
    name,
    description: "",
    refMedia,
    chainGroupId: null,
    status: "done" as const,
    error: null,
    variants: [],
  });
  s.assets = {
    characters: [
      withMain("c1", "甲", "c1.png"),
      withMain("c2", "乙", "c2.png"),
      viewsOnly,
      { ...newCharacter("丁"), id: "c4" },
    ],
    scenes: [
      {
        ...asset("sc1", "祠堂", "sc1.png"),
        angles: [{ ...asset("a1", "侧面", "sc1-a1.png"), angles: undefined } as never],
      },
    ],
    props: [asset("p1", "灯笼", "p1.png"), asset("p2", "空道具", null)],
    voices: [],
  };
  return s;
}
const shot = (fields: Partial<Shot>): Shot => ({
  ...newShot({ episodeId: "e1", index: 1 }),
  id: "s1",
  ...fields,
});

describe("pickVideoMode", () => {
  const studio = castStudio();
  const ref2vaShot = shot({ charIds: ["c1", "c2"], sceneId: "sc1", propIds: ["p1", "p2"] });
  it.each<[string, Partial<Shot>, string | null, string, string[], string[]]>([
    [
      "a first frame with a single-picture model",
      { frameImage: "f.png", needsEndFrame: true },
      "vid-single",
      "i2va",
      ["frame:f.png"],
      [],
    ],
    [
      "a first and end frame with a first/last model",
      { frameImage: "f.png", endFrameImage: "t.png", needsEndFrame: true },
      "vid-fl",
      "fl2va",
      ["frame:f.png", "tail:t.png"],
      [],
    ],
    [
      "a first/last model without the end frame",
      { frameImage: "f.png", needsEndFrame: true },
      "vid-fl",
      "fl2va",
      ["frame:f.png"],
      ["需要首尾帧模式但尾帧图缺失，将仅以首帧生成"],
    ],
    [
      "the first refs entry as first frame",
      { refs: ["r.png"] },
      "vid-fl",
      "i2va",
      ["frame:r.png"],
      [],
    ],
    [
      "no first frame, even with needsEndFrame",
      { needsEndFrame: true },
      "vid-fl",
      "ref2va",
      [],
      ["没有可连接的参考图，将以纯文字生成"],
    ],
    [
      "ref2va cut at the model's maximum of 2",
      ref2vaShot,
      "vid-fl",
      "ref2va",
      ["character:c1.png", "character:c2.png"],
      ["已裁掉场景「祠堂」（模型上限 2 张）", "已裁掉道具「灯笼」（模型上限 2 张）"],
    ],
    [
      "ref2va without a model takes one picture",
      ref2vaShot,
      null,
      "ref2va",
      ["character:c1.png"],
      [
        "已裁掉角色「乙」（模型上限 1 张）",
        "已裁掉场景「祠堂」（模型上限 1 张）",
        "已裁掉道具「灯笼」（模型上限 1 张）",
      ],
    ],
    [
      "a model missing from the catalogue takes one picture",
      { charIds: ["c1"], sceneId: "sc1", sceneAngleId: "a1" },
      "gone",
      "ref2va",
      ["character:c1.png"],
      ["已裁掉场景「祠堂」（模型上限 1 张）"],
    ],
    [
      "a cast member without a picture, and one with only views",
      { cast: ["丁", "丙"] },
      "vid-fl",
      "ref2va",
      ["character:c3-views.png"],
      ["角色「丁」还没有主形象图"],
    ],
  ])("%s", (_, fields, model, mode, pictures, warnings) => {
    const result = pickVideoMode({ shot: shot(fields), studio, model });
    expect(result.mode).toBe(mode);
    expect(result.pictures.map((p) => `${p.kind}:${p.rel}`)).toEqual(pictures);
    expect(result.pictures.map((p) => p.n)).toEqual(pictures.map((_, i) => i + 1));
    expect(result.warnings).toEqual(warnings);
  });

  it("marks a picture taken from a multi-view sheet", () => {
    const { pictures } = pickVideoMode({
      shot: shot({ charIds: ["c3"] }),
      studio,
      model: "vid-fl",
    });
    expect(pictures[0]).toMatchObject({
      role: "character",
      id: "c3",
      label: "丙",
      isMultiview: true,
    });
  });

  it("takes given references in order and names the assets the canvas lacks", () => {
    const refs: PromptRef[] = [
      { n: 1, kind: "character", name: "甲", nodeId: "n1", rel: "assets/a.png" },
      { n: 2, kind: "frame", name: "乙", nodeId: "n2", refMedia: "assets/f.png" },
    ];
    const result = pickVideoMode({ shot: ref2vaShot, studio, model: "vid-fl", refs });
    expect(result.pictures).toEqual([
      { n: 1, role: "character", id: "n1", label: "甲", kind: "character", rel: "assets/a.png" },
      { n: 2, role: "frame", id: "n2", label: "乙", kind: "frame", rel: "assets/f.png" },
    ]);
    expect(result.warnings).toEqual(["资产有图但画布未建节点：乙", "资产有图但画布未建节点：祠堂"]);
  });
});

describe("videoModelCaps", () => {
  it.each<[string, string | null, (s: Studio) => void, object]>([
    [
      "a first/last model",
      "vid-fl",
      () => {},
      { supportsRef: true, maxRefImages: 2, supportsFirstLastFrame: true, supportsT2V: true },
    ],
    [
      "a single-picture model",
      "vid-single",
      () => {},
      { supportsRef: false, maxRefImages: 1, supportsFirstLastFrame: false, supportsT2V: true },
    ],
    [
      "the step's saved parameters override the model's default",
      "vid-fl",
      (s) => (s.projectConfig.stepDefaults = { video: { model: "", params: { genMode: "单图" } } }),
      { supportsFirstLastFrame: false },
    ],
    [
      "no model: the project's video model",
      null,
      (s) => (s.projectConfig.videoModelId = "vid-single"),
      { supportsRef: false, maxRefImages: 1, supportsFirstLastFrame: false, supportsT2V: true },
    ],
    [
      "a disabled model takes no reference",
      "vid-off",
      () => {},
      { supportsRef: false, maxRefImages: 1 },
    ],
  ])("%s", (_, model, edit, caps) => {
    const studio = defaultStudio();
    edit(studio);
    expect(videoModelCaps(model, studio)).toMatchObject(caps);
  });
});

describe("the media type of a step", () => {
  it("is audio for the voices, video for the video step, else image", () => {
    expect(STEP_MEDIA_TYPES).toMatchObject({
      assets_voice: "audio",
      video: "video",
      frame: "image",
      assets_character_views: "image",
    });
  });
});
