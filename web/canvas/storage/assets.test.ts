import { afterEach, describe, expect, it, vi } from "vitest";
import { MODES, pageOn, phonePage } from "../../tests/support/storageModes";
import { MemoryDisk } from "../../tests/support/memoryDisk";

const load = () => import("./assets");

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const bytes = (...b: number[]) => new Uint8Array(b);
const text = (t: string, pad = 16) => {
  const out = new Uint8Array(Math.max(pad, t.length));
  for (let i = 0; i < t.length; i++) out[i] = t.charCodeAt(i);
  return out;
};

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("asset names", () => {
  it.each([
    ["分镜 3", 2, "png", "分镜 3__n1__0002.png"],
    ["", 1, "png", "未命名__n1__0001.png"],
    ["未命名项目", 1, "mp4", "未命名__n1__0001.mp4"],
    ["a/b:c", 12, "md", "abc__n1__0012.md"],
    ["一".repeat(30), 1, "png", `${"一".repeat(24)}__n1__0001.png`],
    ["x", 10000, "png", "x__n1__10000.png"],
  ])("%j numbered %i as %s gives %s", async (title, seq, ext, name) => {
    const a = await load();
    expect(a.assetFileName(title, "n1", seq, ext)).toBe(name);
  });

  it.each([
    ["shot__abc__0001.png", { title: "shot", nodeId: "abc", seq: 1, ext: "png" }],
    ["a__b__c__x-1__0042.mp4", { title: "a__b__c", nodeId: "x-1", seq: 42, ext: "mp4" }],
    ["abc__0001.png", { title: null, nodeId: "abc", seq: 1, ext: "png" }],
    ["t__abc__12345.png", { title: "t", nodeId: "abc", seq: 12345, ext: "png" }],
    // Ids of newId's length that begin with underscores keep them; the title does not take them.
    [
      `女主___${"b".repeat(20)}__0001.png`,
      { title: "女主", nodeId: `_${"b".repeat(20)}`, seq: 1, ext: "png" },
    ],
    [
      `x____${"b".repeat(19)}__0003.png`,
      { title: "x", nodeId: `__${"b".repeat(19)}`, seq: 3, ext: "png" },
    ],
    [
      `a____${"b".repeat(21)}__0001.png`,
      { title: "a__", nodeId: "b".repeat(21), seq: 1, ext: "png" },
    ],
    ["t__abc__001.png", null],
    ["notes.txt", null],
  ])("parses %s", async (name, parsed) => {
    const a = await load();
    expect(a.parseAssetFileName(name)).toEqual(parsed);
  });

  it.each([
    ["https://x.test/a.jpeg?sig=1", PNG, "image", "jpeg"],
    ["https://x.test/dl?filename=a.webm", new Uint8Array(), "video", "webm"],
    ["https://x.test/dl", PNG, "image", "png"],
    ["https://x.test/dl", bytes(0xff, 0xd8, 0xff, 0xe0), "image", "jpg"],
    ["https://x.test/dl", text("GIF89a"), "image", "gif"],
    ["https://x.test/dl", text("RIFF\0\0\0\0WEBPVP8 "), "image", "webp"],
    ["https://x.test/o.bin", text("\0\0\0\x18ftypisom"), "video", "mp4"],
    ["https://x.test/dl", text("\0\0\0\x14ftypqt  "), "video", "mov"],
    ["https://x.test/dl", text("\0\0\0\x20ftypM4A "), "audio", "m4a"],
    ["https://x.test/dl", bytes(0x1a, 0x45, 0xdf, 0xa3, 1), "video", "webm"],
    ["https://x.test/dl", text("ID3\x04"), "audio", "mp3"],
    ["https://x.test/dl", bytes(0xff, 0xfb, 0x90, 0x64), "audio", "mp3"],
    ["https://x.test/dl", bytes(0xff, 0xf1, 0x50, 0x80), "audio", "aac"],
    ["https://x.test/dl", text("RIFF\0\0\0\0WAVEfmt "), "audio", "wav"],
    ["https://x.test/dl", text("OggS\0"), "audio", "ogg"],
    ["https://x.test/dl", text("fLaC\0"), "audio", "flac"],
    ["https://x.test/dl", text("hello"), "video", "mp4"],
    ["https://x.test/dl", text("hello"), "audio", "mp3"],
    ["https://x.test/dl", text("hello"), undefined, "png"],
  ])("%s with its bytes (%s) lands as .%s", async (url, b, type, ext) => {
    const a = await load();
    expect(a.resultExtension(url, b, type)).toBe(ext);
  });

  it.each([
    ["mp3", "audio/mpeg"],
    ["flac", "audio/flac"],
    ["jpeg", "image/jpeg"],
    ["bmp", "image/bmp"],
    ["mp4", "video/mp4"],
    ["webm", "video/webm"],
    ["mov", "video/quicktime"],
    ["md", "application/octet-stream"],
  ])("a .%s file is sent as %s", async (ext, mime) => {
    const a = await load();
    expect(a.mimeOfExt(ext)).toBe(mime);
  });
});

describe.each(MODES)("asset writers on the %s", (mode) => {
  async function setup() {
    const page = pageOn(mode);
    const a = await load();
    const img = `${page.dir}/assets/c1/images`;
    return {
      ...page,
      a,
      img,
      base: { projectDir: page.folder, canvasId: "c1", nodeId: "n1", title: "镜头" },
    };
  }

  it("numbers after the node's files, keeps failed URLs in place and leaves others' numbers alone", async () => {
    const { a, disk, img, base, shell } = await setup();
    disk.put(`${img}/镜头__n1__0001.png`, PNG);
    disk.put(`${img}/n1__0002.png`, PNG);
    disk.put(`${img}/别人__n2__0009.png`, PNG);
    const urls = ["https://x.test/bad.png", "https://x.test/a.png", "https://x.test/b.jpg"];
    const fetched = mockDownloads(shell, {
      "https://x.test/a.png": PNG,
      "https://x.test/b.jpg": PNG,
    });
    const out = await a.saveUrlsToAssets({ ...base, urls, mediaType: "image" });
    expect(out).toEqual([
      "https://x.test/bad.png",
      "assets/c1/images/镜头__n1__0003.png",
      "assets/c1/images/镜头__n1__0004.jpg",
    ]);
    expect(disk.isFile(`${img}/镜头__n1__0003.png`)).toBe(true);
    expect(fetched()).toBe(3);
  });

  // A relay hiccup on the phone (or a desktop folder that cannot be read) gives no listing: the
  // numbering starts over, and each taken name must then be passed by.
  it.each([
    {
      writer: "results",
      folder: "images",
      land: (a: Awaited<ReturnType<typeof load>>, base: object) =>
        a.saveUrlsToAssets({
          ...(base as Parameters<typeof a.saveUrlsToAssets>[0]),
          urls: ["https://x.test/a.png", "https://x.test/b.png"],
          mediaType: "image",
        }),
      expected: ["assets/c1/images/镜头__n1__0003.png", "assets/c1/images/镜头__n1__0004.png"],
    },
    {
      writer: "uploads",
      folder: "images",
      land: (a: Awaited<ReturnType<typeof load>>, base: object) =>
        a.saveFileBytes({
          ...(base as Parameters<typeof a.saveFileBytes>[0]),
          files: [{ name: "x.png", bytes: PNG }],
          mediaType: "image",
        }),
      expected: ["assets/c1/images/镜头__n1__0003.png"],
    },
    {
      writer: "texts",
      folder: "docs",
      land: async (a: Awaited<ReturnType<typeof load>>, base: object) => [
        await a.saveTextDoc({ ...(base as Parameters<typeof a.saveTextDoc>[0]), text: "新" }),
      ],
      expected: ["assets/c1/docs/镜头__n1__0003.md"],
    },
  ])("$writer never replace a file when the folder cannot be listed", async (c) => {
    const { a, disk, dir, base, shell, service } = await setup();
    const ext = c.folder === "docs" ? "md" : "png";
    const old = (n: number) => `${dir}/assets/c1/${c.folder}/镜头__n1__000${n}.${ext}`;
    disk.put(old(1), "第一张");
    disk.put(old(2), "第二张");
    mockDownloads(shell, { "https://x.test/a.png": PNG, "https://x.test/b.png": PNG });
    // one listing lost on the way, as in a relay hiccup
    let lists = 0;
    if (shell) shell.failNext("read_dir");
    else
      service!.beforeRequest((req) =>
        req.method === "GET" && req.route.endsWith("/list") && lists++ === 0 ? 503 : undefined,
      );
    expect(await c.land(a, base)).toEqual(c.expected);
    expect([disk.text(old(1)), disk.text(old(2))]).toEqual(["第一张", "第二张"]);
  });

  it("a name whose existence cannot be told is not written", async () => {
    const { a, disk, img, base, shell, service } = await setup();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    disk.put(`${img}/镜头__n1__0001.png`, "旧");
    if (shell) {
      shell.failNext("read_dir");
      shell.failNext("exists");
    } else {
      service!.beforeRequest((req) => (req.method === "GET" ? 503 : undefined));
    }
    const files = [{ name: "x.png", bytes: PNG }];
    expect(await a.saveFileBytes({ ...base, files, mediaType: "image" })).toEqual([]);
    expect(disk.text(`${img}/镜头__n1__0001.png`)).toBe("旧");
  });

  it("lands texts and uploads, uploads keeping the import's extensions", async () => {
    const { a, disk, dir, base } = await setup();
    const doc = await a.saveTextDoc({ ...base, title: "旁白/1", text: "第一句" });
    expect(doc).toBe("assets/c1/docs/旁白1__n1__0001.md");
    expect(disk.text(`${dir}/${doc}`)).toBe("第一句");
    const files = [
      { name: "a.flac", bytes: text("fLaC") },
      { name: "b", bytes: text("ID3\x04") },
    ];
    const up = await a.saveFileBytes({ ...base, files, mediaType: "audio" });
    expect(up).toEqual([
      "assets/c1/audio/镜头__n1__0001.flac",
      "assets/c1/audio/镜头__n1__0002.mp3",
    ]);
  });

  it("deletes inside assets/ only and scans what is there", async () => {
    const { a, disk, dir, folder } = await setup();
    disk.put(`${dir}/assets/c1/images/镜头__n1__0001.png`, PNG);
    disk.put(`${dir}/assets/c1/video/loose.mp4`, "v");
    disk.put(`${dir}/project.json`, "{}");
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const removed = await a.deleteAssetFiles(folder, [
      "assets/c1/images/镜头__n1__0001.png",
      "project.json",
      "assets/../project.json",
      "../x",
    ]);
    expect(removed).toEqual(["assets/c1/images/镜头__n1__0001.png"]);
    expect(disk.isFile(`${dir}/project.json`)).toBe(true);
    expect(await a.scanAssets(folder)).toEqual([
      {
        path: "assets/c1/video/loose.mp4",
        kind: "video",
        fileName: "loose.mp4",
        titleSeg: null,
        nodeId: null,
        canvasId: "c1",
      },
    ]);
  });

  it("turns a stored file into a data URL, refusing paths out of the folder", async () => {
    const { a, disk, dir, folder } = await setup();
    disk.put(`${dir}/assets/c1/video/v.mp4`, bytes(1, 2, 3));
    expect(await a.toDataUrl(folder, "assets/c1/video/v.mp4")).toBe("data:video/mp4;base64,AQID");
    expect(await a.toDataUrl(folder, "https://x.test/a.png")).toBe("https://x.test/a.png");
    await expect(a.toDataUrl(folder, "../../etc/passwd")).rejects.toThrow("项目内路径不合法");
  });
});

function mockDownloads(
  shell: ReturnType<typeof pageOn>["shell"],
  table: Record<string, Uint8Array>,
): () => number {
  let n = 0;
  vi.spyOn(console, "warn").mockImplementation(() => {});
  // The desktop downloads through the native command, the phone through the page's proxy.
  if (shell) {
    for (const [url, body] of Object.entries(table)) shell.downloads.set(url, body);
    return () => shell.calls.filter((c) => c.command === "download_url").length;
  }
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL) => {
      n++;
      const url = decodeURIComponent(String(input).replace(/^\/proxy-dl\//, ""));
      const body = table[url];
      return body ? new Response(body as BodyInit) : new Response("no", { status: 404 });
    }),
  );
  return () => n;
}

describe("desktop downloads and display", () => {
  it("downloads through the native command only and shows pictures and media differently", async () => {
    const page = pageOn("desktop");
    for (const url of ["https://x.test/a.png", "https://x.test/b.jpg"])
      page.shell!.downloads.set(url, PNG);
    const fetchSpy = vi.fn();
    vi.stubGlobal("fetch", fetchSpy);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const a = await load();
    const out = await a.saveUrlsToAssets({
      projectDir: page.dir,
      canvasId: "c1",
      nodeId: "n1",
      title: "t",
      urls: ["https://x.test/a.png", "https://x.test/none.png"],
      mediaType: "image",
    });
    expect(out).toEqual(["assets/c1/images/t__n1__0001.png", "https://x.test/none.png"]);
    expect(fetchSpy).not.toHaveBeenCalled();
    window.__KELBO_MEDIA_BASE__ = "http://127.0.0.1:9/m/";
    const pic = await a.resolveAssetUrl(page.dir, out[0]);
    expect(pic).toMatch(/^asset:\/\/localhost\/.*\?v=\d+-8$/);
    page.disk.put(`${page.dir}/assets/c1/video/v.mp4`, "v");
    expect(await a.resolveAssetUrl(page.dir, "assets/c1/video/v.mp4")).toBe(
      `http://127.0.0.1:9/m/${encodeURIComponent(`${page.dir}/assets/c1/video/v.mp4`)}`,
    );
    // A file deleted and written again under its name is a new picture.
    page.disk.put(`${page.dir}/${out[0]}`, new Uint8Array(20));
    expect(await a.resolveAssetUrl(page.dir, out[0])).not.toBe(pic);
    expect(await a.resolveAssetUrl(page.dir, "https://x.test/a.png")).toBe("https://x.test/a.png");
    delete window.__KELBO_MEDIA_BASE__;
  });

  it("lands a picture answered inline as a file, without any download, and keeps a broken one", async () => {
    const page = pageOn("desktop");
    const fetchSpy = vi.fn();
    vi.stubGlobal("fetch", fetchSpy);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const a = await load();
    const inline = `data:image/png;base64,${a.bytesToBase64(PNG)}`;
    const broken = "data:image/png;base64,@@@";
    const out = await a.saveUrlsToAssets({
      projectDir: page.dir,
      canvasId: "c1",
      nodeId: "n1",
      title: "t",
      urls: [inline, broken],
      mediaType: "image",
    });
    expect(out).toEqual(["assets/c1/images/t__n1__0001.png", broken]);
    expect(page.disk.read(`${page.dir}/${out[0]}`)).toEqual(PNG);
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(page.shell!.calls.some((c) => c.command === "download_url")).toBe(false);
  });

  it("renames a tool's output already in the folder to the node's next name", async () => {
    const page = pageOn("desktop");
    page.disk.put(`${page.dir}/.media-tmp/out.mp4`, "v");
    const a = await load();
    const rel = await a.adoptAssetFile({
      projectDir: page.dir,
      canvasId: "c1",
      nodeId: "n1",
      title: "剪辑",
      sourceRel: ".media-tmp/out.mp4",
      mediaType: "video",
    });
    expect(rel).toBe("assets/c1/video/剪辑__n1__0001.mp4");
    expect(page.disk.isFile(`${page.dir}/.media-tmp/out.mp4`)).toBe(false);
    expect(page.disk.text(`${page.dir}/${rel}`)).toBe("v");
  });
});

describe("phone display", () => {
  function phone(files: number) {
    const disk = new MemoryDisk();
    const dir = "/home/user/Kelbo/项目";
    for (let i = 0; i < files; i++) disk.put(`${dir}/assets/c1/images/f${i}.png`, PNG);
    const service = phonePage({ disk, projects: [{ id: "p1", name: "项目", dir, updatedAt: 1 }] });
    let next = 0;
    const revoked: string[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:u${next++}`);
    vi.spyOn(URL, "revokeObjectURL").mockImplementation((u) => void revoked.push(u));
    return { disk, dir, service, revoked };
  }

  it("keeps 240 object URLs, revoking the oldest not shown, never one still on screen", async () => {
    const { revoked } = phone(242);
    const a = await load();
    const urls: string[] = [];
    for (let i = 0; i < 241; i++)
      urls.push(await a.resolveAssetUrl("remote:p1", `assets/c1/images/f${i}.png`));
    expect(revoked).toEqual([urls[0]]);
    // The second one is on screen: the next file revokes the third instead.
    a.markShown(urls[1], 1);
    await a.resolveAssetUrl("remote:p1", "assets/c1/images/f241.png");
    expect(revoked).toEqual([urls[0], urls[2]]);
    expect(a.objectUrlMemoSize()).toBe(240);
  });

  it("asks again for a file written anew under the same name", async () => {
    const { disk, dir, service } = phone(1);
    const a = await load();
    const first = await a.resolveAssetUrl("remote:p1", "assets/c1/images/f0.png");
    expect(await a.resolveAssetUrl("remote:p1", "assets/c1/images/f0.png")).toBe(first);
    disk.put(`${dir}/assets/c1/images/f0.png`, new Uint8Array(30));
    a.resetAssetMemoForTests();
    const again = await a.resolveAssetUrl("remote:p1", "assets/c1/images/f0.png");
    expect(again).not.toBe(first);
    expect(service.seen.filter((r) => r.route.endsWith("/asset")).length).toBe(2);
    // Unreachable or refused files stay as they are stored.
    expect(await a.resolveAssetUrl("remote:p1", "assets/c1/images/none.png")).toBe(
      "assets/c1/images/none.png",
    );
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await a.resolveAssetUrl("remote:p1", "../x.png")).toBe("../x.png");
  });
});
