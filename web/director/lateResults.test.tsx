// Results that come back after the user has moved on land on what asked for them: a model
// import in the scene and folder it was picked in, a motion file's status and clip on the
// figure it was picked for, whatever is shown when they end.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { boxObj } from "../tests/fixtures/make-director-models.mjs";
import { A, B, twoProjectDesk } from "../tests/director/twoProjects";
import { freshStorageEachTest } from "../tests/support/storageModes";
import type { EditorSnapshot } from "./model/records";

/** A gate each slow step waits at until the test opens it. */
function gate() {
  let open = () => {};
  const shut = new Promise<void>((r) => (open = r));
  return { shut, open: () => open() };
}
const slow = vi.hoisted(() => ({
  parse: null as null | Promise<void>,
  check: null as null | Promise<void>,
  panorama: null as null | Promise<void>,
}));
vi.mock("./panorama", () => ({
  importPanorama: async (file: File) => {
    await slow.panorama;
    return {
      id: "pano-1",
      fileName: file.name,
      name: "海边",
      projectionMode: "equirectangular" as const,
      url: "director-asset://local/pano-1",
      storageKey: "pano-1",
      byteLength: file.size,
    };
  },
}));
vi.mock("./modelFiles", async (original) => {
  const real = await original<typeof import("./modelFiles")>();
  return {
    ...real,
    parseModelFile: async (...args: Parameters<typeof real.parseModelFile>) => {
      await slow.parse;
      return real.parseModelFile(...args);
    },
  };
});
vi.mock("./animationCheck", () => ({
  inspectAnimationFile: async () => {
    await slow.check;
    return {
      format: "fbx",
      clips: [{ name: "挥手", duration: 1.2, trackCount: 4 }],
      clipCount: 1,
      rigProfile: "bip",
      hasValidMotion: true,
      warnings: [],
    };
  },
}));

freshStorageEachTest();

const stops: (() => void | Promise<void>)[] = [];
afterEach(async () => {
  cleanup();
  slow.parse = null;
  slow.check = null;
  slow.panorama = null;
  for (const stop of stops.splice(0)) await stop();
});

const page = () => twoProjectDesk(stops);

// Late results wait for real reads and writes of the fake disk: room for a loaded machine.
const LATE = { timeout: 15000 };

const pick = (input: Element, file: File) => fireEvent.change(input, { target: { files: [file] } });

describe("a model import that ends after another project is opened", () => {
  it("lands in the scene and folder it was picked in, and nothing in the one shown", async () => {
    const t = await page();
    await t.store().openScopedScene(null, { id: "pa", dir: A });
    const { ViewportToolbar } = await import("./panels/ViewportToolbar");
    render(createElement(ViewportToolbar));
    const parse = gate();
    slow.parse = parse.shut;
    pick(
      document.querySelector('input[type="file"][accept^=".fbx,.obj,.glb"]')!,
      new File([boxObj([1, 1, 1])], "箱子.obj"),
    );
    await t.store().openScopedScene(null, { id: "pb", dir: B });
    parse.open();
    await waitFor(
      () => expect(t.scene(A)?.project.assets.some((a) => a.name === "箱子")).toBe(true),
      LATE,
    );
    await t.persistence.flushScene();
    const inA = t.scene(A)!.project;
    const asset = inA.assets.find((a) => a.name === "箱子")!;
    expect(inA.objects.some((o) => o.assetRefId === asset.id)).toBe(true);
    expect(t.files(A)).toEqual([`${asset.storageKey}.obj`]);
    // nothing of it in the project shown meanwhile
    expect(t.store().project.assets.some((a) => a.name === "箱子")).toBe(false);
    expect(t.scene(B)?.project.assets.some((a) => a.name === "箱子") ?? false).toBe(false);
    expect(t.files(B)).toEqual([]);
    // and back in the first project it is on the stage
    await t.store().openScopedScene(null, { id: "pa", dir: A });
    expect(t.store().project.objects.some((o) => o.assetRefId === asset.id)).toBe(true);
  });
});

describe("a motion file picked for one figure", () => {
  it("keeps its status and clip on that figure while another is selected", async () => {
    const t = await page();
    await t.store().openScopedScene(null, { id: "pa", dir: A });
    // two imported figures: the built-in mannequin takes no motion files
    const figure = (key: string) => {
      t.store().addImportedAsset({
        kind: "character",
        fileName: `${key}.fbx`,
        name: key,
        url: `director-asset://local/${key}`,
        storageKey: key,
        assetSource: "local",
        characterRigProfile: "bip",
        characterImportReadiness: "ready",
      });
      return t.store().selectedObjectIds.at(-1)!;
    };
    const first = figure("k1");
    const second = figure("k2");
    const { CharacterInspector } = await import("./panels/CharacterInspector");
    render(createElement(CharacterInspector));
    fireEvent.click(screen.getByRole("button", { name: "动作" }));
    const check = gate();
    slow.check = check.shut;
    pick(screen.getByLabelText("选择人物动作文件"), new File(["motion"], "挥手.fbx"));
    expect(await screen.findByRole("status")).toHaveTextContent("正在检查动作文件...");
    act(() => t.store().selectObject(first));
    // the other figure's tab says nothing of it, and offers its own import
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("button", { name: "导入动作" })).toBeEnabled();
    check.open();
    const action = (id: string) =>
      t.store().project.objects.find((o) => o.id === id)!.characterRig?.actionPresetId ?? null;
    await waitFor(() => expect(action(second)).toMatch(/^imported-action:/), LATE);
    expect(action(first)).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();
    act(() => t.store().selectObject(second));
    expect(screen.getByRole("status")).toHaveTextContent("已导入 1 个动作，正在预览第一段");
  });
});

describe("a still and a background that end after another project is opened", () => {
  it("a toolbar still goes to its camera in the scene it was taken in", async () => {
    const t = await page();
    await t.store().openScopedScene(null, { id: "pa", dir: A });
    const camera = t.store().addCameraShot();
    t.store().setActiveCamera(camera);
    t.store().setViewMode("camera");
    const { registerViewportCapture, unregisterViewportCapture } =
      await import("./viewportServices");
    const shot = gate();
    registerViewportCapture(async () => {
      await shot.shut;
      return [{ url: "director-asset://local/still-1", storageKey: "still-1" }];
    });
    stops.push(unregisterViewportCapture);
    const { ViewportToolbar } = await import("./panels/ViewportToolbar");
    render(createElement(ViewportToolbar));
    fireEvent.click(screen.getByRole("button", { name: "当前视角截图" }));
    await t.store().openScopedScene(null, { id: "pb", dir: B });
    shot.open();
    const capturesIn = (p: EditorSnapshot["project"] | undefined) =>
      (p?.cameras ?? []).flatMap((c) => c.captures.map((x) => `${c.id}:${x.storageKey}`));
    await waitFor(
      () => expect(capturesIn(t.scene(A)?.project)).toEqual([`${camera}:still-1`]),
      LATE,
    );
    expect(capturesIn(t.store().project)).toEqual([]);
  });

  it("a panorama becomes the background of the scene it was picked in", async () => {
    const t = await page();
    await t.store().openScopedScene(null, { id: "pa", dir: A });
    t.store().openSceneInspector();
    const { SceneInspector } = await import("./panels/SceneInspector");
    render(createElement(SceneInspector));
    const picture = gate();
    slow.panorama = picture.shut;
    pick(screen.getByLabelText("选择全景图文件"), new File(["jpg"], "海边.jpg"));
    await t.store().openScopedScene(null, { id: "pb", dir: B });
    picture.open();
    await waitFor(
      () => expect(t.scene(A)?.project.panoramaAssetId).toBe("local_panorama_pano-1"),
      LATE,
    );
    expect(t.store().project.panoramaAssetId).toBeNull();
  });
});
