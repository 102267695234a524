import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import { desktopPage } from "../../tests/support/storageModes";
import { numberedPath, saveAsExtension, suggestedName } from "./saveAs";
import { TOOLBAR_TEXTS as T } from "./toolTexts";

afterEach(() => vi.restoreAllMocks());

describe("save-as names", () => {
  it.each([
    ["assets/c/images/a.PNG", "image", "png"],
    ["https://cdn/x.webp?sig=1", "image", "webp"],
    ["https://cdn/x.jpeg#top", "image", "jpeg"],
    ["https://cdn/render", "video", "mp4"],
    ["https://cdn/render", "audio", "mp3"],
    ["data:image/png;base64,AAAA", "image", "png"],
    [undefined, "image", "png"],
  ])("%s of a %s node takes .%s", (first, type, want) => {
    expect(saveAsExtension(first, type)).toBe(want);
  });

  it.each([
    ["/home/u/a.png", 0, "/home/u/a.png"],
    ["/home/u/a.png", 1, "/home/u/a-2.png"],
    ["/home/u/a.png", 2, "/home/u/a-3.png"],
    ["/home/u.d/a", 1, "/home/u.d/a-2"],
    ["C:\\out\\a.b.mp4", 1, "C:\\out\\a.b-2.mp4"],
  ])("%s, file %s, is %s", (chosen, i, want) => expect(numberedPath(chosen, i)).toBe(want));

  it("suggests the cleaned title, 未命名 without one", () => {
    expect(suggestedName("镜头:1/2", "png")).toBe("镜头12.png");
    expect(suggestedName("", "mp4")).toBe("未命名.mp4");
  });
});

describe("saving on the desktop", () => {
  const DIR = "/home/user/Kelbo/项目";

  async function page() {
    const disk = new MemoryDisk();
    disk.mkdirp("/home/user/out");
    const shell = desktopPage({ disk });
    const fixture = await import("../../tests/support/canvasFixture");
    const { useAppStore } = await import("../model/appStore");
    const { saveNodeAs } = await import("./saveAs");
    const ids = fixture.loadCanvas();
    useAppStore.setState({ projectDirs: { [ids.projectId]: DIR } });
    return { disk, shell, fixture, saveNodeAs };
  }

  it("writes four outputs as a.png, a-2.png, a-3.png, a-4.png, copying project files", async () => {
    const { disk, shell, fixture, saveNodeAs } = await page();
    const outs = [1, 2, 3].map((i) => `assets/c/images/p${i}.png`);
    for (const o of outs) disk.put(`${DIR}/${o}`, o);
    shell.downloads.set(
      "https://cdn/p4.png",
      Uint8Array.from("remote", (c) => c.charCodeAt(0)),
    );
    shell.answerDialogs("/home/user/out/a.png");
    const node = fixture.node("image", "i", {
      title: "a",
      output: [...outs, "https://cdn/p4.png"],
    });
    expect(await saveNodeAs(node, "")).toBe(T.savedMany(4));
    expect(shell.dialogsShown[0].args).toMatchObject({
      defaultPath: "a.png",
      filters: [{ name: "PNG", extensions: ["png"] }],
    });
    expect(disk.readText("/home/user/out/a.png")).toBe(outs[0]);
    expect(disk.readText("/home/user/out/a-3.png")).toBe(outs[2]);
    expect(disk.readText("/home/user/out/a-4.png")).toBe("remote");
    expect(shell.fsCalls()).toContain(`copy_file ${DIR}/${outs[1]} -> /home/user/out/a-2.png`);
  });

  it("saves a text node's text as UTF-8 .txt named after its title", async () => {
    const { disk, shell, fixture, saveNodeAs } = await page();
    shell.answerDialogs("/home/user/out/剧本.txt");
    const node = fixture.node("text", "t", { title: "剧本", params: { text: "第一幕\n月下" } });
    expect(await saveNodeAs(node, "")).toBe(T.savedOne);
    expect(shell.dialogsShown[0].args).toMatchObject({ defaultPath: "剧本.txt" });
    expect(disk.readText("/home/user/out/剧本.txt")).toBe("第一幕\n月下");
  });

  it.each<[string, Record<string, unknown>, string]>([
    ["nothing to save", { output: null }, T.saveNothing],
    ["a failed download", { output: "https://cdn/gone.png" }, "下载失败（HTTP 404）"],
  ])("%s", async (_name, over, want) => {
    const { shell, fixture, saveNodeAs } = await page();
    shell.answerDialogs("/home/user/out/x.png");
    expect(await saveNodeAs(fixture.node("image", "i", over), "")).toBe(want);
  });

  it("a cancelled dialog says nothing and writes nothing", async () => {
    const { disk, shell, fixture, saveNodeAs } = await page();
    disk.put(`${DIR}/assets/a.png`, "x");
    shell.answerDialogs(null);
    expect(await saveNodeAs(fixture.node("image", "i", { output: "assets/a.png" }), "")).toBe("");
    expect(shell.fsCalls().some((c) => c.startsWith("copy_file"))).toBe(false);
  });
});
