// The one merge between the two sides, each page with its own real store, autosave and project
// store over one disk: removals are carried, an edit beats a removal, records both sides
// appended get numbers of their own.
import { describe, expect, it } from "vitest";
import { freshStorageEachTest } from "../tests/support/storageModes";
import { addTitled, twoSides, type Side } from "../tests/support/twoSides";
import { defaultStudio, newEpisode, type Studio } from "../studio/model/studioRecord";

freshStorageEachTest();

function twoEpisodes(): Studio {
  return {
    ...defaultStudio(),
    episodes: [
      { ...newEpisode(1), id: "ep1" },
      { ...newEpisode(2), id: "ep2" },
    ],
  };
}

const appendEpisode = (s: Side, id: string) =>
  s.store.getState().updateStudio((st) => ({
    episodes: [...st.episodes, { ...newEpisode(st.episodes.length + 1), id }],
  }));
const canvasIds = (s: Side) =>
  s.store
    .getState()
    .getActiveProject()!
    .canvases.map((c) => c.id);

describe("a canvas removed on one side while the other side saves the project file", () => {
  it("stays removed when the other side did not edit it, in the file and on both screens", async () => {
    const t = await twoSides();
    t.desktop.store.getState().addCanvas();
    await t.desktop.autosave.flushAutosave();
    await t.phone.store.getState().reloadFromDisk();
    const second = canvasIds(t.desktop)[1];
    expect(canvasIds(t.phone)).toContain(second);

    t.phone.store.getState().deleteCanvas(second);
    await t.phone.autosave.flushAutosave();
    // The desktop edits a node of the first canvas: its save writes the project file too.
    t.desktop.store.getState().switchCanvas(t.canvasId);
    addTitled(t.desktop, "电脑的节点");
    await t.desktop.autosave.flushAutosave();

    const listed = t.readProject().canvases.map((c: { id: string }) => c.id);
    expect(listed).toEqual([t.canvasId]);
    expect(canvasIds(t.desktop)).toEqual([t.canvasId]);
    expect(t.sideCopies()).toEqual([]);
  });

  it("stays, named, when the other side edited it meanwhile", async () => {
    const t = await twoSides();
    t.desktop.store.getState().addCanvas();
    await t.desktop.autosave.flushAutosave();
    await t.phone.store.getState().reloadFromDisk();
    const second = canvasIds(t.desktop)[1];

    t.phone.store.getState().deleteCanvas(second);
    await t.phone.autosave.flushAutosave();
    // The desktop is on the second canvas and adds a node there.
    t.desktop.store.getState().switchCanvas(second);
    addTitled(t.desktop, "留下的节点");
    await t.desktop.autosave.flushAutosave();

    expect(t.readProject().canvases.map((c: { id: string }) => c.id)).toEqual([t.canvasId, second]);
    const [notice] = t.desktop.store.getState().conflictCopies;
    expect(notice?.text).toContain("画布");
  });
});

describe("both sides append an episode at the end", () => {
  it("both are kept with numbers of their own, and the next one follows them", async () => {
    const t = await twoSides({ studio: twoEpisodes });
    appendEpisode(t.phone, "phoneEp");
    await t.phone.autosave.flushAutosave();
    appendEpisode(t.desktop, "deskEp");
    await t.desktop.autosave.flushAutosave();

    const onDisk = t
      .readProject()
      .studio.episodes.map((e: { id: string; index: number }) => [e.id, e.index]);
    expect(onDisk).toEqual([
      ["ep1", 1],
      ["ep2", 2],
      ["deskEp", 3],
      ["phoneEp", 4],
    ]);
    const shown = t.desktop.store.getState().getActiveProject()!.studio.episodes;
    expect(shown.map((e) => e.index)).toEqual([1, 2, 3, 4]);
    expect(t.sideCopies()).toEqual([]);
  });
});
