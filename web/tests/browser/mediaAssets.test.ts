import { beforeAll, describe, expect, it } from "vitest";
import { execFile } from "node:child_process";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { serveHarness } from "./harnessSite";
import type { MediaHandle } from "./pageObjects";

declare const window: Window & { __media: MediaHandle };

// The media players and the asset panel in Chromium: the asset panel on the fake desktop shell
// (scan, favourite, delete with the in-use warning, a reference pick), the waveform player
// decoding a generated WAV with the page's own decoder, and the video player's compact rule on
// videos made by ffmpeg.
let page: Page;

const run = promisify(execFile);
const VIDEOS = [
  { name: "wide.webm", size: "320x180" },
  { name: "tall.webm", size: "180x320" },
  { name: "needle.webm", size: "100x1000" },
];

const harness = serveHarness("mediaAssetsHarness", {
  prepare: async (dir) => {
    const media = join(dir, "media");
    await mkdir(media, { recursive: true });
    for (const v of VIDEOS)
      await run("ffmpeg", [
        ...["-v", "error", "-f", "lavfi", "-i", `color=c=teal:s=${v.size}:d=1:r=10`],
        ...["-c:v", "libvpx", "-b:v", "50k", "-y", join(media, v.name)],
      ]);
  },
});

beforeAll(async () => {
  page = await harness.context.newPage();
  await page.goto(harness.url());
  await page.waitForFunction(() => !!window.__media?.ready);
});

const PARENT = "/home/user/Kelbo";

/** A project with a used picture, an unused one and a video node; answers names and paths. */
async function seedProject() {
  return page.evaluate(async (parent) => {
    const h = window.__media;
    const s = () => h.store.getState();
    await s().createProject("素材测试", parent);
    s().addNode("image", { x: 0, y: 0 });
    s().addNode("image", { x: 300, y: 0 });
    s().addNode("video", { x: 600, y: 0 });
    const canvas = s().getActiveCanvas()!;
    const [a, b, v] = canvas.nodes;
    const dir = s().projectDirs[s().activeProjectId!];
    const rel = (n: { id: string }, title: string) =>
      `assets/${canvas.id}/images/${title}__${n.id}__0001.png`;
    const used = rel(a, "女主");
    const spare = rel(b, "背景");
    h.disk!.put(`${dir}/${used}`, new Uint8Array([137, 80, 78, 71]));
    h.disk!.put(`${dir}/${spare}`, new Uint8Array([137, 80, 78, 71]));
    s().updateNode(a.id, { title: "女主", output: used });
    s().updateNode(b.id, { title: "背景" });
    return { dir, used, spare, videoId: v.id, usedId: a.id };
  }, PARENT);
}

const store = <T>(fn: string) =>
  page.evaluate((body) => {
    const s = window.__media.store.getState();
    return new Function("s", `return (${body})`)(s);
  }, fn) as Promise<T>;

const cell = (path: string) => page.locator(`.ap-cell[data-path="${path}"]`);

describe("the asset panel", () => {
  it("scans, favourites, deletes with the in-use warning and hands a pick to a node", async () => {
    const p = await seedProject();
    await page.evaluate(() => window.__media.store.getState().setAssetPanelOpen(true));
    await expect.poll(() => page.locator(".ap-cell").count()).toBe(2);
    // Newest file name first: 背景 sorts after 女主 in plain text order, so it comes first.
    expect(await page.locator(".ap-cell .ap-name").allTextContents()).toEqual(["背景", "女主"]);

    await cell(p.used).locator('button[title="收藏"]').click();
    await expect.poll(() => store<number>("s.getActiveProject().favorites.length")).toBe(1);
    await expect.poll(() => cell(p.used).locator('button[title="取消收藏"]').count()).toBe(1);
    await page.locator(".ui-modal-tab", { hasText: "收藏" }).click();
    await expect.poll(() => page.locator(".ap-cell").count()).toBe(1);
    await page.locator(".ui-modal-tab", { hasText: "资产" }).click();
    await expect.poll(() => page.locator(".ap-cell").count()).toBe(2);

    await cell(p.used).click();
    await cell(p.spare).click();
    await expect.poll(() => page.locator(".ap-count").textContent()).toBe("已选择 2 个素材");
    await page.locator(".ap-foot button", { hasText: "删除" }).click();
    const confirm = page.locator(".ui-confirm-box");
    await expect
      .poll(() => confirm.locator(".ui-confirm-text").textContent())
      .toBe("永久删除 2 个素材？文件将从磁盘删除，不可恢复。");
    expect(await confirm.locator(".ui-confirm-warning").textContent()).toBe(
      "其中 1 个正被节点使用，删除后这些节点的产物会失效。",
    );
    // Cancelling keeps everything.
    await confirm.locator("button", { hasText: "取消" }).click();
    expect(await page.locator(".ap-cell").count()).toBe(2);
    await page.locator(".ap-foot button", { hasText: "删除" }).click();
    await confirm.locator("button", { hasText: "永久删除" }).click();
    await page.locator(".ui-empty", { hasText: "该类型暂无素材" }).waitFor();
    const after = await page.evaluate(({ dir, used, spare, usedId }) => {
      const h = window.__media;
      const s = h.store.getState();
      const node = s.getActiveCanvas()!.nodes.find((n: { id: string }) => n.id === usedId)!;
      return {
        files: [h.disk!.isFile(`${dir}/${used}`), h.disk!.isFile(`${dir}/${spare}`)],
        output: node.output,
        favorites: s.getActiveProject()!.favorites.length,
      };
    }, p);
    expect(after).toEqual({ files: [false, false], output: null, favorites: 0 });

    // A reference pick from the panel: the node's image references get the chosen file.
    const fresh = await page.evaluate(({ dir, videoId }) => {
      const h = window.__media;
      const s = h.store.getState();
      h.registerGeneration({ refCapability: () => ({ on: true, max: 3 }) });
      const path = `assets/${s.getActiveCanvas()!.id}/images/分镜__${videoId}__0001.png`;
      h.disk!.put(`${dir}/${path}`, new Uint8Array([137, 80, 78, 71]));
      s.setAssetPanelOpen(false);
      return path;
    }, p);
    await page.locator(".asset-panel").waitFor({ state: "detached" });
    await page.evaluate((videoId) => {
      const s = window.__media.store.getState();
      s.setRefPick({ mode: "asset", nodeId: videoId, kind: "image" });
      s.setAssetPanelOpen(true);
    }, p.videoId);
    await cell(fresh).dblclick();
    await expect.poll(() => store<boolean>("s.assetPanelOpen")).toBe(false);
    const picked = await page.evaluate((videoId) => {
      const s = window.__media.store.getState();
      const node = s.getActiveCanvas()!.nodes.find((n: { id: string }) => n.id === videoId)!;
      return { refs: node.params.refImages, pick: s.refPick };
    }, p.videoId);
    expect(picked).toEqual({ refs: [fresh], pick: null });
  });
});

describe("the players", () => {
  it("the waveform of a generated WAV, decoded by the page, with the playhead held inside the panel", async () => {
    await page.evaluate(() => {
      const h = window.__media;
      const url = h.wavUrl([
        { seconds: 1, amplitude: 0.25 },
        { seconds: 1, amplitude: 1 },
      ]);
      h.setSlots({ waveform: url });
    });
    await page.locator("#waveform .wf-bars rect").nth(255).waitFor({ state: "attached" });
    const heights = await page
      .locator("#waveform .wf-bars rect")
      .evaluateAll((rects) => rects.map((r) => Number(r.getAttribute("height"))));
    expect(heights).toHaveLength(256);
    expect(heights[10]).toBeCloseTo(17.5, 0);
    expect(heights[250]).toBeCloseTo(70, 0);
    // A blob URL is never a cache key.
    expect(
      await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("wf:"))),
    ).toEqual([]);
    await expect.poll(() => page.locator("#waveform .wf-time").textContent()).toBe("0:00 / 0:02");

    const panel = (await page.locator("#waveform .wf-panel").boundingBox())!;
    const head = (await page.locator("#waveform .wf-playhead").boundingBox())!;
    const state = () =>
      page.evaluate(() => {
        const audio = document.querySelector("#waveform audio") as HTMLAudioElement;
        const headEl = document.querySelector("#waveform .wf-playhead") as HTMLElement;
        const played = document.querySelector("#waveform .wf-played-layer") as HTMLElement;
        return {
          left: headEl.style.left,
          clip: played.style.clipPath,
          time: audio.currentTime,
          duration: audio.duration,
        };
      });
    await page.mouse.move(head.x + head.width / 2, head.y + 4);
    await page.mouse.down();
    await page.mouse.move(panel.x + panel.width / 2, panel.y + 10, { steps: 4 });
    const middle = await state();
    expect(parseFloat(middle.left)).toBeCloseTo(50, 0);
    expect(middle.time).toBeCloseTo(middle.duration / 2, 1);
    await page.mouse.move(panel.x + panel.width + 150, panel.y + 300, { steps: 4 });
    const end = await state();
    expect(parseFloat(end.left)).toBe(100);
    expect(end.clip.replace(/px/g, "")).toBe("inset(0 0% 0 0)");
    expect(end.time).toBeCloseTo(end.duration, 2);
    await page.mouse.move(panel.x - 200, panel.y, { steps: 4 });
    const start = await state();
    expect([parseFloat(start.left), start.time]).toEqual([0, 0]);
    await page.mouse.up();
    // Released: moving no longer seeks.
    await page.mouse.move(panel.x + panel.width / 2, panel.y + 10);
    expect(parseFloat((await state()).left)).toBe(0);
  });

  it("a video is compact when its shown height at the player's width is below 140 px", async () => {
    await page.evaluate(
      (names) => {
        window.__media.setSlots({ videos: names.map((n) => `/media/${n}`) });
      },
      VIDEOS.map((v) => v.name),
    );
    const slot = (i: number) => page.locator(`.video-slot[data-slot="${i}"]`);
    for (let i = 0; i < VIDEOS.length; i++)
      await expect.poll(() => slot(i).locator(".vp-btn").first().isEnabled()).toBe(true);
    const shown = await page.locator(".video-slot").evaluateAll((slots) =>
      slots.map((s) => ({
        compact: s.querySelector(".video-player")!.classList.contains("compact"),
        height:
          Math.round(
            (s.querySelector("video") as HTMLVideoElement).getBoundingClientRect().height * 10,
          ) / 10,
      })),
    );
    // Layout rounds to fractions of a pixel.
    expect(shown.map((v) => v.compact)).toEqual([true, false, false]);
    [112.5, 355.6, 356].forEach((h, i) => expect(Math.abs(shown[i].height - h)).toBeLessThan(0.5));
    // Controls: the volume starts at 50 %, the time reads m:ss.
    expect(await slot(0).locator(".vp-volume-text").textContent()).toBe("50%");
    expect(await slot(0).locator(".vp-time").textContent()).toBe("0:00 / 0:01");
  });
});
