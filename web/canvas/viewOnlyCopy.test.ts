// A kept version of the project file opened to look at ("打开查看") beside the real project:
// it asks for no folder, writes nothing, runs nothing and takes no edit, whoever tries.
import { describe, expect, it, vi } from "vitest";
import { freshStorageEachTest } from "../tests/support/storageModes";
import { twoSides, type Side } from "../tests/support/twoSides";

freshStorageEachTest();

const REASON = "这是另一端版本的只读查看：不能运行、修改或保存";

function nodes(records: Side["records"]) {
  return [
    {
      ...records.makeNode("image", { x: 0, y: 0 }),
      id: "n1",
      title: "图片",
      prompt: "海边的灯塔",
    },
  ];
}

/** The other side's version of the project file, kept beside it, with the notice that tells of it. */
async function openedCopy(studioDiffers: boolean) {
  const t = await twoSides({ nodes });
  const record = t.readProject();
  const file = "project.conflict-20260101-000000.json";
  const kept = {
    ...record,
    name: "另一端的名字",
    ...(studioDiffers
      ? {
          studio: {
            ...record.studio,
            outline: { ...record.studio.outline, logline: "另一端的一句话" },
          },
        }
      : {}),
  };
  t.disk.put(`${t.dir}/${file}`, JSON.stringify(kept));
  const d = t.desktop.store;
  d.setState({
    conflictCopies: [
      {
        id: "k1",
        projectId: t.projectId,
        file,
        canvasId: null,
        canvasName: null,
        parts: ["项目名称"],
        text: "",
      },
    ],
  });
  await d.getState().openConflictCopy("k1");
  const copy = d.getState().getActiveProject()!;
  expect(d.getState().viewOnlyProjects[copy.id]).toBe(t.projectId);
  return { t, d, copy };
}

describe("a version opened to look at", () => {
  it("asked to run a node: no folder asked for, no provider called, nothing written", async () => {
    const { t, d, copy } = await openedCopy(false);
    const fetched = vi.spyOn(globalThis, "fetch");
    const before = t.disk.tree("/");
    const node = d.getState().getActiveCanvas()!.nodes[0];
    await d.getState().runNode(node.id);
    expect(await d.getState().bindProjectDir()).toBeNull();
    await d.getState().saveProjectElsewhere();
    await t.desktop.autosave.flushAutosave();

    expect(t.shell.dialogsShown).toEqual([]);
    expect(fetched).not.toHaveBeenCalled();
    expect(t.disk.tree("/")).toEqual(before);
    expect(d.getState().projectDirs[copy.id]).toBeUndefined();
    const now = d.getState().getActiveCanvas()!.nodes[0];
    expect([now.status, now.output]).toEqual([node.status, node.output]);
    expect(d.getState().toast).toBe(REASON);
  });

  it("takes no edit, from an action or from outside; the view's own state still moves", async () => {
    const { d } = await openedCopy(false);
    const canvas = () => d.getState().getActiveCanvas()!;
    const id = canvas().nodes[0].id;
    d.getState().updateNode(id, { prompt: "改了" });
    d.getState().addNode("text", { x: 10, y: 10 });
    d.getState().setProjectName("新名字");
    d.getState().updateStudio((st) => ({ outline: { ...st.outline, logline: "改了" } }));
    expect(canvas().nodes.map((n) => n.prompt)).toEqual(["海边的灯塔"]);
    expect(d.getState().getActiveProject()!.name).toBe("另一端的名字（另一端的版本）");
    expect(d.getState().getActiveProject()!.studio.outline.logline).toBe("");
    d.getState().selectNodesByIds([id]);
    expect(canvas().nodes[0].selected).toBe(true);
  });

  it.each([
    ["the studio differs", true, true],
    ["only the project's own keys differ", false, false],
  ])("opens where the difference is: %s", async (_label, studioDiffers, studio) => {
    const { d } = await openedCopy(studioDiffers);
    expect(d.getState().studioView).toBe(studio);
  });
});
