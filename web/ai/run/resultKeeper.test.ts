// A paid result that cannot be stored in the project is kept and stored later by itself: the
// real store and landing on the fake desktop disk, whose writes fail while the disk is "full".
import { createServer, get as httpGet, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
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

type Download = (url: string) => Promise<ArrayBuffer>;
type Kind = "image" | "video" | "audio";
interface Shot {
  refs: string[];
  versions: { p: string; t: number }[];
  audioPath: string | null;
  status: string;
  error: string;
}

// Where each kind of result lives on its shot: a frame first in its references, a clip as its
// latest version beside an earlier stored one, a line reading as its audio.
const KINDS: Record<
  Kind,
  { url: string; folder: string; shot: (address: string) => Omit<Shot, "error"> }
> = {
  image: {
    url: URL_A,
    folder: "images",
    shot: (address) => ({ refs: [address], versions: [], audioPath: null, status: "framed" }),
  },
  video: {
    url: "https://cdn.test/clip.mp4",
    folder: "video",
    shot: (address) => ({
      refs: ["assets/c/images/f.png"],
      versions: [
        { p: "assets/c/video/old.mp4", t: 1 },
        { p: address, t: 2 },
      ],
      audioPath: null,
      status: "done",
    }),
  },
  audio: {
    url: "https://cdn.test/line.mp3",
    folder: "audio",
    shot: (address) => ({
      refs: ["assets/c/images/f.png"],
      versions: [{ p: "assets/c/video/old.mp4", t: 1 }],
      audioPath: address,
      status: "done",
    }),
  },
};
async function page(
  over: {
    fullUnder?: string[];
    urls?: Record<string, Uint8Array>;
    /** Where the result is fetched from, when not from the table of `urls`. */
    download?: Download;
    address?: string;
    /** The kind of result the node makes, and so where its shot names it. */
    kind?: Kind;
  } = {},
) {
  const kind = over.kind ?? "image";
  const address = over.address ?? (kind === "image" ? URL_A : KINDS[kind].url);
  const disk = new MemoryDisk();
  disk.mkdirp(DIR);
  const full = { under: over.fullUnder ?? [DIR, KEPT] };
  const urls = new Map(Object.entries(over.urls ?? { [URL_A]: PNG }));
  desktopPage({
    disk,
    handlers: {
      download_url: (a) => {
        if (over.download) return over.download(String(a.url));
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
  const ids = fixture.loadCanvas({ nodes: [fixture.node(kind, "n", { title: "镜头" })] });
  const shot = {
    id: "s1",
    episodeId: "e1",
    index: 1,
    frameImage: "",
    error: "结果还没存进项目：磁盘空间已满",
    ...KINDS[kind].shot(address),
  };
  useAppStore.setState((s) => ({
    projectDirs: { [ids.projectId]: DIR },
    projects: s.projects.map((p) => ({
      ...p,
      studio: { episodes: [{ id: "e1", name: "第 1 集" }], shots: [shot] } as never,
    })),
  }));
  const ctx = { projectId: ids.projectId, canvasId: ids.canvasId };
  const land = () => runState.landMedia(useAppStore, ctx, fixture.nodeOf("n")!, kind, [address]);

  const shotOf = () =>
    (useAppStore.getState().projects[0].studio as unknown as { shots: Shot[] }).shots[0];
  const folder = `${DIR}/assets/${ids.canvasId}/${KINDS[kind].folder}`;
  const stored = () => disk.list(folder).map((e) => e.name);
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

describe("each kind of result the disk could not take", () => {
  const stored = (kind: Kind, path: string): Partial<Shot> =>
    kind === "image"
      ? { refs: [path] }
      : kind === "video"
        ? { versions: [KINDS.video.shot("").versions[0], { p: path, t: 2 }] }
        : { audioPath: path };
  const named = { image: "图片", video: "视频", audio: "音频" };

  it.each<Kind>(["image", "video", "audio"])(
    "%s: the node says why; once stored, its shot names the file and the note goes",
    async (kind) => {
      vi.useFakeTimers();
      const p = await page({ kind, urls: { [KINDS[kind].url]: PNG } });
      await p.land();
      const url = KINDS[kind].url;
      expect(p.node().error).toMatch(
        new RegExp(`^结果还没存进项目：磁盘空间已满.*${named[kind]}已保留`),
      );
      expect(p.shotOf()).toMatchObject(stored(kind, url));
      p.full.under = [];
      await vi.advanceTimersByTimeAsync(2100);
      await vi.waitFor(() => expect(p.keeper.keptCount()).toBe(0));
      const [file] = p.stored();
      const path = `assets/${p.ids.canvasId}/${KINDS[kind].folder}/${file}`;
      expect(p.node()).toMatchObject({ error: null });
      expect([p.node().output].flat()).toEqual([path]);
      expect(p.shotOf()).toMatchObject({ ...stored(kind, path), error: "" });
      expect(p.disk.read(`${DIR}/${path}`)).toEqual(PNG);
    },
  );

  it.each<[Kind, Partial<Shot>]>([
    ["image", { refs: [], status: "failed" }],
    // the earlier clip stays, and the shot with it
    ["video", { versions: [KINDS.video.shot("").versions[0]], status: "done" }],
    ["audio", { audioPath: null, status: "done" }],
  ])("%s whose address is gone: the shot drops it and says so", async (kind, want) => {
    vi.useFakeTimers();
    const p = await page({ kind, fullUnder: [], urls: {} });
    await p.land();
    await vi.advanceTimersByTimeAsync(2100);
    await vi.waitFor(() => expect(p.keeper.keptCount()).toBe(0));
    const reason = `服务商那边的${named[kind]}已过期（地址失效），没来得及存进项目，这份结果取不回了——请重新生成`;
    expect(p.node()).toMatchObject({ status: "failed", error: reason });
    expect(p.shotOf()).toMatchObject({ ...want, error: reason });
    expect(JSON.stringify(p.shotOf())).not.toContain(KINDS[kind].url);
  });
});

// The provider's file server, on 127.0.0.1: each request takes the next answer of its script
// ("hang" holds the request until the client gives up on it).
type Answer = number | "hang";
async function fileServer(script: Answer[]) {
  const served: Answer[] = [];
  const held = new Set<ServerResponse>();
  const server = createServer((_req, res) => {
    const answer = script[Math.min(served.length, script.length - 1)];
    served.push(answer);
    if (answer === "hang") return void held.add(res);
    res.writeHead(answer, { "Content-Type": answer === 200 ? "image/png" : "text/plain" });
    res.end(answer === 200 ? Buffer.from(PNG) : "no");
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  const pending = new Set<Promise<unknown>>();
  // the shell's download in its own words: the status it got, or that nothing answered
  const download: Download = (url) => {
    const got = new Promise<ArrayBuffer>((resolve, reject) => {
      const req = httpGet(url, { timeout: 150 }, (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c: Buffer) => chunks.push(c));
        res.on("end", () => {
          if (res.statusCode !== 200) return reject(`下载失败（HTTP ${res.statusCode}）`);
          resolve(Uint8Array.from(Buffer.concat(chunks)).buffer);
        });
      });
      req.on("timeout", () => req.destroy(new Error("Timeout was reached")));
      req.on("error", (e) => reject(`下载失败：${e.message}`));
    });
    pending.add(got);
    void got.catch(() => {}).finally(() => pending.delete(got));
    return got;
  };
  return {
    url: `http://127.0.0.1:${port}/result/a.png`,
    served,
    download,
    /** Every download asked for so far has its answer, and what follows it has run. */
    async answered() {
      for (let i = 0; i < 20; i++) {
        while (pending.size) await Promise.allSettled([...pending]);
        await new Promise((r) => setImmediate(r));
      }
    },
    close: () =>
      new Promise<void>((resolve) => {
        for (const res of held) res.destroy();
        server.close(() => resolve());
      }),
  };
}

describe("a result whose address the provider no longer serves", () => {
  const servers: { close(): Promise<void> }[] = [];
  afterEach(async () => {
    await Promise.all(servers.splice(0).map((s) => s.close()));
  });
  async function run(script: Answer[]) {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const server = await fileServer(script);
    servers.push(server);
    const p = await page({ fullUnder: [], download: server.download, address: server.url });
    await p.land();
    await server.answered();
    // the saver's schedule, well past its longest wait, a step at a time
    const wait = async (ms: number) => {
      for (let t = 0; t < ms; t += 1000) {
        await vi.advanceTimersByTimeAsync(1000);
        await server.answered();
      }
    };
    return { ...p, server, wait };
  }

  it.each([403, 404, 410])(
    "answered %i: failed with what to do, and asked no more",
    async (status) => {
      const p = await run([status]);
      expect(p.node().error).toMatch(/^结果还没存进项目/);
      await p.wait(3000);
      expect(p.keeper.keptCount()).toBe(0);
      expect(p.node()).toMatchObject({ status: "failed", output: [] });
      expect(p.node().error).toMatch(/图片已过期.*没来得及存进项目.*请重新生成/);
      expect(p.shotOf()).toMatchObject({ status: "failed", refs: [] });
      expect(p.shotOf().error).toBe(p.node().error);
      const asked = p.server.served.length;
      expect(asked).toBe(2);
      await p.wait(10 * 60_000);
      expect(p.server.served).toHaveLength(asked);
    },
  );

  it("a refusal of another kind is tried a few times with growing waits, then failed", async () => {
    const p = await run([503]);
    await p.wait(5000);
    // the landing's try, then the keeper's at 2 s; the next waits 4 s more
    expect(p.server.served).toHaveLength(2);
    expect(p.node().status).toBe("succeeded");
    await p.wait(10 * 60_000);
    expect(p.server.served).toHaveLength(6);
    expect(p.node()).toMatchObject({ status: "failed", output: [] });
    expect(p.shotOf().status).toBe("failed");
  });

  it("no answer is tried again for as long as it takes, and the result is stored once it comes", async () => {
    const p = await run(["hang", "hang", "hang", "hang", "hang", "hang", "hang", "hang", 200]);
    // the landing, then tries at 2, 6, 14, 30, 60, 120 and 180 s: more than a refusal gets
    await p.wait(210_000);
    expect(p.server.served).toHaveLength(8);
    expect(p.node()).toMatchObject({ status: "succeeded", output: [p.server.url] });
    expect(p.node().error).toMatch(/^结果还没存进项目/);
    await p.wait(60_000);
    expect(p.server.served).toHaveLength(9);
    const path = `assets/${p.ids.canvasId}/images/镜头__n__0001.png`;
    expect(p.node()).toMatchObject({ status: "succeeded", output: [path], error: null });
    expect(p.shotOf()).toMatchObject({ status: "framed", refs: [path], error: "" });
    expect(p.disk.read(`${DIR}/${path}`)).toEqual(PNG);
  });
});
