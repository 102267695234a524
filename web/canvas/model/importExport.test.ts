import { afterEach, describe, expect, it, vi } from "vitest";
import JSZip from "jszip";
import { FILE_TEXTS } from "./actionTexts";
import { useAppStore } from "./appStore";
import { archiveName, decodeDataUrl, pathExt, urlExt } from "./importExport";
import { importFailureLine } from "./importFailures";
import { canvas, loadCanvas, node, nodeOf, store } from "../../tests/support/canvasFixture";
import { diskStore } from "../../tests/support/diskStore";
import type { CanvasNode } from "./records";
import { solidPng } from "../../tests/fixtures/model-bytes.mjs";

const file = (name: string, body: string | Uint8Array = "x", type = "") =>
  new File([body as BlobPart], name, { type });

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("importFiles in the browser", () => {
  it("places by index, skips unknown types, titles by name, stores data URLs", async () => {
    loadCanvas({ nodes: [node("text", "t")] });
    const added = await store().importFiles(
      [
        file("a.png", "A", "image/png"),
        file("notes.txt"),
        file("b.mp3", "B", "audio/mpeg"),
        file(".png"),
        file("clip.final.MP4"),
      ],
      { x: 100, y: 100 },
    );
    expect(added).toBe(4);
    const made = canvas().nodes.slice(1);
    expect(made.map((n) => [n.type, n.title, n.position.x, n.position.y, n.isUpload])).toEqual([
      ["image", "a", 100, 100, true],
      ["audio", "b", 580, 100, true],
      ["image", "未命名", 820, 100, true],
      ["video", "clip.final", 100, 380, true],
    ]);
    expect(made[0].output).toBe(`data:image/png;base64,${btoa("A")}`);
    expect(store().selectedNodeId).toBe(made[3].id);
  });

  it("one undo removes a whole import of three files", async () => {
    loadCanvas({ nodes: [node("text", "t")] });
    await store().importFiles([file("1.png"), file("2.png"), file("3.wav")]);
    expect(canvas().nodes).toHaveLength(4);
    expect(store().hist.past).toHaveLength(1);
    store().undo();
    expect(canvas().nodes.map((n) => n.id)).toEqual(["t"]);
  });

  it("a list without a known type adds nothing and records nothing", async () => {
    loadCanvas();
    expect(await store().importFiles([file("a.txt"), file("b")])).toBe(0);
    expect(store().hist.past).toHaveLength(0);
  });
});

describe("importFiles in the disk modes", () => {
  it("a canvas switch during a slow write leaves the output in the original canvas", async () => {
    const t = await diskStore("desktop");
    t.shell!.slow("write_file", 300);
    const pending = t.store().importFiles([file("海.png", "PNG")]);
    await vi.waitFor(() => expect(t.canvasOf().nodes).toHaveLength(1));
    t.store().switchCanvas(t.otherCanvasId);
    expect(await pending).toBe(1);
    const n = t.canvasOf(t.canvasId).nodes[0];
    expect(n.output).toMatch(new RegExp(`^assets/${t.canvasId}/images/海__${n.id}__0001\\.png$`));
    expect(t.disk.text(`${t.dir}/${n.output}`)).toBe("PNG");
    expect(t.canvasOf(t.otherCanvasId).nodes).toEqual([]);
  });

  it("on the phone the data service receives the file and the node holds its path", async () => {
    const t = await diskStore("phone");
    await t.store().importFiles([file("声.mp3", "MP3")]);
    const n = t.canvasOf().nodes[0];
    expect(n.output).toMatch(new RegExp(`^assets/${t.canvasId}/audio/声__${n.id}__0001\\.mp3$`));
    expect(t.disk.text(`${t.dir}/${n.output}`)).toBe("MP3");
    expect(t.service!.seen.some((r) => r.method === "PUT" && r.rel === n.output)).toBe(true);
  });

  it("a failed write leaves the node without output; the node still counts", async () => {
    const t = await diskStore("desktop");
    const warns = vi.spyOn(console, "warn").mockImplementation(() => {});
    t.shell!.failNext("write_file");
    expect(await t.store().importFiles([file("a.png"), file("b.png")])).toBe(2);
    expect(t.canvasOf().nodes.map((n) => n.output === null)).toEqual([true, false]);
    expect(warns).toHaveBeenCalled();
  });
});

describe("importFilesReport", () => {
  it("names the files that did not land and why, beside those that did", async () => {
    const t = await diskStore("desktop");
    vi.spyOn(console, "warn").mockImplementation(() => {});
    t.shell!.failNext("write_file");
    const report = await t.store().importFilesReport([file("a.png"), file("b.txt"), file("c.png")]);
    expect(report).toEqual({
      added: 2,
      landed: 1,
      failures: [
        { name: "b.txt", reason: FILE_TEXTS.unsupportedType },
        { name: "a.png", reason: FILE_TEXTS.noOutput },
      ],
    });
  });

  it.each([
    ["its own reason", new DOMException("文件已被移走", "NotFoundError"), "文件已被移走"],
    ["no reason at all", null, FILE_TEXTS.storeUnknown],
  ])("a file the reader fails on is named with %s", async (_, error, reason) => {
    loadCanvas();
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.stubGlobal(
      "FileReader",
      class {
        error = error;
        onerror: (() => void) | null = null;
        readAsDataURL() {
          queueMicrotask(() => this.onerror?.());
        }
      },
    );
    const report = await store().importFilesReport([file("a.mp3")]);
    expect(report.failures).toEqual([{ name: "a.mp3", reason: FILE_TEXTS.storeFailed(reason) }]);
  });

  it("without an open canvas nothing lands and each file says so", async () => {
    loadCanvas();
    useAppStore.setState({ activeProjectId: null });
    expect(await store().importFilesReport([file("a.png")])).toEqual({
      added: 0,
      landed: 0,
      failures: [{ name: "a.png", reason: FILE_TEXTS.noCanvas }],
    });
  });
});

describe("files that are not taken are told", () => {
  const PNG_MAGIC = [0x89, 0x50, 0x4e, 0x47];
  // The web view's decoder, as far as these tests need it: a whole PNG decodes, a cut one not.
  const decodeLikeTheWebView = async (blob: Blob) => {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    const whole = PNG_MAGIC.every((b, i) => bytes[i] === b) && bytes.at(-1) === 0x82;
    if (!whole)
      throw new DOMException("The source image could not be decoded.", "InvalidStateError");
    return { close() {} };
  };
  const png = (cut = false) => {
    const whole = solidPng(4, 4, [9, 9, 9]);
    return cut ? whole.slice(0, whole.length - 20) : whole;
  };

  it.each([
    [[{ name: "a.tif", reason: "不支持的文件类型" }], "未导入 a.tif（不支持的文件类型）"],
    [
      [
        { name: "a.tif", reason: "不支持的文件类型" },
        { name: "b.psd", reason: "不支持的文件类型" },
        { name: "c.png", reason: "图片无法解码，文件可能已损坏" },
      ],
      "3 个文件未导入：a.tif、b.psd（不支持的文件类型）；c.png（图片无法解码，文件可能已损坏）",
    ],
    [
      ["1.tif", "2.tif", "3.tif", "4.tif", "5.tif"].map((name) => ({
        name,
        reason: "不支持的文件类型",
      })),
      "5 个文件未导入：1.tif、2.tif、3.tif 等 5 个（不支持的文件类型）",
    ],
  ])("in one line, grouped by reason (%#)", (failures, line) => {
    expect(importFailureLine(failures)).toBe(line);
  });

  it("a TIFF, a PSD, an AVIF and a cut PNG are named in one toast; the whole PNG lands", async () => {
    vi.stubGlobal("createImageBitmap", decodeLikeTheWebView);
    const t = await diskStore("desktop");
    const toasts: string[] = [];
    t.app.useAppStore.setState({ showToast: (text: string) => toasts.push(text) });
    const report = await t
      .store()
      .importFilesTold([
        file("scan.tif"),
        file("layers.psd"),
        file("photo.avif"),
        file("cut.png", png(true)),
        file("whole.png", png()),
      ]);
    expect(report).toMatchObject({ added: 1, landed: 1 });
    expect(t.canvasOf().nodes.map((n) => n.title)).toEqual(["whole"]);
    expect(toasts).toEqual([
      "4 个文件未导入：scan.tif、layers.psd、photo.avif（不支持的文件类型）；cut.png（图片文件不完整，可能在下载或复制时被截断，只能显示一部分：请重新下载或复制一份）",
    ]);
  });

  it.each([
    ["a HEIC photo", "IMG_0001.HEIC", FILE_TEXTS.convertTo.heic],
    ["an Opus recording", "voice.opus", FILE_TEXTS.convertTo.opus],
    ["a PNG cut inside its image data", "half.png", FILE_TEXTS.pictureCut],
    ["a PNG whose bytes were changed", "bad.png", FILE_TEXTS.pictureUndecodable],
  ])("%s is refused with what to do", async (_, name, reason) => {
    // The web view decodes a cut PNG half drawn, without an error; changed bytes it refuses.
    vi.stubGlobal("createImageBitmap", async (blob: Blob) => {
      if ((await blob.text()).includes("changed"))
        throw new DOMException("bad", "InvalidStateError");
      return { close() {} };
    });
    const whole = solidPng(64, 64, [10, 200, 30]);
    const bytes: Record<string, Uint8Array | string> = {
      "half.png": whole.slice(0, whole.length - 30),
      // Inside the image data, its chunks whole: only decoding tells.
      "bad.png": (() => {
        const changed = whole.slice();
        changed.set(new TextEncoder().encode("changed"), 45);
        return changed;
      })(),
    };
    loadCanvas();
    const report = await store().importFilesReport([file(name, bytes[name] ?? "x")]);
    expect(report.failures).toEqual([{ name, reason }]);
    expect(canvas().nodes).toHaveLength(0);
    expect(FILE_TEXTS.convertTo.heic).toBe(
      "HEIC 照片无法直接显示：请先转成 JPG 或 PNG 后再导入（苹果手机可在“设置 › 相机 › 格式”里选“兼容性最佳”）",
    );
    expect(FILE_TEXTS.convertTo.opus).toBe(
      "Opus 音频无法直接使用：请先转成 MP3、M4A 或 WAV 后再导入",
    );
  });

  it("a PNG whose last bytes are whole is taken", async () => {
    vi.stubGlobal("createImageBitmap", async () => ({ close() {} }));
    loadCanvas();
    const report = await store().importFilesReport([file("whole.png", solidPng(8, 8, [1, 2, 3]))]);
    expect(report).toMatchObject({ added: 1, failures: [] });
  });

  it("a whole PNG whose inner chunk lengths are off, which the web view still draws, is taken", async () => {
    vi.stubGlobal("createImageBitmap", async () => ({ close() {} }));
    loadCanvas();
    const odd = solidPng(8, 8, [1, 2, 3]);
    // the image data's length, right after the 33 bytes of signature and header, said short
    new DataView(odd.buffer, odd.byteOffset).setUint32(33, 3);
    const report = await store().importFilesReport([file("odd.png", odd)]);
    expect(report).toMatchObject({ added: 1, failures: [] });
  });
});

describe("a PNG with bytes after its end mark", () => {
  it("which the web view draws whole, is taken", async () => {
    vi.stubGlobal("createImageBitmap", async () => ({ close() {} }));
    loadCanvas();
    const whole = solidPng(8, 8, [1, 2, 3]);
    // what some tools and downloads leave after the end mark
    const trailed = new Uint8Array(whole.length + 5);
    trailed.set(whole);
    trailed.set([0x0d, 0x0a, 0, 0, 0], whole.length);
    const report = await store().importFilesReport([file("trailed.png", trailed)]);
    expect(report).toMatchObject({ added: 1, failures: [] });
  });
});

describe("files picked one at a time", () => {
  it("line up beside each other at the same point, as a drop of several does", async () => {
    loadCanvas({ nodes: [node("text", "t")] });
    const at = { x: 100, y: 100 };
    for (const name of ["1.png", "2.png", "3.png", "4.png", "5.png"])
      await store().importFiles([file(name, "A", "image/png")], at);
    await store().importFiles(
      [file("6.png", "A", "image/png"), file("7.png", "A", "image/png")],
      at,
    );
    expect(
      canvas()
        .nodes.slice(1)
        .map((n) => [n.title, n.position.x, n.position.y]),
    ).toEqual([
      ["1", 100, 100],
      ["2", 340, 100],
      ["3", 580, 100],
      ["4", 820, 100],
      ["5", 100, 380],
      ["6", 340, 380],
      ["7", 580, 380],
    ]);
  });

  it("a video the shell's probe cannot read shows the probe's reason on its card", async () => {
    const t = await diskStore("desktop");
    t.shell!.scriptMedia("media_probe", (a) => {
      if (String(a.path).includes("broken")) throw "文件格式无法识别或已损坏";
      return { durationSec: 3.5, hasVideo: true, hasAudio: true };
    });
    const toasts: string[] = [];
    t.app.useAppStore.setState({ showToast: (text: string) => toasts.push(text) });
    const report = await t.store().importFilesTold([file("broken.mp4"), file("fine.mp4")]);
    expect(report).toMatchObject({ added: 2, landed: 1 });
    const [broken, fine] = t.canvasOf().nodes;
    expect(broken).toMatchObject({ status: "failed", error: "文件格式无法识别或已损坏" });
    expect(broken.output).toMatch(/^assets\/.*\/video\/broken__/);
    expect(fine).toMatchObject({ status: "idle" });
    expect(toasts).toEqual(["未导入 broken.mp4（文件格式无法识别或已损坏）"]);
  });

  it("nothing is said when every file is taken", async () => {
    loadCanvas();
    const toasts: string[] = [];
    useAppStore.setState({ showToast: (text: string) => toasts.push(text) });
    await store().importFilesTold([file("a.png", "A", "image/png")]);
    expect(toasts).toEqual([]);
  });
});

describe("replaceNodeOutput", () => {
  it.each([
    ["image", "a.wav", "文件类型不匹配——这个节点只接受图片，请重新选择"],
    ["video", "a.png", "文件类型不匹配——这个节点只接受视频，请重新选择"],
    ["text", "a.txt", "文件类型不匹配——这个节点只接受素材，请重新选择"],
  ])("a %s node refuses %s", async (type, name, text) => {
    loadCanvas({ nodes: [node(type, "n")] });
    await expect(store().replaceNodeOutput("n", file(name))).rejects.toThrow(text);
  });

  it("a cut picture is refused and the node keeps its own", async () => {
    loadCanvas({ nodes: [node("image", "n", { output: "old.png" })] });
    const whole = solidPng(16, 16, [5, 5, 5]);
    await expect(
      store().replaceNodeOutput("n", file("new.png", whole.slice(0, whole.length - 16))),
    ).rejects.toThrow(FILE_TEXTS.pictureCut);
    expect(nodeOf("n")?.output).toBe("old.png");
  });

  it("an unknown node is refused", async () => {
    loadCanvas();
    await expect(store().replaceNodeOutput("gone", file("a.png"))).rejects.toThrow(
      FILE_TEXTS.nodeMissing,
    );
  });

  it("replaces the output without an undo step and keeps the artifacts", async () => {
    const artifacts = [{ p: "old.png", t: 1 }];
    loadCanvas({ nodes: [node("image", "n", { output: "old.png", artifacts })] });
    const out = await store().replaceNodeOutput("n", file("new.png", "N", "image/png"));
    expect(out).toBe(`data:image/png;base64,${btoa("N")}`);
    expect(nodeOf("n")).toMatchObject({ output: out, artifacts });
    expect(store().hist.past).toHaveLength(0);
  });

  it("on the desktop a refused write rejects with the stored-nothing text", async () => {
    const t = await diskStore("desktop", {
      nodes: [
        { ...(await import("./records")).makeNode("image", { x: 0, y: 0 }), id: "n", title: "" },
      ],
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    t.shell!.failNext("write_file");
    await expect(t.store().replaceNodeOutput("n", file("a.png"))).rejects.toThrow(
      FILE_TEXTS.noOutput,
    );
    const out = await t.store().replaceNodeOutput("n", file("a.png"));
    expect(out).toMatch(/^assets\/.+\/images\/替换素材__n__0001\.png$/);
  });
});

describe("export helpers", () => {
  it.each([
    ["data:image/jpeg;base64,QQ==", "jpg"],
    ["data:audio/mpeg;base64,QQ==", "mp3"],
    ["data:image/png;base64,QQ==", "png"],
    ["data:;base64,QQ==", "bin"],
    ["data:image/../../evil;base64,QQ==", "bin"],
  ])("data URL %s exports as .%s", (url, ext) => expect(decodeDataUrl(url).ext).toBe(ext));

  it("a data URL without base64 is refused", () => {
    expect(() => decodeDataUrl("data:text/plain,hello")).toThrow(FILE_TEXTS.badDataUrl);
  });

  it.each([
    ["https://x.test/a/pic.webp?sig=1", "webp"],
    ["https://x.test/a/clip.MP4#t=3", "mp4"],
    ["https://x.test/a/noext", "bin"],
  ])("URL %s → %s", (url, ext) => expect(urlExt(url)).toBe(ext));

  it("paths and the archive name", () => {
    expect([pathExt("assets/c/images/a.PNG"), pathExt("assets/c/x")]).toEqual(["png", "bin"]);
    expect(archiveName(new Date(Date.UTC(2026, 0, 5, 23, 30)))).toBe("画布产物-2026-01-05.zip");
  });
});

describe("downloadNodesAssets", () => {
  const image = (id: string, output: CanvasNode["output"], title = "海报") => ({
    id,
    output,
    title,
  });

  async function desktop(outputs: { id: string; output: CanvasNode["output"]; title: string }[]) {
    const { makeNode } = await import("./records");
    const t = await diskStore("desktop", {
      nodes: outputs.map((o) => ({ ...makeNode("image", { x: 0, y: 0 }), ...o })),
    });
    t.disk.mkdirp("/home/user/导出");
    return t;
  }

  it("writes project files by copy, never over a file the folder already has", async () => {
    const t = await desktop([
      image("a", "assets/c/images/a.png"),
      image("b", ["assets/c/images/b.png", "x.png"]),
      image("t", null),
    ]);
    t.disk.put(`${t.dir}/assets/c/images/a.png`, "A");
    t.disk.put(`${t.dir}/assets/c/images/b.png`, "B");
    t.disk.put("/home/user/导出/海报.png", "mine");
    t.shell!.answerDialogs("/home/user/导出/");
    expect(await t.store().downloadNodesAssets(["a", "b", "t"])).toBe(2);
    expect(t.shell!.dialogsShown[0].args).toMatchObject({
      directory: true,
      title: "选择导出文件夹",
    });
    expect(
      ["海报.png", "海报 (2).png", "海报 (3).png"].map((n) => t.disk.text(`/home/user/导出/${n}`)),
    ).toEqual(["mine", "A", "B"]);
    expect(t.shell!.fsCalls().filter((c) => c.startsWith("copy_file"))).toHaveLength(2);
  });

  it("URLs go through the download command, data URLs are decoded; cancelling answers -1", async () => {
    const t = await desktop([
      image("u", "https://cdn.test/p/pic.webp?sig=1", "图"),
      image("d", `data:audio/mpeg;base64,${btoa("MP3")}`, "声"),
    ]);
    t.shell!.downloads.set("https://cdn.test/p/pic.webp?sig=1", new Uint8Array([87, 69, 66, 80]));
    t.shell!.answerDialogs(null, "/home/user/导出");
    expect(await t.store().downloadNodesAssets(["u", "d"])).toBe(-1);
    expect(await t.store().downloadNodesAssets(["u", "d"])).toBe(2);
    expect([t.disk.text("/home/user/导出/图.webp"), t.disk.text("/home/user/导出/声.mp3")]).toEqual(
      ["WEBP", "MP3"],
    );
  });

  it("answers 0 with nothing to export and -2 when every candidate fails", async () => {
    const t = await desktop([image("a", "assets/c/images/missing.png"), image("b", "data:x")]);
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await t.store().downloadNodesAssets(["zzz"])).toBe(0);
    t.shell!.answerDialogs("/home/user/导出");
    expect(await t.store().downloadNodesAssets(["a", "b"])).toBe(-2);
    expect(errors.mock.calls.map((c) => c[0])).toEqual([
      FILE_TEXTS.downloadLog,
      FILE_TEXTS.downloadLog,
    ]);
  });

  it("in the browser three data URLs download as one stored archive named by the UTC date", async () => {
    const png = `data:image/png;base64,${btoa("P")}`;
    loadCanvas({
      nodes: [
        node("image", "a", { output: png, title: "海报" }),
        node("image", "b", { output: png, title: "海报" }),
        node("audio", "c", { output: `data:audio/mpeg;base64,${btoa("M")}`, title: "" }),
        node("image", "rel", { output: "assets/x.png" }),
      ],
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    let blob: Blob | null = null;
    const urls = { created: 0, revoked: 0 };
    URL.createObjectURL = (b: Blob) => ((blob = b), urls.created++, "blob:zip");
    URL.revokeObjectURL = () => void urls.revoked++;
    let downloadName = "";
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      downloadName = this.download;
    });
    vi.useFakeTimers({ now: Date.UTC(2026, 6, 1, 20), toFake: ["setTimeout", "Date"] });
    expect(await store().downloadNodesAssets(["a", "b", "c", "rel"])).toBe(3);
    expect(downloadName).toBe("画布产物-2026-07-01.zip");
    vi.advanceTimersByTime(4999);
    expect(urls.revoked).toBe(0);
    vi.advanceTimersByTime(1);
    expect(urls.revoked).toBe(1);
    vi.useRealTimers();
    const zip = await JSZip.loadAsync(new Uint8Array(await blob!.arrayBuffer()));
    expect(Object.keys(zip.files)).toEqual(["海报.png", "海报 (2).png", "未命名.mp3"]);
  });
});
