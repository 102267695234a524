// The open project's folder renamed away and another project's folder renamed to its name while
// both pages hold the project: no save of either side merges into the other project's files or
// writes beside them, our own folder stays as it was, and the user is told why.
import { describe, expect, it } from "vitest";
import { newEpisode } from "../studio/model/studioMakers";
import { freshStorageEachTest } from "../tests/support/storageModes";
import { SHARED_PARENT, addTitled, twoSides, type Rig, type Side } from "../tests/support/twoSides";

freshStorageEachTest();

/** Another project of the same parent folder, saved with a node of its own. */
async function otherProject(t: Rig) {
  const made = await t.desktop.ps.createProjectAt(SHARED_PARENT, "别的项目");
  const canvas = made.project.canvases[0];
  const node = { ...t.desktop.records.makeNode("text", { x: 0, y: 0 }), title: "别人的节点" };
  await t.desktop.ps.saveProjectToDir(
    { ...made.project, canvases: [{ ...canvas, nodes: [node] }] },
    made.dir,
  );
  return { id: made.project.id, dir: made.dir };
}

/** Our folder renamed away, the other project's renamed to our folder's name. */
function swap(t: Rig, other: { dir: string }) {
  const away = `${t.dir}-旧`;
  t.disk.renameFolder(t.dir, away);
  t.disk.renameFolder(other.dir, t.dir);
  return away;
}

const saveOf = async (s: Side) => {
  await s.autosave.flushAutosave().catch(() => undefined);
  return s.store.getState();
};

const studioEdit = (s: Side) =>
  s.store.getState().updateStudio((st) => ({
    episodes: [...st.episodes, newEpisode(st.episodes.length + 1, "我们的一集")],
  }));

describe("another project's folder put at the open project's path", () => {
  it.each<[string, (t: Rig) => Side, (s: Side) => void]>([
    ["a canvas edit on the desktop", (t) => t.desktop, (s) => void addTitled(s, "我们的节点")],
    ["a studio edit on the desktop", (t) => t.desktop, studioEdit],
    ["a canvas edit on the phone", (t) => t.phone, (s) => void addTitled(s, "我们的节点")],
    ["a studio edit on the phone", (t) => t.phone, studioEdit],
  ])("%s: nothing of ours lands there, ours stays, the user is told", async (_l, who, edit) => {
    const t = await twoSides();
    const other = await otherProject(t);
    const theirsBefore = t.disk.tree(other.dir);
    const oursBefore = t.disk.tree(t.dir);
    const away = swap(t, other);
    const side = who(t);
    edit(side);

    const state = await saveOf(side);
    // And once more, as the autosave tries again by itself.
    edit(side);
    await saveOf(side);

    expect(t.disk.tree(t.dir)).toEqual(theirsBefore);
    expect(t.disk.tree(away)).toEqual(oursBefore);
    expect(JSON.parse(theirsBefore["project.json"])).toMatchObject({ id: other.id });
    expect(state.saveState).toBe("error");
    expect(state.saveError).toContain("另一个项目");
    // Our project stays ours on screen: its name, its canvas and its nodes.
    const shown = side.store.getState().getActiveProject()!;
    expect(shown.id).toBe(t.projectId);
    expect(shown.name).toBe("共用项目");
    expect(shown.canvases.map((c) => c.id)).toEqual([t.canvasId]);
  });

  it("a save that failed with the folder gone, tried again once another project is there, writes nothing", async () => {
    const t = await twoSides();
    const other = await otherProject(t);
    const theirsBefore = t.disk.tree(other.dir);
    const away = `${t.dir}-旧`;
    t.disk.renameFolder(t.dir, away);
    addTitled(t.desktop, "我们的节点");
    expect((await saveOf(t.desktop)).saveError).toContain("项目文件夹不存在");

    t.disk.renameFolder(other.dir, t.dir);
    const state = await saveOf(t.desktop);
    expect(t.disk.tree(t.dir)).toEqual(theirsBefore);
    expect(state.saveState).toBe("error");
    expect(state.saveError).toContain("另一个项目");
  });

  it("the look at changed files takes nothing of the other project, and tells the user", async () => {
    const t = await twoSides();
    const other = await otherProject(t);
    swap(t, other);
    await t.desktop.store.getState().reloadFromDisk();
    const s = t.desktop.store.getState();
    expect(s.getActiveProject()!.name).toBe("共用项目");
    expect(s.getActiveProject()!.canvases.map((c) => c.id)).toEqual([t.canvasId]);
    expect(s.saveState).toBe("error");
    expect(s.saveError).toContain("另一个项目");
  });

  it("the project's folder put back: the next save lands in it again", async () => {
    const t = await twoSides();
    const other = await otherProject(t);
    const away = swap(t, other);
    addTitled(t.desktop, "我们的节点");
    await saveOf(t.desktop);
    t.disk.renameFolder(t.dir, other.dir);
    t.disk.renameFolder(away, t.dir);
    const state = await saveOf(t.desktop);
    expect(state.saveState).toBe("saved");
    expect(t.readCanvas().nodes.map((n: { title: string }) => n.title)).toContain("我们的节点");
  });
});
