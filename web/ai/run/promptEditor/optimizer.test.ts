import { afterEach, describe, expect, it } from "vitest";
import { applyBundle, DEFAULT_BUNDLE } from "../../catalogue/configLoader";
import { BUILTIN_REGISTRY } from "../../catalogue/builtinRegistry";
import { PROVIDERS_KEY } from "../../catalogue/providerKeys";
import type { ModelDef, ProviderDef } from "../../catalogue/types";
import {
  findOptimizerModel,
  generationContext,
  groupOptimizerModels,
  OPTIMIZER_CHOICE,
  optimizerModels,
  readOptimizerChoice,
  saveOptimizerChoice,
} from "./optimizer";

const provider = (id: string, name: string) =>
  ({ id, name, tag: "", mediaTypes: ["text"] }) as ProviderDef;
const model = (id: string, p: string, extra: Partial<ModelDef> = {}) =>
  ({ id, provider: p, mediaType: "text", optimizeEnabled: true, ...extra }) as ModelDef;

function catalogue(keys: Record<string, string>) {
  applyBundle({
    ...DEFAULT_BUNDLE,
    registry: {
      ...BUILTIN_REGISTRY,
      providers: [provider("pa", "甲"), provider("pb", "乙")],
      models: [
        model("a1", "pa", { alias: "甲一", optimizeNote: "快" }),
        model("b1", "pb"),
        model("a2", "pa"),
        model("off", "pa", { enabled: false }),
        model("img", "pa", { mediaType: "image" }),
        model("plain", "pa", { optimizeEnabled: false }),
        model("x1", "px"),
      ],
    },
  });
  const map = Object.fromEntries(Object.entries(keys).map(([id, apiKey]) => [id, { apiKey }]));
  localStorage.setItem(PROVIDERS_KEY, JSON.stringify(map));
}

afterEach(() => {
  applyBundle(DEFAULT_BUNDLE);
  localStorage.clear();
});

describe("optimiser models", () => {
  it("lists enabled text models with optimising on whose provider has a key, grouped", () => {
    catalogue({ pa: "k1", pb: "k2", px: "k3" });
    const list = optimizerModels();
    expect(list.map((m) => m.model)).toEqual(["a1", "b1", "a2", "x1"]);
    expect(list[0]).toEqual({
      provider: "pa",
      model: "a1",
      alias: "甲一",
      note: "快",
      providerName: "甲",
    });
    expect(list[3]).toMatchObject({ alias: "x1", note: "", providerName: "px" });
    expect(groupOptimizerModels(list).map((g) => [g.name, g.items.map((i) => i.model)])).toEqual([
      ["甲", ["a1", "a2"]],
      ["乙", ["b1"]],
      ["px", ["x1"]],
    ]);
  });

  it("a stored choice whose provider lost its key finds nothing", () => {
    catalogue({ pa: "k1", pb: "k2" });
    saveOptimizerChoice({ provider: "pb", model: "b1" });
    expect(findOptimizerModel(optimizerModels(), readOptimizerChoice())?.alias).toBe("b1");
    catalogue({ pa: "k1" });
    expect(findOptimizerModel(optimizerModels(), readOptimizerChoice())).toBeNull();
    expect(findOptimizerModel(optimizerModels(), null)).toBeNull();
  });

  it.each([
    [null, null],
    ["{bad", null],
    ['["x"]', null],
    ['{"provider":"p","model":"m","x":1}', { provider: "p", model: "m" }],
  ])("reads the stored choice %s", (raw, expected) => {
    if (raw !== null) localStorage.setItem(OPTIMIZER_CHOICE, raw);
    expect(readOptimizerChoice()).toEqual(expected);
  });

  it("saving none removes the key", () => {
    saveOptimizerChoice({ provider: "p", model: "m" });
    expect(localStorage.getItem(OPTIMIZER_CHOICE)).toBe('{"provider":"p","model":"m"}');
    saveOptimizerChoice(null);
    expect(localStorage.getItem(OPTIMIZER_CHOICE)).toBeNull();
  });
});

it.each([
  [{}, { mediaType: "image" }],
  [
    { genMode: 2, duration: 5, ratio: "16:9", size: "1024", resolution: 720, count: 3 },
    {
      mediaType: "image",
      genMode: "2",
      duration: 5,
      aspectRatio: "16:9",
      resolution: "720",
      count: 3,
    },
  ],
  [
    { duration: 0, count: Number.NaN, size: "1:1", genMode: "" },
    { mediaType: "image", aspectRatio: "1:1" },
  ],
])("generationContext %j", (params, expected) => {
  expect(generationContext("image", params)).toEqual(expected);
});
