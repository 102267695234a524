import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { execFile } from "node:child_process";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { serveHarness } from "./harnessSite";
import type { ToolsHandle } from "./pageObjects";

declare const window: Window & { __tools: ToolsHandle };

// The node toolbar's media tools in Chromium on the fake desktop shell: what each tool hands the
// media commands, the nodes it places and titles, the files renamed from ".media-tmp" into the
// asset folders, a project switch during a slow command, a failing or empty frame capture,
// outputs outside the project refused before any command, and the trim editor on generated media.
let page: Page;

const run = promisify(execFile);
const PARENT = "/home/user/Kelbo";

const harness = serveHarness("mediaToolsHarness", {
  prepare: async (dir) => {
    const media = join(dir, "media");
    await mkdir(media, { recursive: true });
    await run("ffmpeg", [
      ...["-v", "error", "-f", "lavfi", "-i", "testsrc=d=10:s=160x90:r=10"],
      ...["-c:v", "libvpx", "-b:v", "100k", "-y", join(media, "clip.webm")],
    ]);
    await run("ffmpeg", [
      ...["-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=10:sample_rate=8000"],
      ...["-c:a", "pcm_s16le", "-y", join(media, "voice.wav")],
    ]);
  },
});

beforeAll(async () => {
  page = await harness.context.newPage();
  await page.goto(harness.url());
  await page.waitForFunction(() => !!window.__tools?.ready);
});

const mediaUrl = (name: string) => `${harness.base}/media/${name}`;

/** Runs a function body in the page with `h` (the harness) and `s()` (the store's state). */
function inPage<T>(body: string, arg?: unknown): Promise<T> {
  return page.evaluate(
    ([code, a]) => {
      const h = window.__tools;
      const s = () => h.store.getState();
      return new Function("h", "s", "arg", `return (async () => { ${code} })()`)(h, s, a);
    },
    [body, arg] as const,
  );
}

interface Seeded {
  dir: string;
  projectId: string;
  canvasId: string;
  nodeId: string;
  /** The nodes the canvas held before the tool ran. */
  before: string[];
  src: string;
}

/** A new project whose canvas holds a titled media node with a project file as its output. */
function seed(type: "video" | "audio", output?: string, blocker = false): Promise<Seeded> {
  return inPage<Seeded>(
    `const [type, output, blocker, parent] = arg;
     await s().createProject("工具" + Math.random().toString(36).slice(2, 7), parent);
     const dir = s().projectDirs[s().activeProjectId];
     const canvasId = s().getActiveCanvas().id;
     s().addNode(type, { x: 0, y: 0 });
     const nodeId = s().selectedNodeId;
     const rel = output ?? "assets/" + canvasId + "/" + type + "/src." + (type === "video" ? "mp4" : "m4a");
     if (!output) h.disk.put(dir + "/" + rel, "source bytes");
     s().updateNode(nodeId, { title: type === "video" ? "视频 1" : "音频 1", output: rel });
     if (blocker) { s().addNode("image", { x: 300, y: 50 }); s().selectNode(nodeId); }
     h.shell.calls.length = 0;
     h.setSlots({ nodeId, outputSrc: "", videoSrc: "", trim: null, confirmed: null });
     const before = s().getActiveCanvas().nodes.map((n) => n.id);
     return { dir, projectId: s().activeProjectId, canvasId, nodeId, before, src: dir + "/" + rel };`,
    [type, output ?? null, blocker, PARENT],
  );
}

interface Made {
  id: string;
  type: string;
  title: string;
  output: string;
  position: { x: number; y: number };
  content: string | null;
}

const made = (seeded: Seeded) =>
  inPage<Made[]>(
    `const [projectId, canvasId, before, dir] = arg;
     const p = s().projects.find((x) => x.id === projectId);
     const c = p.canvases.find((x) => x.id === canvasId);
     return c.nodes.filter((n) => !before.includes(n.id))
       .map((n) => ({ id: n.id, type: n.type, title: n.title, output: n.output, position: n.position,
         content: typeof n.output === "string" && h.disk.exists(dir + "/" + n.output) ? h.disk.readText(dir + "/" + n.output) : null }));`,
    [seeded.projectId, seeded.canvasId, seeded.before, seeded.dir],
  );

const mediaCalls = () =>
  inPage<{ command: string; args: Record<string, unknown> }[]>(
    `return h.shell.calls.filter((c) => c.command.startsWith("media_")).map((c) => ({ command: c.command, args: c.args }));`,
  );
const tmpLeft = (dir: string) =>
  inPage<string[]>(
    `return h.disk.exists(arg + "/.media-tmp") ? h.disk.list(arg + "/.media-tmp").map((e) => e.name) : [];`,
    dir,
  );
const toast = () => page.locator(".central-toast");
const sourceNode = (seeded: Seeded) =>
  inPage<{ title: string; output: unknown }>(
    `const n = s().getActiveCanvas().nodes.find((x) => x.id === arg); return { title: n.title, output: n.output };`,
    seeded.nodeId,
  );

const button = (name: string) => page.getByRole("button", { name, exact: true });
const TMP = /\/\.media-tmp\/[0-9a-z]{10,}/;

beforeEach(async () => {
  await inPage(`h.setSlots({ nodeId: null, trim: null, confirmed: null }); return null;`);
});

describe("media tools on the fake desktop", () => {
  it("extracts the audio into a node beside the source, its file renamed into the audio folder", async () => {
    const seeded = await seed("video", undefined, true);
    await button("提取音轨").click();
    await expect.poll(() => page.locator(".ui-modal-body").textContent()).toContain("保留原视频");
    await button("开始处理").click();
    await expect.poll(() => toast().textContent()).toBe("已提取音轨，生成音频节点");
    const [call] = await mediaCalls();
    expect(call.command).toBe("media_extract_audio");
    expect(call.args.src).toBe(seeded.src);
    expect(String(call.args.dst)).toMatch(new RegExp(`^${seeded.dir}${TMP.source}\\.m4a$`));
    const [audio] = await made(seeded);
    expect(audio.type).toBe("audio");
    expect(audio.title).toBe("视频 1 · 提取音轨");
    // Past the image node in its band: 300 + 202 + 40.
    expect(audio.position).toEqual({ x: 542, y: 0 });
    expect(audio.output).toMatch(
      new RegExp(`^assets/${seeded.canvasId}/audio/.+__${audio.id}__0001\\.m4a$`),
    );
    expect(audio.content).toBe(`media_extract_audio of ${seeded.src}`);
    const renames = await inPage<string[]>(
      `return h.shell.fsCalls().filter((c) => c.startsWith("rename"));`,
    );
    expect(renames).toEqual([`rename ${call.args.dst} -> ${seeded.dir}/${audio.output}`]);
    expect(await tmpLeft(seeded.dir)).toEqual([]);
    expect(await sourceNode(seeded)).toEqual({
      title: "视频 1",
      output: `assets/${seeded.canvasId}/video/src.mp4`,
    });
    await expect.poll(() => page.locator(".ui-modal-overlay").count()).toBe(0);
  });

  it("separates into a silent video and an audio node 320 below it", async () => {
    const seeded = await seed("video", undefined, true);
    await button("分离音视频").click();
    await button("开始处理").click();
    await expect.poll(() => toast().textContent()).toBe("已分离为静音视频与音频两个节点");
    const [call] = await mediaCalls();
    expect(call.command).toBe("media_separate");
    expect(String(call.args.videoDst)).toMatch(/-v\.mp4$/);
    expect(String(call.args.audioDst)).toMatch(/-a\.m4a$/);
    const nodes = await made(seeded);
    expect(nodes.map((n) => [n.type, n.title, n.position])).toEqual([
      ["video", "视频 1 · 分离-静音视频", { x: 242, y: 0 }],
      ["audio", "视频 1 · 分离-音轨", { x: 242, y: 320 }],
    ]);
    expect(nodes[0].output).toMatch(new RegExp(`^assets/${seeded.canvasId}/video/.+\\.mp4$`));
    expect(nodes[1].output).toMatch(new RegExp(`^assets/${seeded.canvasId}/audio/.+\\.m4a$`));
    expect(nodes.map((n) => n.content)).toEqual([
      `media_separate of ${seeded.src}`,
      `media_separate of ${seeded.src}`,
    ]);
    expect(await tmpLeft(seeded.dir)).toEqual([]);
  });

  it("changes the speed with the typed rate in the title and the toast", async () => {
    const seeded = await seed("audio");
    await button("音频变速").click();
    const field = page.getByRole("textbox", { name: "倍速数值" });
    await expect.poll(() => field.inputValue()).toBe("1.3");
    await field.fill("2");
    await field.blur();
    await button("开始处理").click();
    await expect.poll(() => toast().textContent()).toBe("已按 2x 变速，生成音频节点");
    const [call] = await mediaCalls();
    expect(call).toMatchObject({
      command: "media_audio_speed",
      args: { src: seeded.src, rate: 2 },
    });
    const [node] = await made(seeded);
    expect(node.title).toBe("音频 1 · 音频变速 2x");
    expect(await tmpLeft(seeded.dir)).toEqual([]);
  });

  it("cuts a video range chosen in the editor", async () => {
    const seeded = await seed("video");
    await inPage(`h.setSlots({ outputSrc: arg }); return null;`, mediaUrl("clip.webm"));
    await button("截取片段").click();
    const end = page.getByRole("spinbutton", { name: "结束" });
    await expect.poll(() => end.inputValue()).toBe("10");
    await page.getByRole("spinbutton", { name: "开始" }).fill("2.5");
    await end.fill("999");
    await expect.poll(() => end.inputValue()).toBe("10");
    await end.fill("6");
    await expect.poll(() => page.locator(".trim-length").textContent()).toBe("时长 3.50 秒");
    await button("导出").click();
    await expect.poll(() => toast().textContent()).toBe("已生成 1 个视频节点");
    const [call] = await mediaCalls();
    expect(call).toMatchObject({ command: "media_trim", args: { startSec: 2.5, endSec: 6 } });
    const [node] = await made(seeded);
    expect(node.title).toBe("视频 1 · 截取片段");
    expect(node.output).toMatch(new RegExp(`^assets/${seeded.canvasId}/video/`));
  });

  it("cuts two audio segments; Ctrl+Z in the editor undoes there and leaves the canvas history alone", async () => {
    const seeded = await seed("audio");
    await inPage(`h.setSlots({ outputSrc: arg }); return null;`, mediaUrl("voice.wav"));
    await button("截取音频").click();
    const track = page.locator(".trim-track");
    await expect.poll(() => page.locator(".trim-ruler span").last().textContent()).toBe("0:10.00");
    const box = (await track.boundingBox())!;
    const at = (f: number) => track.click({ position: { x: box.width * f, y: box.height / 2 } });
    await at(0.3);
    await button("分割").click();
    await at(0.6);
    await button("分割").click();
    const chips = page.locator(".trim-chip");
    await expect.poll(() => chips.count()).toBe(3);
    await chips.nth(1).click();
    await button("删除").click();
    await expect.poll(() => chips.nth(1).textContent()).toMatch(/^2 ✕ /);

    const history = () => inPage<number>(`return s().hist.past.length;`);
    const before = await history();
    await page.keyboard.press("Control+z");
    await expect.poll(() => chips.nth(1).textContent()).toMatch(/^2 · /);
    await page.keyboard.press("Control+Shift+z");
    await expect.poll(() => chips.nth(1).textContent()).toMatch(/^2 ✕ /);
    expect(await history()).toBe(before);

    await button("导出").click();
    await expect.poll(() => toast().textContent()).toBe("已生成 2 个音频节点");
    // The editor's waveform came from the native command; the cuts follow.
    const calls = (await mediaCalls()).filter((c) => c.command !== "media_waveform");
    expect(calls.map((c) => c.command)).toEqual(["media_audio_trim", "media_audio_trim"]);
    expect(calls[0].args.startSec).toBe(0);
    expect(calls[1].args.endSec).toBe(10);
    const nodes = await made(seeded);
    expect(nodes.map((n) => n.title)).toEqual(["音频 1 · 截取音频 · 1", "音频 1 · 截取音频 · 2"]);
    // The second result goes past the first.
    expect(nodes.map((n) => n.position.x)).toEqual([242, 484]);
    expect(await tmpLeft(seeded.dir)).toEqual([]);
  });

  it("stops with the project-switch text when the project changes during a slow command", async () => {
    const seeded = await seed("video");
    await inPage(
      `h.shell.scriptMedia("media_separate", async (a) => {
         await new Promise((ok) => { h.releaseSeparate = ok; });
         h.disk.put(a.videoDst, "v"); h.disk.put(a.audioDst, "a");
         return null;
       });
       return null;`,
    );
    await button("分离音视频").click();
    await button("开始处理").click();
    await expect.poll(() => mediaCalls().then((c) => c.length)).toBe(1);
    const other = await inPage<string>(
      `await s().createProject("别的项目", arg); const id = s().activeProjectId;
       h.releaseSeparate(); return id;`,
      PARENT,
    );
    await expect.poll(() => toast().textContent()).toBe("项目已切换，请回到原项目重试");
    const counts = await inPage<number[]>(
      `const [a, b] = arg; const n = (id) => s().projects.find((p) => p.id === id).canvases.reduce((k, c) => k + c.nodes.length, 0);
       h.shell.scriptMedia("media_separate", (x) => { h.disk.put(x.videoDst, "v"); h.disk.put(x.audioDst, "a"); return null; });
       return [n(a), n(b)];`,
      [seeded.projectId, other],
    );
    expect(counts).toEqual([1, 0]);
    expect(await tmpLeft(seeded.dir)).toEqual([]);
  });

  it.each([
    ["an absolute path", "/etc/passwd"],
    ["a UNC path", "\\\\server\\share\\v.mp4"],
    ["a path leaving the folder", "assets/../../../etc/v.mp4"],
  ])("refuses %s before any command runs", async (_name, output) => {
    await seed("video", output);
    await button("提取音轨").click();
    await expect.poll(() => toast().textContent()).toBe("产物不在本地，无法处理");
    expect(await page.locator(".ui-modal-overlay").count()).toBe(0);
    expect(await mediaCalls()).toEqual([]);
  });
});

describe("frame capture", () => {
  async function captureWith(script: string) {
    const seeded = await seed("video");
    await inPage(
      `h.shell.scriptMedia("media_capture_frame", ${script}); h.setSlots({ videoSrc: arg }); return null;`,
      mediaUrl("clip.webm"),
    );
    await expect
      .poll(() => page.locator("#player video").evaluate((v: HTMLVideoElement) => v.readyState))
      .toBeGreaterThan(0);
    await page.getByRole("button", { name: "截取视频帧" }).click();
    await button("截取尾帧").click();
    return seeded;
  }

  it("lands the last frame as an image node", async () => {
    const seeded = await captureWith(`(a) => { h.disk.put(a.dst, "png"); return null; }`);
    await expect.poll(() => toast().textContent()).toBe("已截取尾帧，生成图片节点");
    const [call] = await mediaCalls();
    expect(call.command).toBe("media_capture_frame");
    expect(call.args.timeSec).toBeCloseTo(9.95, 1);
    const [node] = await made(seeded);
    expect(node).toMatchObject({ type: "image", title: "视频 1 · 尾帧", content: "png" });
    expect(node.output).toMatch(new RegExp(`^assets/${seeded.canvasId}/images/.+\\.png$`));
  });

  it.each([
    ["a failing command shows its text", `() => { throw "截取时间无效"; }`, "截取时间无效", 0],
    [
      "a command that writes nothing is a storage failure",
      `() => null`,
      "产物落盘失败，请检查项目目录写入权限",
      1,
    ],
  ])("%s", async (_name, script, text, nodes) => {
    const seeded = await captureWith(script);
    await expect.poll(() => toast().textContent()).toBe(text);
    const list = await made(seeded);
    expect(list).toHaveLength(nodes);
    if (nodes) expect(list[0].content).toBeNull();
    expect(await tmpLeft(seeded.dir)).toEqual([]);
  });
});

describe("the card's toolbar on the canvas", () => {
  it("stands above the one selected node, hides for two, and runs its tools with live sizes", async () => {
    const seeded = await seed("video");
    const other = await inPage<string>(
      `s().addNode("audio", { x: 0, y: 400 }); const id = s().selectedNodeId;
       s().setViewport({ x: 480, y: 80, zoom: 1 });
       h.setSlots({ nodeId: null, zone: true });
       s().selectNodesByIds([arg]);
       return id;`,
      seeded.nodeId,
    );
    const slot = page.locator("#zone .node-pop-layer .node-floatbar-slot");
    await expect.poll(() => slot.count()).toBe(1);
    const card = page.locator(`#zone .react-flow__node[data-id="${seeded.nodeId}"]`);
    await expect.poll(() => card.locator(".video-player").count()).toBe(1);
    const [bar, box] = [(await slot.boundingBox())!, (await card.boundingBox())!];
    expect(Math.abs(bar.x + bar.width / 2 - (box.x + box.width / 2))).toBeLessThan(2);
    expect(bar.y).toBeLessThan(box.y);
    // Moved to the canvas's left edge, the toolbar (wider than the card) stays whole on view,
    // and back over the card once there is room.
    const zone = (await page.locator("#zone .node-pop-layer").boundingBox())!;
    const moveTo = (x: number) =>
      inPage(
        `s().setNodes(s().getActiveCanvas().nodes.map((n) =>
           n.id === arg[0] ? { ...n, position: { x: arg[1], y: 0 } } : n)); return null;`,
        [seeded.nodeId, x],
      );
    await moveTo(-400);
    await expect.poll(async () => (await slot.boundingBox())!.x - zone.x).toBeCloseTo(8, 0);
    await moveTo(0);
    await expect
      .poll(async () => {
        const [b, c] = [(await slot.boundingBox())!, (await card.boundingBox())!];
        return Math.abs(b.x + b.width / 2 - (c.x + c.width / 2));
      })
      .toBeLessThan(2);

    await inPage(`s().selectNodesByIds([arg[0], arg[1]]); return null;`, [seeded.nodeId, other]);
    await expect.poll(() => slot.count()).toBe(0);
    await inPage(`s().selectNodesByIds([arg]); return null;`, seeded.nodeId);
    await expect.poll(() => slot.count()).toBe(1);

    await slot.getByRole("button", { name: "提取音轨", exact: true }).click();
    await button("开始处理").click();
    await expect.poll(() => toast().textContent()).toBe("已提取音轨，生成音频节点");
    const width = await inPage<number>(
      `return s().getActiveCanvas().nodes.find((n) => n.id === arg).measured?.width ?? 0;`,
      seeded.nodeId,
    );
    const [audio] = (await made(seeded)).filter((n) => n.id !== other);
    expect(audio.position).toEqual({ x: (width || 202) + 40, y: 0 });
    // The new node is selected, so the toolbar moves to it.
    await expect
      .poll(() =>
        page.locator(".node-floatbar-slot").getByRole("button", { name: "截取音频" }).count(),
      )
      .toBe(1);
    await inPage(`h.setSlots({ zone: false }); return null;`);
  });
});

describe("trim editor", () => {
  const frames = () => page.locator(".trim-film").getAttribute("data-frames");

  it("shows ten frames of a generated WebM", async () => {
    await inPage(
      `h.setSlots({ trim: { src: arg, mediaType: "video" } }); return null;`,
      mediaUrl("clip.webm"),
    );
    await expect.poll(() => frames()).toBe("10");
    await expect.poll(() => page.locator(".trim-film img").count()).toBe(10);
    await expect.poll(() => button("导出").getAttribute("title")).toBe("总长 10.00s");
    await button("导出").click();
    expect(await inPage(`return h.slots().confirmed;`)).toEqual([{ start: 0, end: 10 }]);
  });

  it("leaves the strip empty after the 15 s seek limit and stays editable", async () => {
    await inPage(
      `h.neverSeek(); h.setSlots({ trim: { src: arg, mediaType: "video" } }); return null;`,
      mediaUrl("clip.webm") + "?stuck",
    );
    await expect.poll(() => button("导出").isEnabled()).toBe(true);
    // The first seek of the hidden element never finishes: 15 s later the strip gives up.
    await page.waitForFunction(
      () => document.querySelector(".trim-film")?.getAttribute("data-strip") === "empty",
      null,
      { timeout: 40000, polling: 500 },
    );
    expect(await frames()).toBe("0");
    await page.getByRole("spinbutton", { name: "开始" }).fill("1");
    await expect.poll(() => page.locator(".trim-length").textContent()).toBe("时长 9.00 秒");
  }, 60000);
});
