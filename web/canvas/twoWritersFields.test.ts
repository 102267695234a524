// Both pages editing one record at once, each with its own real store, autosave and project
// store over one disk: different fields of one record both land with no conflict, the canvas
// list's entries keep what the phone did to them, and "恢复此版本" of a notice that names only
// a canvas takes back that canvas's entry and nothing else.
import { describe, expect, it } from "vitest";
import { freshStorageEachTest } from "../tests/support/storageModes";
import { twoSides, type Rig, type Side } from "../tests/support/twoSides";
import { mergedStoredShots } from "../studio/storyboard/storyboardActions";
import { defaultStudio, newCharacter, newEpisode } from "../studio/model/studioMakers";
import { newShot } from "../studio/model/shotRepair";
import type { Studio } from "../studio/model/studioTypes";

freshStorageEachTest();

const studio = (s: Side) => s.store.getState().getActiveProject()!.studio;
const canvasOf = (s: Side, id: string) =>
  s.store
    .getState()
    .getActiveProject()!
    .canvases.find((c) => c.id === id)!;

function shotsAndCast(): Studio {
  return {
    ...defaultStudio(),
    episodes: [{ ...newEpisode(1), id: "ep1" }],
    shots: [1, 2, 3].map((i) => ({
      ...newShot({ episodeId: "ep1", index: i, description: `第${i}镜`, videoPrompt: "原来的" }),
      id: `s${i}`,
    })),
    assets: {
      ...defaultStudio().assets,
      characters: [{ ...newCharacter("林夏", "原来的描述"), id: "c1" }],
    },
  };
}

const editCharacter = (s: Side, fields: { name?: string; description?: string }) =>
  s.store.getState().updateStudio((st) => ({
    assets: {
      ...st.assets,
      characters: st.assets.characters.map((c) => (c.id === "c1" ? { ...c, ...fields } : c)),
    },
  }));

/** Phone first, then the desktop: the desktop's save finds the phone's file and merges it. */
async function bothSave(t: Rig, phone: () => void, desktop: () => void) {
  phone();
  await t.phone.autosave.flushAutosave();
  desktop();
  await t.desktop.autosave.flushAutosave();
}

describe("two fields of one record, one changed on each side", () => {
  it("a node moved on the desktop and retitled on the phone: both in the file, no conflict", async () => {
    const t = await twoSides({
      nodes: (r) => [{ ...r.makeNode("text", { x: 0, y: 0 }), id: "n1", title: "原标题" }],
    });
    await bothSave(
      t,
      () => t.phone.store.getState().updateNode("n1", { title: "手机的标题" }),
      () => t.desktop.store.getState().updateNode("n1", { position: { x: 480, y: 120 } }),
    );
    expect(t.readCanvas().nodes[0]).toMatchObject({
      title: "手机的标题",
      position: { x: 480, y: 120 },
    });
    expect(t.sideCopies()).toEqual([]);
    expect(t.desktop.store.getState().conflictCopies).toEqual([]);
  });

  it("a shot renumbered by 合并到上一镜 on the desktop, its prompt edited on the phone", async () => {
    const t = await twoSides({ studio: shotsAndCast });
    await bothSave(
      t,
      () =>
        t.phone.store.getState().updateStudio((st) => ({
          shots: st.shots.map((x) => (x.id === "s3" ? { ...x, videoPrompt: "手机的提示词" } : x)),
        })),
      () =>
        t.desktop.store
          .getState()
          .updateStudio((st) => ({ shots: mergedStoredShots(st, "ep1", "s2")! })),
    );
    const shots = t.readProject().studio.shots;
    expect(shots.map((x: { id: string; index: number }) => `${x.id}:${x.index}`)).toEqual([
      "s1:1",
      "s3:2",
    ]);
    expect(shots[1].videoPrompt).toBe("手机的提示词");
    expect(t.sideCopies()).toEqual([]);
  });

  it("a character renamed on the desktop and described on the phone", async () => {
    const t = await twoSides({ studio: shotsAndCast });
    await bothSave(
      t,
      () => editCharacter(t.phone, { description: "手机写的描述" }),
      () => editCharacter(t.desktop, { name: "林夏（成年）" }),
    );
    expect(t.readProject().studio.assets.characters[0]).toMatchObject({
      name: "林夏（成年）",
      description: "手机写的描述",
    });
    expect(studio(t.desktop).assets.characters[0].description).toBe("手机写的描述");
    expect(t.sideCopies()).toEqual([]);
  });

  it("one field changed differently on both sides is named, and the other side's field apart lands", async () => {
    const t = await twoSides({ studio: shotsAndCast });
    await bothSave(
      t,
      () => editCharacter(t.phone, { name: "手机的名字", description: "手机写的描述" }),
      () => editCharacter(t.desktop, { name: "电脑的名字" }),
    );
    expect(t.readProject().studio.assets.characters[0]).toMatchObject({
      name: "电脑的名字",
      description: "手机写的描述",
    });
    const [copy] = t.projectCopies();
    expect(copy.told).toBe(true);
    expect(copy.record.studio.assets.characters[0].name).toBe("手机的名字");
  });
});

describe("the canvas list's entries", () => {
  it("a canvas put in a folder and renamed on the phone while the desktop edits the studio keeps both", async () => {
    const t = await twoSides();
    await bothSave(
      t,
      () => {
        const s = t.phone.store.getState();
        s.addCanvasFolder("分镜稿");
        s.setCanvasFolder(t.canvasId, "分镜稿");
        s.renameCanvas(t.canvasId, "手机改的名");
      },
      () =>
        t.desktop.store.getState().updateStudio((st) => ({
          episodes: [...st.episodes, newEpisode(st.episodes.length + 1, "电脑的一集")],
        })),
    );
    // Whatever the desktop writes next keeps them too.
    await t.desktop.autosave.flushAutosave();
    const entry = t.readProject().canvases[0];
    expect(entry).toMatchObject({ id: t.canvasId, name: "手机改的名", folder: "分镜稿" });
    expect(t.readCanvas().name).toBe("手机改的名");
    expect(canvasOf(t.desktop, t.canvasId)).toMatchObject({ name: "手机改的名", folder: "分镜稿" });
    expect(t.readProject().studio.episodes.map((e: { title: string }) => e.title)).toContain(
      "电脑的一集",
    );
    await t.phone.store.getState().reloadFromDisk();
    expect(canvasOf(t.phone, t.canvasId)).toMatchObject({ name: "手机改的名", folder: "分镜稿" });
    expect(t.sideCopies()).toEqual([]);
  });

  it("恢复此版本 of a notice naming only a canvas takes back its entry, and the project's name stays", async () => {
    const t = await twoSides();
    await bothSave(
      t,
      () => {
        const s = t.phone.store.getState();
        s.addCanvasFolder("手机的夹");
        s.setCanvasFolder(t.canvasId, "手机的夹");
      },
      () => {
        const s = t.desktop.store.getState();
        s.renameProject(t.projectId, "电脑改的项目名");
        s.addCanvasFolder("电脑的夹");
        s.setCanvasFolder(t.canvasId, "电脑的夹");
      },
    );
    const notice = t.desktop.store
      .getState()
      .conflictCopies.find((n) => n.file.startsWith("project.conflict-"))!;
    expect(notice.records?.map((r) => r.list)).toContain("canvases");
    expect(canvasOf(t.desktop, t.canvasId).folder).toBe("电脑的夹");

    await t.desktop.store.getState().restoreConflictCopy(notice.id);
    const p = t.desktop.store.getState().getActiveProject()!;
    expect(p.name).toBe("电脑改的项目名");
    expect(canvasOf(t.desktop, t.canvasId).folder).toBe("手机的夹");
    await t.desktop.autosave.flushAutosave();
    expect(t.readProject()).toMatchObject({ name: "电脑改的项目名" });
    expect(t.readProject().canvases[0].folder).toBe("手机的夹");
  });
});
