// An object whose stored file is gone or unreadable says so on the scene's list, with what to
// do, once the stage has tried to draw it; a file put back takes the word away.
import { act, cleanup, render, screen } from "@testing-library/react";
import { File as NodeFile } from "node:buffer";
import { readFile } from "node:fs/promises";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { writeDirectorModels } from "../tests/fixtures/make-director-models.mjs";
import { memoryDirectorFiles } from "../tests/support/memoryDirectorFiles";
import { freshStorageEachTest } from "../tests/support/storageModes";
import { setDirectorFileStore } from "./fileStore";
import type { DirectorAsset } from "./model/records";
import { SceneHierarchy } from "./panels/SceneHierarchy";
import { initialDirectorState, useDirectorStore } from "./store";
import { CharacterFigure, ImportedModelView } from "./viewport/figures";

freshStorageEachTest();
const File = NodeFile as unknown as typeof globalThis.File;
const files = memoryDirectorFiles();
let box: File;
beforeAll(async () => {
  const paths = (await writeDirectorModels()).paths;
  setDirectorFileStore(files);
  box = new File([await readFile(paths["box.obj"])], "box.obj");
  files.files.set("good", box);
  files.files.set("bad", new File([await readFile(paths["garbage.fbx"])], "garbage.fbx"));
  files.files.set("empty", new File([""], "empty.obj"));
});
afterEach(() => cleanup());

const store = () => useDirectorStore.getState();
const asset = (key: string, fileName: string, kind: "prop" | "character" = "prop") =>
  ({
    kind,
    fileName,
    name: key,
    url: `director-asset://local/${key}`,
    storageKey: key,
    assetSource: "local",
  }) satisfies Partial<DirectorAsset>;

/** What the stage does for each object: draws it from its file. */
async function drawAll() {
  for (const o of store().project.objects) {
    const a = store().project.assets.find((x) => x.id === o.assetRefId);
    if (!a) continue;
    const view =
      o.kind === "character"
        ? new CharacterFigure({
            objectId: o.id,
            bodyType: "mannequin",
            colour: "#ffffff",
            rigType: "mixamo",
            asset: a,
          })
        : new ImportedModelView(a, "#ffffff");
    await act(() => view.ready);
    view.dispose();
  }
}
const note = (name: string) =>
  screen
    .getByText(name, { selector: ".object-name" })
    .closest(".object-row-wrap")!
    .querySelector('[role="note"]')?.textContent ?? null;

describe("the scene's list and the stored files", () => {
  it("tells of a gone and an unreadable file with what to do, and not of one that draws", async () => {
    useDirectorStore.setState(initialDirectorState());
    for (const [key, name, kind] of [
      ["good", "box.obj", "prop"],
      ["gone", "lamp.glb", "prop"],
      ["bad", "garbage.fbx", "prop"],
      ["empty", "empty.obj", "prop"],
      ["away", "hero.fbx", "character"],
    ] as const)
      store().addImportedAsset(asset(key, name, kind));
    render(<SceneHierarchy />);
    await drawAll();
    expect(note("good")).toBeNull();
    expect(note("gone")).toBe(
      "模型文件 lamp.glb 已丢失，台上画不出它：请把文件放回项目文件夹的 director/files，或用“导入本地模型”重新导入后删掉这一项",
    );
    expect(note("bad")).toMatch(
      /^模型文件 garbage\.fbx 读不出来，台上画不出它（模型文件无法读取（FBX）：.+）：请重新导出后用“导入本地模型”导入，再删掉这一项$/,
    );
    expect(note("empty")).toBe(
      "模型文件 empty.obj 读不出来，台上画不出它（文件里没有可显示的模型）：请重新导出后用“导入本地模型”导入，再删掉这一项",
    );
    expect(note("away")).toMatch(/^模型文件 hero\.fbx 已丢失/);

    // the file put back draws again, and its word goes
    files.files.set("gone", new File([box], "lamp.obj"));
    const gone = store().project.assets.find((a) => a.storageKey === "gone")!;
    const view = new ImportedModelView({ ...gone, fileName: "lamp.obj" }, "#ffffff");
    await act(() => view.ready);
    view.dispose();
    expect(note("gone")).toBeNull();
  });
});
