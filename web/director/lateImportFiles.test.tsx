// A model import is stored in its project's folder before its scene names it: a reopening of
// that project in between must not take the file for one no scene wants.
import { cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import { createElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { boxObj } from "../tests/fixtures/make-director-models.mjs";
import { A, B, twoProjectDesk } from "../tests/director/twoProjects";
import { freshStorageEachTest } from "../tests/support/storageModes";
import type { EditorSnapshot } from "./model/records";

const slow = vi.hoisted(() => ({ stored: null as null | Promise<void> }));
// the file is in the folder, and its scene does not name it yet, until the test lets it on
vi.mock("./sceneFiles", async (original) => {
  const real = await original<typeof import("./sceneFiles")>();
  return {
    ...real,
    storeModelFile: async (...args: Parameters<typeof real.storeModelFile>) => {
      const stored = await real.storeModelFile(...args);
      await slow.stored;
      return stored;
    },
  };
});

freshStorageEachTest();

const stops: (() => void | Promise<void>)[] = [];
afterEach(async () => {
  cleanup();
  slow.stored = null;
  for (const stop of stops.splice(0)) await stop();
});

const LATE = { timeout: 15000 };

describe("a model import whose project is opened again before it ends", () => {
  it("keeps its stored file in that project's folder", async () => {
    const { disk, persistence, store, files: filesOf } = await twoProjectDesk(stops);
    const files = () => filesOf(A);
    await store().openScopedScene(null, { id: "pa", dir: A });
    const { ViewportToolbar } = await import("./panels/ViewportToolbar");
    render(createElement(ViewportToolbar));
    let letOn = () => {};
    slow.stored = new Promise<void>((r) => (letOn = r));
    fireEvent.change(document.querySelector('input[type="file"][accept^=".fbx,.obj,.glb"]')!, {
      target: { files: [new File([boxObj([1, 1, 1])], "箱子.obj")] },
    });
    await store().openScopedScene(null, { id: "pb", dir: B });
    await waitFor(() => expect(files()).toHaveLength(1), LATE);
    const [file] = files();
    await store().openScopedScene(null, { id: "pa", dir: A });
    letOn();
    await waitFor(
      () => expect(store().project.assets.some((a) => a.name === "箱子")).toBe(true),
      LATE,
    );
    await persistence.flushScene();
    const scene = JSON.parse(disk.readText(`${A}/director/scene.json`)) as EditorSnapshot;
    const asset = scene.project.assets.find((a) => a.name === "箱子")!;
    expect(`${asset.storageKey}.obj`).toBe(file);
    expect(files()).toEqual([file]);
  });
});
