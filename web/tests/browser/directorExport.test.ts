import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { WEBGL_FLAGS } from "./browser";
import { serveHarness } from "./harnessSite";
import { propGlb } from "../fixtures/make-director-models.mjs";

const run = promisify(execFile);
const harness = serveHarness("directorExportHarness", { args: WEBGL_FLAGS });
let page: Page;
let dir: string;

interface Shot {
  type: string;
  width: number;
  height: number;
  corner: number[];
  abovePillCentre: number[];
  url: string;
}
interface Harness {
  capture(
    preset: string,
    aspect: string,
    labels: boolean,
  ): Promise<{
    shots: Shot[];
    renders: { position: number[]; aidVisible: boolean }[];
    cameraAfter: number[];
    aidVisible: boolean;
  }>;
  reset(aspect?: string): void;
  run(
    fps: number,
    quality: string,
  ): Promise<{ bytes: number[]; fileName: string; progress: number[]; drawn: number[] }>;
  state(): { progress: number; playing: boolean; paused: number };
  second(): Promise<string>;
  breakEncoder(): void;
  useStage(glb: number[] | null): Promise<number>;
  mainFrames(): Promise<{ during: number[]; before: number; after: number }>;
  exportFromPanel(): Promise<string[]>;
  failingEncoder(): void;
  restoreEncoder(): void;
}
declare const window: { __export: Harness };

beforeAll(async () => {
  page = await harness.context.newPage();
  await page.goto(harness.url());
  await page.waitForSelector("body[data-ready='1']", { state: "attached" });
  dir = await mkdtemp(join(tmpdir(), "director-export-"));
});
afterAll(async () => {
  if (dir) await rm(dir, { recursive: true, force: true });
});

/** Frame `n` of a video as RGB bytes. */
async function frameRgb(file: string, n: number): Promise<Buffer> {
  const { stdout } = await run(
    "ffmpeg",
    ["-v", "error", "-i", file, "-vf", `select=eq(n\\,${n})`, "-frames:v", "1"].concat([
      "-f",
      "rawvideo",
      "-pix_fmt",
      "rgb24",
      "-",
    ]),
    { encoding: "buffer", maxBuffer: 64 << 20 },
  );
  return stdout;
}

/** The share of pixels whose colour differs clearly between two frames of one size. */
function changedShare(a: Buffer, b: Buffer): number {
  let changed = 0;
  for (let i = 0; i < a.length; i += 3) {
    const d = Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]);
    if (d > 48) changed += 1;
  }
  return changed / (a.length / 3);
}

async function probe(bytes: number[], name: string) {
  const file = join(dir, name);
  await writeFile(file, Uint8Array.from(bytes));
  const { stdout } = await run("ffprobe", [
    "-v",
    "error",
    "-count_frames",
    "-select_streams",
    "v:0",
    "-show_entries",
    "stream=codec_name,width,height,nb_read_frames:format=duration",
    "-of",
    "json",
    file,
  ]);
  const j = JSON.parse(stdout);
  return {
    file,
    codec: j.streams[0].codec_name,
    width: j.streams[0].width,
    height: j.streams[0].height,
    frames: Number(j.streams[0].nb_read_frames),
    duration: Number(j.format.duration),
  };
}

describe("captures", () => {
  it("current at 16:9 is the frame in device pixels, without the editing aids", async () => {
    await page.evaluate(() => window.__export.reset());
    const out = await page.evaluate(() => window.__export.capture("current", "16:9", false));
    // The 16:9 frame inside 800 × 450 less 40 px margins and padding: 657.8 × 370 CSS pixels.
    expect(out.shots.map((s) => [s.type, s.width, s.height])).toEqual([["image/png", 1316, 740]]);
    expect(out.shots[0].corner).toEqual([0x33, 0x66, 0xcc]);
    expect(out.aidVisible).toBe(true);
  });

  it("auto without labels is the whole canvas", async () => {
    const out = await page.evaluate(() => window.__export.capture("current", "auto", false));
    expect(out.shots.map((s) => [s.width, s.height])).toEqual([[1600, 900]]);
  });

  it("four goes round the look-at point and puts the camera back", async () => {
    const out = await page.evaluate(() => window.__export.capture("four", "auto", false));
    expect(out.shots).toHaveLength(4);
    expect(out.renders.slice(0, 4).map((r) => r.position)).toEqual([
      [0, 1, 5],
      [5, 1, 0],
      [0, 1, -5],
      [-5, 1, 0],
    ]);
    expect(out.renders.slice(0, 4).every((r) => !r.aidVisible)).toBe(true);
    expect(out.cameraAfter.map((v) => Math.round(v * 1000) / 1000)).toEqual([0, 1, 5]);
  });

  it("a label is drawn where the character's label point is seen", async () => {
    const out = await page.evaluate(() => window.__export.capture("current", "auto", true));
    const [r, g, b] = out.shots[0].abovePillCentre;
    // The panel colour (26, 26, 26) at 0.92 over the blue, not the blue itself.
    expect(r).toBeLessThan(50);
    expect(b).toBeLessThan(60);
    expect(g).toBeLessThan(50);
  });
});

describe("the reference-video export", () => {
  it("a 1 s path at 720p/24 under a six-times slower CPU gives every frame, at an even size", async () => {
    const cdp = await harness.context.newCDPSession(page);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 6 });
    try {
      await page.evaluate(() => window.__export.reset("21:9"));
      const out = await page.evaluate(() => window.__export.run(24, "720p"));
      expect(out.fileName).toBe("机位-参考视频.mp4");
      expect(out.drawn).toHaveLength(25);
      expect(out.drawn[0]).toBe(0);
      expect(out.drawn.at(-1)).toBe(1);
      expect(out.progress.at(-1)).toBe(100);
      const info = await probe(out.bytes, "a.mp4");
      expect(info).toMatchObject({ codec: "h264", width: 1280, height: 548, frames: 25 });
      expect(info.duration).toBeCloseTo(25 / 24, 1);
    } finally {
      await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
    }
    // Playback is as it was, and the main canvas draws again.
    expect(await page.evaluate(() => window.__export.state())).toEqual({
      progress: 0.25,
      playing: false,
      paused: 0,
    });
  });

  it("a second export while one runs is refused and the first completes", async () => {
    await page.evaluate(() => window.__export.reset());
    expect(await page.evaluate(() => window.__export.second())).toBe(
      "已有导出任务正在进行，请稍后再试",
    );
  });

  it("an encoder that refuses the format says so", async () => {
    await page.evaluate(() => window.__export.reset());
    await page.evaluate(() => window.__export.breakEncoder());
    await expect(page.evaluate(() => window.__export.run(24, "720p"))).rejects.toThrow(
      "当前浏览器无法导出参考视频",
    );
  });
});

describe("the reference-video export on the real stage", () => {
  it("a 1 s path at 720p/24 with a stored GLB prop under a six-times slower CPU: the prop is in frame 0, the main canvas pauses", async () => {
    const glb = Array.from(await propGlb());
    // The same shot without the prop, to tell the prop's pixels from the stage's.
    await page.evaluate(() => window.__export.useStage(null));
    const bare = await page.evaluate(() => window.__export.run(24, "720p"));
    const bareInfo = await probe(bare.bytes, "bare.mp4");

    await page.evaluate((g) => window.__export.useStage(g), glb);
    const cdp = await harness.context.newCDPSession(page);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 6 });
    let out: Awaited<ReturnType<Harness["run"]>>;
    try {
      out = await page.evaluate(() => window.__export.run(24, "720p"));
    } finally {
      await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
    }
    const info = await probe(out.bytes, "prop.mp4");
    expect(info).toMatchObject({ codec: "h264", width: 1280, height: 720, frames: 25 });
    expect(info.duration).toBeCloseTo(25 / 24, 1);
    expect(out.drawn).toHaveLength(25);

    const first = await frameRgb(info.file, 0);
    const last = await frameRgb(info.file, 24);
    expect(first.length).toBe(1280 * 720 * 3);
    // The box stands in the middle of the first frame, where the bare stage shows none.
    expect(changedShare(first, await frameRgb(bareInfo.file, 0))).toBeGreaterThan(0.02);
    // The camera has moved by the last frame.
    expect(changedShare(first, last)).toBeGreaterThan(0.02);

    // The main canvas drew nothing while the frames were made, and draws again after.
    const frames = await page.evaluate(() => window.__export.mainFrames());
    expect(frames.during).toHaveLength(25);
    expect(new Set(frames.during).size).toBe(1);
    expect(frames.after).toBeGreaterThan(frames.before);
    expect(await page.evaluate(() => window.__export.state())).toMatchObject({
      progress: 0.25,
      playing: false,
    });
  });

  it("a second export started from the store while one runs is refused", async () => {
    await page.evaluate(() => window.__export.useStage(null));
    expect(await page.evaluate(() => window.__export.second())).toBe(
      "已有导出任务正在进行，请稍后再试",
    );
  });

  it("an encoder failing mid-way is shown as a failure, never as downloaded, and the main canvas draws again", async () => {
    await page.evaluate(() => window.__export.useStage(null));
    await page.evaluate(() => window.__export.failingEncoder());
    try {
      const lines = await page.evaluate(() => window.__export.exportFromPanel());
      expect(lines).not.toContain("MP4 参考视频已下载");
      expect(lines.at(-1)).toBe("参考视频编码失败：硬件编码器已停止");
    } finally {
      await page.evaluate(() => window.__export.restoreEncoder());
    }
    const frames = await page.evaluate(() => window.__export.mainFrames());
    expect(frames.after).toBeGreaterThan(frames.before);
    expect(await page.evaluate(() => window.__export.state())).toMatchObject({
      progress: 0.25,
      playing: false,
    });
  });
});
