// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { BUILTIN_REGISTRY } from "./builtinRegistry";
import { applyBundle, DEFAULT_BUNDLE } from "./configLoader";
import {
  hasCapability,
  listModels,
  listModelsOfKind,
  listProviders,
  modelProviderName,
  modelsWithCapability,
  officialApiConfig,
  providerModelRows,
  toolWorkflowsFor,
} from "./modelRegistry";
import type { ModelDef, ProviderDef, Registry } from "./types";

function useRegistry(patch: Partial<Registry>) {
  applyBundle({ ...DEFAULT_BUNDLE, registry: { ...BUILTIN_REGISTRY, ...patch } });
}
afterEach(() => applyBundle(DEFAULT_BUNDLE));

const prov = (id: string, fields: Partial<ProviderDef>): ProviderDef => ({
  id,
  name: id.toUpperCase(),
  tag: "官方",
  mediaTypes: [],
  ...fields,
});
const model = (id: string, fields: Partial<ModelDef> = {}): ModelDef => ({
  id,
  provider: "p",
  mediaType: "image",
  ...fields,
});

describe("listProviders", () => {
  it.each([
    ["text", ["volc", "deepseek", "apimart"]],
    ["media", ["volc", "bailian", "apimart", "autodl"]],
    ["cloud", ["autodl-cloud", "xinggongyun", "runninghub"]],
  ] as const)("built-in %s providers", (kind, ids) => {
    expect(listProviders(kind).map((p) => p.id)).toEqual(ids);
  });

  it("texts per kind, falling back from the kind to text, then media", () => {
    const [volc] = listProviders("media");
    expect(volc.sub).toBe("Seedream 图像 / Seedance 视频 / 豆包语音");
    expect(listProviders("cloud").find((p) => p.id === "runninghub")?.sub).toBe(
      "托管式 ComfyUI 云 · 丰富工作流模板",
    );
  });

  it("a grouped provider is cloud only; equal ranks keep registry order; no rank sorts as 99", () => {
    useRegistry({
      providers: [
        prov("late", { mediaTypes: ["image"] }),
        prov("grouped", { mediaTypes: ["image"], group: "SaaS", order: { media: 0 } }),
        prov("b", { mediaTypes: ["image"], order: { media: 5 } }),
        prov("a", { mediaTypes: ["video"], order: { media: 5 } }),
        prov("top", { mediaTypes: ["audio"], order: { media: 98 } }),
        prov("mixed", { mediaTypes: ["cloud", "text"], order: { text: 1, cloud: 0 } }),
      ],
    });
    expect(listProviders("media").map((p) => p.id)).toEqual(["b", "a", "top", "late"]);
    expect(listProviders("cloud").map((p) => p.id)).toEqual(["mixed", "grouped"]);
    expect(listProviders("text").map((p) => p.id)).toEqual(["mixed"]);
  });
});

describe("providerModelRows", () => {
  it("keeps catalogue order, the saved switches, and drops rows of models gone", () => {
    useRegistry({
      models: [
        model("m1", { alias: "One", desc: "d", group: "G" }),
        model("m2", { mediaType: "video", pinned: true, direct: true }),
        model("off", { enabled: false }),
        model("other", { provider: "q" }),
        model("t", { mediaType: "text" }),
      ],
    });
    const saved = [
      { id: "gone", enabled: true },
      { id: "m2", enabled: false },
    ];
    expect(providerModelRows(saved, "p", "media")).toEqual([
      {
        id: "m1",
        alias: "One",
        type: "图像",
        enabled: true,
        pinned: false,
        fromBackend: true,
        desc: "d",
        group: "G",
        direct: false,
      },
      {
        id: "m2",
        alias: "m2",
        type: "视频",
        enabled: false,
        pinned: true,
        fromBackend: true,
        desc: "",
        group: "",
        direct: true,
      },
    ]);
    expect(providerModelRows(null, "p", "text").map((r) => [r.id, r.type])).toEqual([
      ["t", "文本"],
    ]);
    expect(providerModelRows([], "p", "cloud")).toEqual([]);
  });
});

describe("hasCapability", () => {
  const ref = (maxCount?: number, enabled?: boolean) => ({
    params: [
      {
        key: "ref_image",
        ...(maxCount === undefined ? {} : { maxCount }),
        ...(enabled === undefined ? {} : { enabled }),
      },
    ],
  });
  it.each([
    ["repaint, one reference image", ref(1), "repaint", false],
    ["repaint, three reference images", ref(3), "repaint", true],
    ["multiAngle, one reference image", ref(1), "multiAngle", true],
    ["multiAngle, references switched off", ref(3, false), "multiAngle", false],
    ["multiAngle, no reference parameter", { params: [] }, "multiAngle", false],
    ["any other capability", ref(3), "upscale", false],
    ["an explicit list wins", { ...ref(3), capabilities: ["multiAngle"] }, "repaint", false],
    ["an explicit list", { capabilities: ["repaint"] }, "repaint", true],
    ["a disabled model", { ...ref(3), enabled: false }, "repaint", false],
  ])("%s", (_n, fields, capability, expected) => {
    useRegistry({ models: [model("m", fields as Partial<ModelDef>)] });
    expect(hasCapability("m", capability)).toBe(expected);
  });

  it("absent models have none; modelsWithCapability filters the media models", () => {
    useRegistry({
      models: [model("a", ref(2)), model("b", { ...ref(2), mediaType: "video" }), model("c")],
    });
    expect(hasCapability("nope", "multiAngle")).toBe(false);
    expect(modelsWithCapability("repaint").map((m) => m.id)).toEqual(["a"]);
    expect(modelsWithCapability("repaint", "video").map((m) => m.id)).toEqual(["b"]);
  });
});

describe("model lookups", () => {
  it("provider names, official APIs, kinds and tool workflows", () => {
    useRegistry({
      models: [
        model("a", { provider: "volc", apiConfig: { submitPath: " /v1/submit " } }),
        model("b", { provider: "unknown", apiConfig: { submitPath: "  " } }),
        model("c", { provider: "volc", enabled: false }),
        model("d", { provider: "volc", mediaType: "audio" }),
      ],
      toolWorkflows: [
        {
          id: "w1",
          tool: "multiAngle",
          name: "A",
          providers: [{ providerId: "x" }, { providerId: "y", enabled: false }],
        },
        {
          id: "w2",
          tool: "multiAngle",
          name: "B",
          providers: [{ providerId: "y", enabled: false }],
        },
        {
          id: "w3",
          tool: "multiAngle",
          name: "C",
          enabled: false,
          providers: [{ providerId: "x" }],
        },
        { id: "w4", tool: "other", name: "D", providers: [{ providerId: "x" }] },
      ],
    });
    expect([modelProviderName("a"), modelProviderName("b"), modelProviderName("c")]).toEqual([
      "火山引擎",
      "unknown",
      "",
    ]);
    expect(officialApiConfig("a")).toEqual({ submitPath: " /v1/submit " });
    expect(officialApiConfig("b")).toBeNull();
    expect(listModels("media").map((m) => m.id)).toEqual(["a", "b", "d"]);
    expect(listModels("video")).toEqual([]);
    expect(listModelsOfKind("audio").map((m) => m.id)).toEqual(["d"]);
    expect(toolWorkflowsFor("multiAngle")).toEqual([
      { id: "w1", tool: "multiAngle", name: "A", providers: [{ providerId: "x" }] },
    ]);
  });
});
