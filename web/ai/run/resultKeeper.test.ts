// A paid result that cannot be stored in the project is kept and stored later by itself: the
// real store and landing on the fake desktop disk, whose writes fail while the disk is "full".
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import { desktopPage, freshStorageEachTest } from "../../tests/support/storageModes";

const DIR = "/home/user/Kelbo/项目";
const URL_A = "https://cdn.test/a.png";
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 7]);
const FULL = "No space left on device (os error 28)";
const KEPT = "/home/user/AppData/kept-results";

freshStorageEachTest(["warn", "error", "info"]);
afterEach(async () => {
  (await import("./resultKeeper")).stopResultKeeper();
  vi.useRealTimers();
});

async function page(over: { fullUnder?: string[]; urls?: Record<string, Uint8Array> } = {}) {
  const disk = new MemoryDisk();
  disk.mkdirp(DIR);
  const full = { under: over.fullUnder ?? [DIR, KEPT] };
  const urls = new Map(Object.entries(over.urls ?? { [URL_A]: PNG }));
  desktopPage({
    disk,
    handlers: {
      download_url: (a) => {
        const bytes = urls.get(String(a.url));
        if (!bytes) throw "下载失败（HTTP 404）";
        return bytes.buffer.slice(0);
      },
      "plugin:fs|write_file": (a) => {
        const path = String(a.path);
        if (full.under.some((d) => path.startsWith(d))) throw FULL;
        return (disk.write(path, Uint8Array.from(a.data as ArrayLike<number>)), null);
      },
      "plugin:fs|write_text_file_if": (a) => {
        const path = String(a.path);
        if (full.under.some((d) => path.startsWith(d))) throw FULL;
        disk.write(path, String(a.contents));
        return disk.tag(path);
      },
    },
  });
  const fixture = await import("../../tests/support/canvasFixture");
  const { useAppStore } = await import("../../canvas/model/appStore");
  const runState = await import("./runState");
  const keeper = await import("./resultKeeper");
  const ids = fixture.loadCanvas({ nodes: [fixture.node("image", "n", { title: "镜头" })] });
  const shot = {
    id: "s1",
    episodeId: "e1",
    index: 1,
    refs: [URL_A],
    frameImage: "",
    versions: [],
    status: "framed",
    error: "结果还没存进项目：磁盘空间已满",
  };
  useAppStore.setState((s) => ({
    projectDirs: { [ids.projectId]: DIR },
    projects: s.projects.map((p) => ({
      ...p,
      studio: { episodes: [{ id: "e1", name: "第 1 集" }], shots: [shot] } as never,
    })),
  }));
  const ctx = { projectId: ids.projectId, canvasId: ids.canvasId };
  const land = () => runState.landMedia(useAppStore, ctx, fixture.nodeOf("n")!, "image", [URL_A]);
  const shotOf = () =>
    (useAppStore.getState().projects[0].studio as unknown as { shots: (typeof shot)[] }).shots[0];
  const stored = () => disk.list(`${DIR}/assets/${ids.canvasId}/images`).map((e) => e.name);
  return {
    disk,
    full,
    urls,
    land,
    keeper,
    ctx,
    ids,
    useAppStore,
    node: () => fixture.nodeOf("n")!,
    shotOf,
    stored,
  };
}

describe("a result the disk could not take", () => {
  it("stays on its address with the reason, and is stored once room is made", async () => {
    vi.useFakeTimers();
    const p = await page();
    await p.land();
    expect(p.node()).toMatchObject({ status: "succeeded", output: [URL_A] });
    expect(p.node().error).toMatch(/^结果还没存进项目：磁盘空间已满/);
    expect(p.keeper.keptCount()).toBe(1);
    // still full at the first retry: nothing stored, still told
    await vi.advanceTimersByTimeAsync(2100);
    expect(p.node().output).toEqual([URL_A]);
    p.full.under = [];
    // the next try comes on the saver's schedule, later than the first
    await vi.advanceTimersByTimeAsync(4100);
    await vi.waitFor(() => expect(p.keeper.keptCount()).toBe(0));
    const path = `assets/${p.ids.canvasId}/images/镜头__n__0001.png`;
    expect(p.node()).toMatchObject({ output: [path], error: null });
    expect(p.node().artifacts.map((a) => a.p)).toEqual([path]);
    expect(p.shotOf()).toMatchObject({ refs: [path], error: "" });
    expect(p.disk.read(`${DIR}/${path}`)).toEqual(PNG);
  });

  it("is kept in the data folder, and after a restart stored from there when its address is gone", async () => {
    vi.useFakeTimers();
    const p = await page({ fullUnder: [DIR] });
    await p.land();
    await vi.waitFor(() => expect(p.disk.list(KEPT).map((e) => e.name)).toContain("index.json"));
    const kept = p.disk.list(KEPT).filter((e) => e.name.endsWith(".bin"));
    expect(kept).toHaveLength(1);
    // the program ends; the provider's address expires; room is made
    p.keeper.stopResultKeeper();
    p.urls.clear();
    p.full.under = [];
    await p.keeper.resumeUnstored(p.useAppStore, p.ctx.projectId);
    await vi.waitFor(() => expect(p.stored()).toEqual(["镜头__n__0001.png"]));
    await vi.waitFor(() => expect(p.disk.exists(`${KEPT}/${kept[0].name}`)).toBe(false));
    expect(p.node().error).toBeNull();
    expect(p.disk.read(`${DIR}/assets/${p.ids.canvasId}/images/镜头__n__0001.png`)).toEqual(PNG);
  });

  it("a node still on an address after a restart is stored from that address", async () => {
    const p = await page({ fullUnder: [] });
    p.useAppStore.getState().updateNode("n", { status: "succeeded", output: [URL_A] }, p.ctx);
    await p.keeper.resumeUnstored(p.useAppStore, p.ctx.projectId);
    await vi.waitFor(() => expect(p.stored()).toEqual(["镜头__n__0001.png"]));
    expect(p.shotOf().refs[0]).toMatch(/^assets\//);
  });
});
