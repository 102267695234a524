import { beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/react";
import { ModelPicker } from "./ModelPicker";
import { LOCAL_WORKFLOWS_KEY, listLocalWorkflows } from "../catalogue/localWorkflows";
import { resetProviderKeysForTests } from "../catalogue/providerKeys";
import { ksamplerChain } from "../../tests/fakes/comfyWorkflows";

beforeEach(() => {
  localStorage.clear();
  resetProviderKeysForTests(false);
});

function openPicker(model = "") {
  const updateNode = vi.fn();
  const view = render(
    <ModelPicker
      node={{ id: "n1", type: "image", params: { model } }}
      nodeDef={{ mediaType: "image" }}
      updateNode={updateNode}
    />,
  );
  fireEvent.click(view.container.querySelector(".gs-model-pick")!);
  fireEvent.click(view.container.querySelector(".gs-model-prov[data-provider='__local__']")!);
  return { ...view, updateNode };
}

const file = (name: string, text: string) => new File([text], name, { type: "application/json" });
const choose = (container: HTMLElement, f: File) =>
  fireEvent.change(container.querySelector("input[type=file]")!, { target: { files: [f] } });

describe("我的工作流 in the model picker", () => {
  it("imports an API-format file, lists it as a local: model, picks and removes it", async () => {
    const { container, updateNode } = openPicker();
    expect(
      screen.getByText("还没有导入的工作流——在 ComfyUI 里用「Save (API Format)」导出 JSON 后导入"),
    ).toBeInTheDocument();
    choose(container, file("人像-v2.json", JSON.stringify(ksamplerChain())));
    expect(await screen.findByText("已导入「人像-v2」")).toBeInTheDocument();
    const [stored] = listLocalWorkflows();
    expect(stored).toMatchObject({ name: "人像-v2", group: "人像-v2", api: ksamplerChain() });
    const row = container.querySelector(`.gs-model-row[data-model='local:${stored.id}']`)!;
    expect(row.textContent).toBe("人像-v2");
    fireEvent.click(row);
    expect(updateNode).toHaveBeenCalledWith("n1", {
      params: expect.objectContaining({ model: `local:${stored.id}` }),
    });
  });

  it("shows the picked local workflow's name on the button and removes it from the list", () => {
    localStorage.setItem(
      LOCAL_WORKFLOWS_KEY,
      JSON.stringify([{ id: "w1", name: "风景", api: ksamplerChain(), group: "", createdAt: 1 }]),
    );
    const { container } = openPicker("local:w1");
    expect(container.querySelector(".gs-model-pick")!.textContent).toBe("风景");
    const list = container.querySelector(".gs-local-list") as HTMLElement;
    fireEvent.click(within(list).getByTitle("从「我的工作流」移除「风景」"));
    expect(listLocalWorkflows()).toEqual([]);
    expect(container.querySelector(".gs-model-row[data-model='local:w1']")).toBeNull();
  });

  it.each([
    ["a file that is not JSON", file("a.json", "{nope"), "读不出这个文件：它不是有效的 JSON"],
    [
      "the interface format",
      file("ui.json", JSON.stringify({ nodes: [], links: [], "1": { class_type: "X" } })),
      "这不是 API 格式的工作流——请在 ComfyUI 里用「Save (API Format)」导出后再导入",
    ],
  ])("refuses %s and stores nothing", async (_label, f, message) => {
    const { container } = openPicker();
    choose(container, f);
    expect(await screen.findByText(message)).toBeInTheDocument();
    expect(localStorage.getItem(LOCAL_WORKFLOWS_KEY)).toBeNull();
  });
});
