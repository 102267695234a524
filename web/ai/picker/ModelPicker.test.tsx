import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render } from "@testing-library/react";
import { ModelPicker } from "./ModelPicker";
import { BUILTIN_REGISTRY } from "../catalogue/builtinRegistry";
import { applyBundle, DEFAULT_BUNDLE } from "../catalogue/configLoader";
import { resetProviderKeysForTests } from "../catalogue/providerKeys";
import { LOCAL_WORKFLOWS_KEY } from "../catalogue/localWorkflows";
import type { ModelDef } from "../catalogue/types";
import { ksamplerChain } from "../../tests/fakes/comfyWorkflows";

beforeEach(() => {
  localStorage.clear();
  resetProviderKeysForTests(false);
});
afterEach(() => {
  cleanup();
  applyBundle(DEFAULT_BUNDLE);
});

function openOn(model = "") {
  const view = render(
    <ModelPicker
      node={{ id: "n1", type: "image", params: { model } }}
      nodeDef={{ mediaType: "image" }}
      updateNode={vi.fn()}
    />,
  );
  fireEvent.click(view.container.querySelector(".gs-model-pick")!);
  const on = view.container.querySelector(".gs-model-prov.on") as HTMLElement;
  // a series heading or a row: something to pick
  const choices = view.container.querySelectorAll(
    ".gs-model-list .gs-series, .gs-model-list .gs-model-row",
  ).length;
  return { tab: on.getAttribute("data-provider"), choices };
}

const cloudModel: ModelDef = {
  id: "wf-portrait",
  provider: "xinggongyun",
  mediaType: "image",
  direct: true,
} as ModelDef;

describe("the tab the model picker opens on", () => {
  it("without cloud workflows and no model chosen: the first tab that has models", () => {
    applyBundle(DEFAULT_BUNDLE);
    expect(openOn()).toEqual({ tab: "volc", choices: 1 });
  });

  it("the user's own workflows count as models", () => {
    localStorage.setItem(
      LOCAL_WORKFLOWS_KEY,
      JSON.stringify([{ id: "w1", name: "风景", api: ksamplerChain(), group: "", createdAt: 1 }]),
    );
    expect(openOn().tab).toBe("__local__");
  });

  it("cloud workflows first when there are any; the chosen model's tab before all", () => {
    applyBundle({
      ...DEFAULT_BUNDLE,
      registry: { ...BUILTIN_REGISTRY, models: [...BUILTIN_REGISTRY.models, cloudModel] },
    });
    expect(openOn().tab).toBe("__cloud__");
    cleanup();
    expect(openOn("seedream-4-5").tab).toBe("volc");
  });
});
