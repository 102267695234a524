// A model import that ends while the user goes back to the project it was picked in lands on
// that project's stage, and so in its file: not in the file only, under a stage that was read
// before it and writes over it.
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

describe("a model import that ends while its project is being opened again", () => {
  it("is on that stage and in its file", async () => {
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
    await import("./sceneElsewhere");
    // the import goes on as the opening starts
    letOn();
    await store().openScopedScene(null, { id: "pa", dir: A });
    await waitFor(
      () => expect(store().project.assets.some((a) => a.name === "箱子")).toBe(true),
      LATE,
    );
    await persistence.flushScene();
    const scene = JSON.parse(disk.readText(`${A}/director/scene.json`)) as EditorSnapshot;
    expect(scene.project.assets.filter((a) => a.name === "箱子")).toHaveLength(1);
    expect(store().project.assets.filter((a) => a.name === "箱子")).toHaveLength(1);
  });
});
