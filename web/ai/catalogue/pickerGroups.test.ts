import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BUILTIN_REGISTRY } from "./builtinRegistry";
import { applyBundle, DEFAULT_BUNDLE } from "./configLoader";
import { resetProviderKeysForTests, writeProviderRecord } from "./providerKeys";
import type { ModelDef, Registry } from "./types";
import { cloudGroup, pickerProviders, seriesGroups, type PickerModel } from "./pickerGroups";

function useRegistry(patch: Partial<Registry>) {
  applyBundle({ ...DEFAULT_BUNDLE, registry: { ...BUILTIN_REGISTRY, ...patch } });
}
beforeEach(() => {
  localStorage.clear();
  resetProviderKeysForTests(false);
});
afterEach(() => applyBundle(DEFAULT_BUNDLE));

const ids = (groups: ReturnType<typeof pickerProviders>) =>
  groups.map((g) => [g.providerId, g.models.map((m) => m.id), g.hasKey]);

describe("pickerProviders", () => {
  it("built-in registry: a video node lists Seedance under 火山引擎 and not the pinned image model", () => {
    const groups = pickerProviders("video");
    expect(ids(groups)).toEqual([["volc", ["doubao-seedance"], false]]);
    expect(groups[0].providerName).toBe("火山引擎");
    expect(ids(pickerProviders("image"))).toEqual([["volc", ["seedream-4-5"], false]]);
    expect(pickerProviders("text")).toEqual([]);
    expect(pickerProviders("cloud")).toEqual([]);
  });

  it("the user's records first, switched-off rows gone but pinned models kept, direct models left to the cloud group", () => {
    const m = (id: string, fields: Partial<ModelDef> = {}): ModelDef => ({
      id,
      provider: "apimart",
      mediaType: "image",
      ...fields,
    });
    useRegistry({
      models: [
        m("a1"),
        m("a2"),
        m("pin", { pinned: true }),
        m("wf", { direct: true, provider: "xinggongyun" }),
        m("vol", { provider: "volc" }),
        m("custom-1", { provider: "mine" }),
      ],
    });
    writeProviderRecord("mine", { apiKey: "k" });
    writeProviderRecord("apimart", {
      apiKey: "k2",
      mediaModels: [
        { id: "a2", enabled: false },
        { id: "pin", enabled: false },
      ],
    });
    expect(ids(pickerProviders("image"))).toEqual([
      ["mine", ["custom-1"], true],
      ["apimart", ["a1", "pin"], true],
      ["volc", ["vol"], false],
    ]);
    expect(pickerProviders("image")[0].providerName).toBe("mine");
    expect(cloudGroup("image").models.map((x) => x.id)).toEqual(["wf"]);
    expect(cloudGroup("video").models).toEqual([]);
  });

  it("an unreadable provider map lists nothing", () => {
    localStorage.setItem("varneProviders", "{broken");
    expect(pickerProviders("image")).toEqual([]);
  });
});

describe("seriesGroups", () => {
  const pm = (id: string, group = ""): PickerModel => ({ id, alias: id, group });
  it("flat series first, then series by sort and name, then 未分组; hidden series drop their models", () => {
    const models = [
      pm("a", "乙"),
      pm("b", "甲"),
      pm("c", "Flat"),
      pm("d", "Off"),
      pm("e"),
      pm("f", "未知"),
      pm("g", " 甲 "),
    ];
    const series = [
      { name: "乙", sort: 1 },
      { name: "甲", sort: 1 },
      { name: "Flat", grouped: false },
      { name: "Off", enabled: false },
      { name: "Empty" },
      { sort: 0 } as never,
    ];
    expect(seriesGroups(models, series)).toEqual([
      { name: "", items: [pm("c", "Flat")], flat: true },
      { name: "甲", items: [pm("b", "甲"), pm("g", " 甲 ")] },
      { name: "乙", items: [pm("a", "乙")] },
      { name: "未分组", items: [pm("e"), pm("f", "未知")], ungrouped: true },
    ]);
  });
});
