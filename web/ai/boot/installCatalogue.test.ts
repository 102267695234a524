import { afterEach, describe, expect, it } from "vitest";
import { useAppStore } from "../../canvas/model/appStore";
import { generation, hasCapability as storeHasCapability } from "../../canvas/model/generationSeam";
import { BUILTIN_REGISTRY } from "../catalogue/builtinRegistry";
import { applyBundle, DEFAULT_BUNDLE } from "../catalogue/configLoader";
import { installCatalogue } from "./installCatalogue";

afterEach(() => applyBundle(DEFAULT_BUNDLE));

describe("installCatalogue", () => {
  it("answers the store's capability questions from the catalogue and fills its instance pool", () => {
    const instance = {
      providerId: "xinggongyun",
      instanceId: "i1",
      name: "A",
      baseUrl: "http://i1:8188",
    };
    localStorage.setItem("varneActiveInstance", JSON.stringify(instance));
    applyBundle({
      ...DEFAULT_BUNDLE,
      registry: {
        ...BUILTIN_REGISTRY,
        models: [
          {
            id: "edit-1",
            provider: "volc",
            mediaType: "image",
            params: [{ key: "ref_image", maxCount: 3 }],
          },
        ],
      },
    });
    expect(storeHasCapability("edit-1", "repaint")).toBe(false);
    installCatalogue();
    installCatalogue();
    expect(storeHasCapability("edit-1", "repaint")).toBe(true);
    expect(generation().refCapability("edit-1", "image")).toEqual({ on: true, max: 3 });
    expect(generation().refCapability("edit-1", "video")).toEqual({ on: false, max: 1 });
    expect(generation().modelProviderName("edit-1")).toBe("火山引擎");
    expect(useAppStore.getState().instancePool).toEqual([instance]);
  });
});
