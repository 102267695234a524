import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { launchBrowser } from "./browser";
import { buildPage } from "./pages";
import { startStaticServer } from "./staticServer";

const run = promisify(execFile);
let browser: Awaited<ReturnType<typeof launchBrowser>>;
let built: Awaited<ReturnType<typeof buildPage>>;
let site: Awaited<ReturnType<typeof startStaticServer>>;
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
}
declare const window: { __export: Harness };

beforeAll(async () => {
  built = await buildPage("directorExportHarness");
  site = await startStaticServer(built.dir);
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.goto(`${site.base}${built.entry}`);
  await page.waitForSelector("body[data-ready='1']", { state: "attached" });
  dir = await mkdtemp(join(tmpdir(), "director-export-"));
});
afterAll(async () => {
  await browser?.close().catch(() => {});
  await site?.close().catch(() => {});
  await built?.cleanup();
  if (dir) await rm(dir, { recursive: true, force: true });
});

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
    const cdp = await browser.context.newCDPSession(page);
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
