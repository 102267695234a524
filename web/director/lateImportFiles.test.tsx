// A model import is stored in its project's folder before its scene names it: a reopening of
// that project in between must not take the file for one no scene wants.
import { cleanup, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { boxPickedInAThenBOpened, LATE, type Hold } from "../tests/director/heldModelImport";
import { A } from "../tests/director/twoProjects";
import { freshStorageEachTest } from "../tests/support/storageModes";
import type { EditorSnapshot } from "./model/records";

const held = vi.hoisted<Hold>(() => ({ stored: null }));
// the file is in the folder, and its scene does not name it yet, until the test lets it on
vi.mock("./sceneFiles", async (original) =>
  (await import("../tests/director/heldModelImport")).heldSceneFiles(await original(), held),
);

freshStorageEachTest();

const stops: (() => void | Promise<void>)[] = [];
afterEach(async () => {
  cleanup();
  held.stored = null;
  for (const stop of stops.splice(0)) await stop();
});

describe("a model import whose project is opened again before it ends", () => {
  it("keeps its stored file in that project's folder", async () => {
    const { disk, persistence, store, files, letOn } = await boxPickedInAThenBOpened(stops, held);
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
