// Undo on one side after its save merged the other side's edit: the step puts back only what
// this side did, the other side's edit stays in the store and in the file, and a record the
// other side changed since is left as they made it, with a line that says so.
import { describe, expect, it, vi } from "vitest";
import { freshStorageEachTest } from "../tests/support/storageModes";
import { imageAndText, nodeOf, twoSides, type Side } from "../tests/support/twoSides";

freshStorageEachTest();

/** A card dragged as the canvas view drags one: held, moved, settled. */
function drag(s: Side, id: string, x: number) {
  const st = s.store.getState();
  st.holdStep();
  st.setNodes(
    st.getActiveCanvas()!.nodes.map((n) => (n.id === id ? { ...n, position: { x, y: 0 } } : n)),
  );
  s.store.getState().settleStep(true);
}

type Who = "desktop" | "phone";

describe("undo after a save that merged the other side's edit", () => {
  it.each<[Who, Who]>([
    ["desktop", "phone"],
    ["phone", "desktop"],
  ])(
    "%s drags, %s retitles another card, the merge lands, undo keeps the title",
    async (me, other) => {
      const t = await twoSides({ nodes: imageAndText });
      const mine = t[me];
      const theirs = t[other];
      drag(mine, "n1", 500);
      theirs.store.getState().updateNode("n2", { title: "另一端的标题" });
      await theirs.autosave.flushAutosave();
      // This side's save finds the file changed, merges it and puts the merge in the store.
      await mine.autosave.flushAutosave();
      expect(nodeOf(mine, "n2")?.title).toBe("另一端的标题");

      mine.store.getState().undo();
      expect(nodeOf(mine, "n1")?.position).toEqual({ x: 0, y: 0 });
      expect(nodeOf(mine, "n2")?.title).toBe("另一端的标题");
      await mine.autosave.flushAutosave();
      const stored = t.readCanvas().nodes as { id: string; title: string; position: unknown }[];
      expect(stored.find((n) => n.id === "n2")?.title).toBe("另一端的标题");
      expect(stored.find((n) => n.id === "n1")?.position).toEqual({ x: 0, y: 0 });
      expect(t.sideCopies()).toEqual([]);
    },
  );

  it("leaves a record the other side changed since, says so, and undoes the rest", async () => {
    const t = await twoSides({ nodes: imageAndText });
    const d = t.desktop;
    d.store.getState().updateNode("n1", { title: "电脑的标题" });
    await d.autosave.flushAutosave();
    await t.phone.store.getState().reloadFromDisk();
    expect(nodeOf(t.phone, "n1")?.title).toBe("电脑的标题");
    t.phone.store.getState().updateNode("n1", { title: "手机的标题" });
    await t.phone.autosave.flushAutosave();
    drag(d, "n2", 700);
    await d.autosave.flushAutosave();
    expect(nodeOf(d, "n1")?.title).toBe("手机的标题");

    d.store.getState().undo();
    d.store.getState().undo();
    expect(nodeOf(d, "n2")?.position).toEqual({ x: 300, y: 0 });
    expect(nodeOf(d, "n1")?.title).toBe("手机的标题");
    expect(d.store.getState().toast).toContain("撤销时保留了现在的内容");
    await d.autosave.flushAutosave();
    const stored = t.readCanvas().nodes as { id: string; title: string }[];
    expect(stored.find((n) => n.id === "n1")?.title).toBe("手机的标题");
  });
});

describe("undo across what the other side did meanwhile", () => {
  it("a burst of typing that the phone's change came into is two steps: Ctrl+Z keeps the phone's change", async () => {
    // Only the clock of history is held still: the burst stays within its merge window however
    // slowly the machine runs, and the sides' timers run as they do.
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      const t = await twoSides({ nodes: imageAndText });
      const d = t.desktop;
      d.store.getState().updateNode("n1", { prompt: "第一句" });
      await d.autosave.flushAutosave();
      await t.phone.store.getState().reloadFromDisk();
      t.phone.store.getState().updateNode("n1", { title: "手机的标题" });
      await t.phone.autosave.flushAutosave();
      expect(await d.store.getState().reloadFromDisk()).toBe(true);
      expect(nodeOf(d, "n1")?.title).toBe("手机的标题");
      vi.advanceTimersByTime(200);
      d.store.getState().updateNode("n1", { prompt: "第一句，第二句" });

      d.store.getState().undo();
      expect(nodeOf(d, "n1")).toMatchObject({ title: "手机的标题", prompt: "第一句" });
      await d.autosave.flushAutosave();
      const stored = t.readCanvas().nodes.find((n: { id: string }) => n.id === "n1");
      expect(stored).toMatchObject({ title: "手机的标题", prompt: "第一句" });
      expect(t.sideCopies()).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a deleted card comes back without its edge to a card the phone deleted, and a line says so", async () => {
    const t = await twoSides({ nodes: imageAndText });
    const d = t.desktop;
    d.store.getState().linkNodes("n2", "n1");
    expect(d.store.getState().getActiveCanvas()!.edges).toHaveLength(1);
    await d.autosave.flushAutosave();
    await t.phone.store.getState().reloadFromDisk();
    d.store.getState().deleteNode("n2");
    await d.autosave.flushAutosave();
    await t.phone.store.getState().reloadFromDisk();
    t.phone.store.getState().deleteNode("n1");
    await t.phone.autosave.flushAutosave();
    expect(await d.store.getState().reloadFromDisk()).toBe(true);
    expect(nodeOf(d, "n1")).toBeUndefined();

    d.store.getState().undo();
    expect(nodeOf(d, "n2")?.title).toBe("文本");
    expect(d.store.getState().getActiveCanvas()!.edges).toEqual([]);
    expect(d.store.getState().toast).toContain("撤销时保留了现在的内容");
    await d.autosave.flushAutosave();
    const stored = t.readCanvas();
    expect(stored.nodes.map((n: { id: string }) => n.id)).toEqual(["n2"]);
    expect(stored.edges).toEqual([]);
  });

  it("a deleted member comes back out of the group the phone took apart, and a line says so", async () => {
    const t = await twoSides({
      nodes: (records) => [
        ...imageAndText(records),
        { ...records.makeNode("image", { x: 0, y: 300 }), id: "n3", title: "图片 2" },
      ],
    });
    const d = t.desktop;
    const group = d.store.getState().createGroup("normal", ["n1", "n3"])!;
    expect(group).toBeTruthy();
    await d.autosave.flushAutosave();
    d.store.getState().deleteNode("n1");
    await d.autosave.flushAutosave();
    await t.phone.store.getState().reloadFromDisk();
    t.phone.store.getState().ungroup(group);
    await t.phone.autosave.flushAutosave();
    expect(await d.store.getState().reloadFromDisk()).toBe(true);
    expect(d.store.getState().getActiveCanvas()!.groups).toEqual([]);

    d.store.getState().undo();
    expect(nodeOf(d, "n1")).toMatchObject({ title: "图片", groupId: null });
    expect(d.store.getState().toast).toContain("撤销时保留了现在的内容");
    await d.autosave.flushAutosave();
    const stored = t.readCanvas();
    expect(stored.groups).toEqual([]);
    expect(stored.nodes.find((n: { id: string }) => n.id === "n1")?.groupId ?? null).toBeNull();
  });
});
