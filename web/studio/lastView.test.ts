// Where the user left each project's studio (its tab and episode) is kept in its project file
// for the next start, but moving around is no edit of the project: a switch writes nothing and
// starts no pass; the view goes out with the project's next save, when the project is left, and
// when the window closes.
import { describe, expect, it, vi } from "vitest";
import { MemoryDisk } from "../tests/support/memoryDisk";
import { desktopPage, desktopWith, freshStorageEachTest } from "../tests/support/storageModes";

freshStorageEachTest();

async function modules() {
  (await import("../tests/support/bootSeams")).linkDataServices();
  return {
    autosave: await import("../canvas/autosave"),
    studio: await import("./studioStore"),
  };
}

async function desktop(names: string[], disk = new MemoryDisk()) {
  const t = await desktopWith(names, modules, { disk });
  vi.useFakeTimers();
  const stop = t.autosave.installAutosave();
  await vi.advanceTimersByTimeAsync(0);
  t.shell.calls.splice(0);
  const fileOf = (i: number) => `${t.made[i].dir}/project.json`;
  const stored = (i: number) => JSON.parse(t.disk.text(fileOf(i)) ?? "null");
  /** The files written since the last look, relative to the parent folder. */
  const writes = () =>
    t.shell
      .fsCalls()
      .filter((c) => /^(write_text_file|rename)/.test(c))
      .map((c) => c.split(" ").pop()!.split("/").slice(-2).join("/"));
  const studio = () => t.studio.useStudioStore.getState();
  return { ...t, stop, stored, writes, studio };
}

describe("the studio's last tab and episode", () => {
  it("a switch writes nothing and starts no pass; the next real save carries it", async () => {
    const t = await desktop(["甲"]);
    const before = t.stored(0);
    t.studio().setActiveTab("storyboard");
    t.studio().setActiveTab("script");
    // Longer than a pass's wait and a look at the disk.
    await vi.advanceTimersByTimeAsync(6000);
    expect(t.writes()).toEqual([]);
    expect(t.store.getState().saveState).toBe("idle");
    expect(t.stored(0)).toEqual(before);
    // Kept with the record all the same, where the studio reads it back.
    const view = () => (t.store.getState().projects[0].studio as { lastView?: unknown }).lastView;
    expect(view()).toEqual({ tab: "script", episodeId: null });

    t.store.getState().setProjectName("甲（改）");
    await vi.advanceTimersByTimeAsync(1500);
    await vi.waitFor(() => expect(t.store.getState().saveState).toBe("saved"));
    expect(t.stored(0)).toMatchObject({
      name: "甲（改）",
      studio: { lastView: { tab: "script", episodeId: null } },
    });
    t.stop();
  });

  it("leaving the project writes its view alone; closing the window writes the one on screen, and a new start has both", async () => {
    const disk = new MemoryDisk();
    const t = await desktop(["甲", "乙"], disk);
    const first = t.store.getState().projects.find((p) => p.name === "甲")!;
    const second = t.store.getState().projects.find((p) => p.name === "乙")!;
    t.store.getState().openProject(first.id);
    t.studio().setActiveTab("outline");
    await vi.advanceTimersByTimeAsync(6000);
    expect(t.writes()).toEqual([]);

    t.store.getState().openProject(second.id);
    await vi.advanceTimersByTimeAsync(1500);
    await vi.waitFor(() => expect(t.writes()).toEqual(["甲/project.json"]));
    expect(t.stored(0).studio.lastView).toEqual({ tab: "outline", episodeId: null });
    expect(t.stored(0).updatedAt).toBe(first.updatedAt);

    t.studio().setActiveTab("assets");
    t.shell.calls.splice(0);
    await vi.advanceTimersByTimeAsync(6000);
    expect(t.writes()).toEqual([]);
    t.shell.emit("kelbo://close-requested");
    await vi.waitFor(() =>
      expect(t.shell.calls.map((c) => c.command)).toContain("plugin:window|destroy"),
    );
    expect(t.writes()).toEqual(["乙/project.json"]);
    expect(t.stored(1).studio.lastView).toEqual({ tab: "assets", episodeId: null });
    t.stop();

    vi.useRealTimers();
    desktopPage({ disk });
    const { useAppStore } = await import("../canvas/model/appStore");
    await useAppStore.getState().bootstrapFromDisk();
    await (await import("../canvas/model/projectOps")).whenCanvasesRead();
    const views = useAppStore
      .getState()
      .projects.map((p) => [p.name, (p.studio as { lastView?: unknown }).lastView]);
    expect(Object.fromEntries(views)).toEqual({
      甲: { tab: "outline", episodeId: null },
      乙: { tab: "assets", episodeId: null },
    });
  });
});
