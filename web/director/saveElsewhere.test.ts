// The director's scene as one of the project's files. "另存到…": the whole folder goes along
// (pictures, the scene's files, the studio), the scene as the stage holds it, and the stage's
// writes follow it to the new folder; what neither the old folder nor memory holds is named.
// Ctrl+S in the desk writes the scene at once and says how it went.
import { waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { freshStorageEachTest } from "../tests/support/storageModes";
import { twoSides, type DirectorSide } from "../tests/support/twoSides";

freshStorageEachTest();

const stops: (() => void)[] = [];
afterEach(() => {
  for (const stop of stops.splice(0)) stop();
});

const ELSEWHERE = "/home/user/备份盘";
const PICTURE = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);
const MODEL = new Uint8Array([0x67, 0x6c, 0x54, 0x46, 9, 9]);

async function rig() {
  const t = await twoSides({ director: true });
  const d = t.director.desktop as DirectorSide;
  const picture = `assets/${t.canvasId}/images/still.png`;
  t.disk.put(`${t.dir}/${picture}`, PICTURE);
  t.disk.put(`${t.dir}/director/files/model-1.glb`, MODEL);
  const { createDefaultProject, defaultEditorSnapshot } = await import("./model/project");
  const scene = defaultEditorSnapshot(createDefaultProject());
  scene.project.assets.push({
    id: "local_asset_model-1",
    kind: "prop",
    sourceType: "model",
    fileName: "人物.glb",
    name: "人物",
    url: "director-asset://local/model-1",
    assetSource: "local",
    modelFormat: "glb",
    storageKey: "model-1",
    byteLength: MODEL.length,
  } as (typeof scene.project.assets)[number]);
  t.disk.put(`${t.dir}/director/scene.json`, JSON.stringify({ ...scene, savedAt: 1 }));
  const s = t.desktop.store.getState();
  s.addNode("image", { x: 0, y: 0 });
  s.updateNode(t.desktop.store.getState().selectedNodeId!, { output: picture, title: "剧照" });
  await t.desktop.autosave.flushAutosave();
  stops.push(d.scene.installScenePersistence());
  await d.store.useDirectorStore.getState().openScopedScene(null, d.scene.activeSceneProject());
  // Moved on the stage and not yet written: only memory holds it.
  d.store.useDirectorStore
    .getState()
    .updateObjectTransform("char_default_a", { position: [3, 0, 0] });
  t.disk.mkdirp(ELSEWHERE);
  t.shell.answerDialogs(ELSEWHERE);
  return { t, d, picture };
}

const sceneX = (text: string | undefined) =>
  (
    JSON.parse(text ?? "{}") as {
      project: { objects: { id: string; transform: { position: number[] } }[] };
    }
  ).project.objects.find((o) => o.id === "char_default_a")!.transform.position[0];

describe("另存到… with a director scene", () => {
  it("carries every file of the folder and the stage's scene; the stage writes there next", async () => {
    const { t, d, picture } = await rig();
    t.disk.put(`${t.dir}/pending-tasks.json`, "[]");
    const to = (await t.desktop.store.getState().saveProjectElsewhere())!;
    expect(to).toBe(`${ELSEWHERE}/共用项目`);
    expect(t.disk.read(`${to}/${picture}`)).toEqual(PICTURE);
    expect(t.disk.read(`${to}/director/files/model-1.glb`)).toEqual(MODEL);
    expect(t.disk.text(`${to}/pending-tasks.json`)).toBe("[]");
    expect(sceneX(t.disk.text(`${to}/director/scene.json`))).toBe(3);
    expect(JSON.parse(t.disk.text(`${to}/project.json`)!).studio).toBeTruthy();
    expect(t.desktop.store.getState().toast).toBe(`已另存到 ${to}`);
    // The old folder is left as it was.
    expect(sceneX(t.disk.text(`${t.dir}/director/scene.json`))).toBe(0);

    d.store.useDirectorStore
      .getState()
      .updateObjectTransform("char_default_a", { position: [5, 0, 0] });
    await d.scene.flushScene();
    expect(sceneX(t.disk.text(`${to}/director/scene.json`))).toBe(5);
    expect(sceneX(t.disk.text(`${t.dir}/director/scene.json`))).toBe(0);
  });

  it("the folder gone: the scene comes from memory, and what is nowhere else is named", async () => {
    const { t, d, picture } = await rig();
    t.disk.remove(t.dir, true);
    await d.scene.flushScene();
    // The scene's failure is the project's: the top bar says so whatever the canvas says.
    const app = t.desktop.store.getState();
    expect(app.sceneSaveError).toContain("项目文件夹不存在");
    const { projectSave } = await import("../canvas/model/saveState");
    expect(projectSave(app).state).toBe("error");

    const to = (await t.desktop.store.getState().saveProjectElsewhere())!;
    expect(sceneX(t.disk.text(`${to}/director/scene.json`))).toBe(3);
    expect(t.disk.exists(`${to}/${picture}`)).toBe(false);
    const told = t.desktop.store.getState().toast ?? "";
    expect(told).toContain(`已另存到 ${to}`);
    expect(told).toContain("still.png");
    expect(told).toContain("人物.glb");
    expect(projectSave(t.desktop.store.getState()).state).not.toBe("error");
    expect(d.store.useDirectorStore.getState().persistenceError).toBeNull();
  });
});

describe("Ctrl+S in the desk", () => {
  const WAIT = { timeout: 5000 };
  const ctrlS = () =>
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true }));

  it("writes the scene now and says so", async () => {
    const { t } = await rig();
    stops.push(t.desktop.autosave.installAutosave());
    ctrlS();
    await waitFor(() => expect(t.desktop.store.getState().toast).toBe("已保存"), WAIT);
    expect(sceneX(t.disk.text(`${t.dir}/director/scene.json`))).toBe(3);
  });

  it("with the folder gone, says why, and the project's save state is a failure", async () => {
    const { t } = await rig();
    stops.push(t.desktop.autosave.installAutosave());
    t.disk.remove(t.dir, true);
    ctrlS();
    await waitFor(
      () => expect(t.desktop.store.getState().toast).toContain("项目文件夹不存在"),
      WAIT,
    );
    expect(t.desktop.store.getState().sceneSaveError).toContain("导演台场景保存失败");
  });
});
