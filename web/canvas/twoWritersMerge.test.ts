// The one merge between the two sides, each page with its own real store, autosave and project
// store over one disk: removals are carried, an edit beats a removal, records both sides
// appended get numbers of their own.
import { describe, expect, it } from "vitest";
import { freshStorageEachTest } from "../tests/support/storageModes";
import { addTitled, twoSides, type Rig, type Side } from "../tests/support/twoSides";
import { defaultStudio, newCharacter, newEpisode } from "../studio/model/studioMakers";
import { newShot } from "../studio/model/shotRepair";
import type { Studio } from "../studio/model/studioTypes";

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

const renameCharacter = (s: Side, id: string, name: string) =>
  s.store.getState().updateStudio((st) => ({
    assets: {
      ...st.assets,
      characters: st.assets.characters.map((c) => (c.id === id ? { ...c, name } : c)),
    },
  }));
const withCharacters = (): Studio => ({
  ...defaultStudio(),
  assets: {
    ...defaultStudio().assets,
    characters: [
      { ...newCharacter("林夏"), id: "c1" },
      { ...newCharacter("周屿"), id: "c2" },
    ],
  },
});
const nodeTitled = (s: Side, title: string) =>
  s.store
    .getState()
    .getActiveCanvas()!
    .nodes.find((n) => n.title === title)!.id;

describe("an edit of the record the other side changed, made while the save merges", () => {
  it.each([
    [
      "the studio: a character renamed on both",
      async (t: Rig) => {
        renameCharacter(t.phone, "c1", "手机的名字");
        await t.phone.autosave.flushAutosave();
        renameCharacter(t.desktop, "c2", "电脑改了别的");
        return {
          during: () => renameCharacter(t.desktop, "c1", "电脑的名字"),
          ours: () => t.readProject().studio.assets.characters[0].name,
          theirsAside: () =>
            t
              .projectCopies()
              .some((c) => c.told && c.record.studio.assets.characters[0].name === "手机的名字"),
          want: "电脑的名字",
        };
      },
    ],
    [
      "a canvas: one node retitled on both",
      async (t: Rig) => {
        const id = nodeTitled(t.desktop, "卡片");
        t.phone.store.getState().updateNode(nodeTitled(t.phone, "卡片"), { title: "手机的标题" });
        await t.phone.autosave.flushAutosave();
        addTitled(t.desktop, "电脑的新卡片");
        return {
          during: () => t.desktop.store.getState().updateNode(id, { title: "电脑的标题" }),
          ours: () => t.readCanvas().nodes.find((n: { id: string }) => n.id === id).title,
          theirsAside: () => {
            const told = new Set(t.desktop.store.getState().conflictCopies.map((n) => n.file));
            return t
              .sideCopies()
              .filter((f) => f.startsWith("canvases/") && told.has(f))
              .some((f) =>
                JSON.parse(t.disk.text(`${t.dir}/${f}`)!).nodes.some(
                  (n: { title: string }) => n.title === "手机的标题",
                ),
              );
          },
          want: "电脑的标题",
        };
      },
    ],
  ])("%s: this side's edit lands, the other's is kept aside and told", async (_label, setUp) => {
    const t = await twoSides({
      studio: withCharacters,
      nodes: (r) => [{ ...r.makeNode("text", { x: 0, y: 0 }), id: "card", title: "卡片" }],
    });
    const step = await setUp(t);
    // The desktop's save is refused by the phone's; while it reads and merges, the user edits.
    const gate = t.shell.gate("read_text_file_tagged");
    const saving = t.desktop.autosave.flushAutosave();
    await gate.reached;
    step.during();
    gate.release();
    await saving;
    await t.desktop.autosave.flushAutosave();
    expect(step.ours()).toBe(step.want);
    expect(step.theirsAside()).toBe(true);
  });
});

describe("a save of the project file refused twice by the other side's saves", () => {
  it("merges the second time over their version: a canvas added here is no change of theirs, and no copy is kept", async () => {
    const t = await twoSides({ studio: twoEpisodes });
    const addShot = async (id: string) => {
      t.phone.store.getState().updateStudio((st) => ({
        shots: [...st.shots, { ...newShot({ episodeId: "ep1", index: st.shots.length + 1 }), id }],
      }));
      await t.phone.autosave.flushAutosave();
    };
    t.desktop.store.getState().addCanvas();
    const added = canvasIds(t.desktop)[1];
    await addShot("phoneShot1");
    // The desktop's write is refused; between its read of the phone's file and its next write
    // the phone saves again, so that write is refused too.
    const read = t.shell.gate("read_text_file_tagged", "project.json");
    const saving = t.desktop.autosave.flushAutosave();
    await read.reached;
    const write = t.shell.gate("write_text_file_if", "project.json");
    read.release();
    await write.reached;
    await addShot("phoneShot2");
    write.release();
    await saving;

    const p = t.readProject();
    expect(p.canvases.map((c: { id: string }) => c.id)).toEqual([t.canvasId, added]);
    expect(p.studio.shots.map((s: { id: string }) => s.id)).toEqual(["phoneShot1", "phoneShot2"]);
    expect(t.sideCopies()).toEqual([]);
    expect(t.desktop.store.getState().conflictCopies).toEqual([]);
  });
});

describe("恢复此版本 of the other side's kept project file", () => {
  it("takes the other side's version of the named records only, says which, and keeps this side's other edits", async () => {
    const t = await twoSides({ studio: withCharacters });
    renameCharacter(t.phone, "c1", "手机的名字");
    await t.phone.autosave.flushAutosave();
    renameCharacter(t.desktop, "c1", "电脑的名字");
    appendEpisode(t.desktop, "deskEp");
    renameCharacter(t.desktop, "c2", "电脑改的周屿");
    await t.desktop.autosave.flushAutosave();
    const [notice] = t.desktop.store.getState().conflictCopies;
    expect(notice.parts).toEqual(["角色「电脑的名字」"]);

    await t.desktop.store.getState().restoreConflictCopy(notice.id);
    await t.desktop.autosave.flushAutosave();
    const studio = t.readProject().studio;
    expect(studio.assets.characters.map((c: { name: string }) => c.name)).toEqual([
      "手机的名字",
      "电脑改的周屿",
    ]);
    expect(studio.episodes.map((e: { id: string }) => e.id)).toContain("deskEp");
    expect(t.desktop.store.getState().toast).toContain("角色「电脑的名字」");
  });
});

describe("the episode plan replaced on one side while a shot is edited on the other", () => {
  it("the shot is kept with its episode, and the notice names them", async () => {
    const t = await twoSides({
      studio: () => ({
        ...twoEpisodes(),
        shots: [{ ...newShot({ episodeId: "ep1", index: 1, description: "开场" }), id: "s1" }],
      }),
    });
    t.phone.store.getState().updateStudio(() => ({
      episodes: [{ ...newEpisode(1, "新计划的第一集"), id: "np1" }],
      shots: [],
    }));
    await t.phone.autosave.flushAutosave();
    t.desktop.store.getState().updateStudio((st) => ({
      shots: st.shots.map((s) => (s.id === "s1" ? { ...s, description: "改过的开场" } : s)),
    }));
    await t.desktop.autosave.flushAutosave();

    const studio = t.readProject().studio;
    expect(
      studio.shots.map((s: { id: string; episodeId: string; description: string }) => [
        s.id,
        s.episodeId,
        s.description,
      ]),
    ).toEqual([["s1", "ep1", "改过的开场"]]);
    expect(studio.episodes.map((e: { id: string }) => e.id)).toEqual(["np1", "ep1"]);
    const [notice] = t.desktop.store.getState().conflictCopies;
    expect(notice.parts).toEqual(expect.arrayContaining(["第 1 镜"]));
  });
});
