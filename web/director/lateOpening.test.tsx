// A model import that ends while the user goes back to the project it was picked in lands on
// that project's stage, and so in its file: not in the file only, under a stage that was read
// before it and writes over it.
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

describe("a model import that ends while its project is being opened again", () => {
  it("is on that stage and in its file", async () => {
    const { disk, persistence, store, letOn } = await boxPickedInAThenBOpened(stops, held);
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
