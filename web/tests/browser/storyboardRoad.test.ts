import { mkdir } from "node:fs/promises";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startStudioRig, type StudioRig } from "./studioRig";
import { journeySteps, openNewStudio, startMainPicture } from "./studioSteps";
import { apimartFake } from "../fakes/proxy/apimart";
import { createProxyRouter } from "../fakes/proxy/proxyRouter";
import { CLIP_BASE, shotVideoModel, videoProviderFake } from "../fakes/proxy/videoProvider";
import { makeClip } from "../fakes/videoClip";
import type { ProxyFakeState } from "../fakes/routes/proxy";
import type { StudioGenHandle } from "./pageObjects";
import type { ModelDef } from "../../ai/catalogue/types";

// The whole road of a story in Chromium, on the real frame over the FakeShell, every AI reply
// from the fake maker's defaults: an idea, the outline, the episode plan, the script and the
// extraction, a character's picture, the storyboard split and its apply, a first frame and a
// video through the provider fakes, and the film page's shot list read back from the clipboard.
// Each step is photographed for a look by eye (the folder is printed).
let rig: StudioRig;
let page: Page;
const SHOTS = process.env.KELBO_SHOTS_DIR ?? "/tmp/kelbo-shots/storyboard-road";
const mart = apimartFake();
const video = videoProviderFake();

const PICTURE = {
  id: "gpt-image-1",
  name: "GPT 图像",
  provider: "APIMart",
  mediaType: "image",
  default: true,
};
const VIDEO = {
  id: "shot-vid",
  name: "视频云",
  provider: "视频云",
  mediaType: "video",
  default: true,
};

declare const window: Window & { __studioGen: StudioGenHandle };

const { shoot, studio, footButton, headButton } = journeySteps(
  () => page,
  "__studioGen",
  () => SHOTS,
);
const toastIs = (text: string) =>
  page.waitForFunction((t) => window.__studioGen.store.getState().toast === t, text);

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  console.info(`storyboard road screenshots in ${SHOTS}`);
  rig = await startStudioRig({ token: "storyboard-road-token", harness: "studioGenHarness" });
  await rig.context.grantPermissions(["clipboard-read", "clipboard-write"], {
    origin: new URL(rig.base).origin,
  });
  // The maker's flow offers the image gateway for pictures and the video fake for clips.
  await rig.context.route(`${rig.maker.base}/api/v1/studio/flow`, async (route) => {
    const res = await route.fetch();
    const json = await res.json();
    for (const step of json.data.steps)
      if (step.key.startsWith("assets_") || step.key === "frame") step.models = [PICTURE];
      else if (step.key === "video") step.models = [VIDEO];
    await route.fulfill({ response: res, json });
  });
  (rig.maker.state.proxy as unknown as ProxyFakeState).router = createProxyRouter({
    apimart: mart.handle,
    shotvid: video.handle,
  });
  page = await rig.open();
  await page.setViewportSize({ width: 1280, height: 860 });
  const clip = Array.from(await makeClip(6));
  await page.evaluate(
    async ({ clip, clipBase, models }) => {
      const h = window.__studioGen;
      h.installCatalogue();
      const { applyBundle, getBundle } = h.catalogue;
      const base = getBundle();
      applyBundle({
        ...base,
        registry: {
          ...base.registry,
          providers: [
            ...base.registry.providers,
            { id: "shotvid", name: "视频云", tag: "", mediaTypes: ["video"], proxy: true },
          ],
          // The test's models carry only the fields the road reads.
          models: [...base.registry.models, ...(models as ModelDef[])],
        },
      });
      h.providerKeys.writeProviderRecord("deepseek", { apiKey: "sk-road-browser-0001" });
      h.providerKeys.writeProviderRecord("apimart", { apiKey: "sk-mart-road-0001" });
      h.providerKeys.writeProviderRecord("shotvid", { apiKey: "sk-shotvid-road-0001" });
      for (const task of ["vt1", "vt2", "vt3"])
        h.shell!.downloads.set(`${clipBase}/${task}.mp4`, new Uint8Array(clip));
      // Pictures of the image gateway: small coloured PNGs.
      const c = document.createElement("canvas");
      c.width = 96;
      c.height = 128;
      const g = c.getContext("2d")!;
      g.fillStyle = "#c03030";
      g.fillRect(0, 0, 96, 128);
      const blob = await new Promise<Blob>((r) => c.toBlob((b) => r(b!), "image/png"));
      const bytes = new Uint8Array(await blob.arrayBuffer());
      for (let i = 1; i <= 8; i++)
        h.shell!.downloads.set(`https://apimart.example/p${i}.png`, bytes);
    },
    {
      clip,
      clipBase: CLIP_BASE,
      models: [
        { id: "gpt-image-1", provider: "apimart", mediaType: "image", alias: "GPT 图像" },
        {
          ...shotVideoModel("shot-vid", "shotvid", [
            { key: "duration", options: ["5", "6", "8", "10"], def: "6" },
            { key: "ref_image", maxCount: 2 },
          ] as never),
          alias: "视频云",
        },
      ],
    },
  );
  for (let i = 1; i <= 8; i++)
    mart.script("POST", "/images/generations", [
      { body: { data: [{ url: `https://apimart.example/p${i}.png` }] } },
    ]);
});
afterAll(async () => {
  await page?.close();
  await rig?.stop();
});

describe("the road from an idea to the film page", () => {
  it("idea, outline, episodes, script and extraction", async () => {
    await openNewStudio(page, "__studioGen");
    await page
      .getByLabel("输入想法、粘贴整份剧本，或点 + 上传文件…")
      .fill("雨夜里，一个女人回到旧城");
    await shoot("idea");
    await footButton("下一步").click();
    await page.waitForSelector(".wiz-proposal");
    await page
      .locator(".wiz-proposal")
      .first()
      .getByRole("button", { name: "选定这个方向" })
      .click();
    await page.waitForSelector("text=故事设定（决定角色人种与地域，可修改）");
    await footButton("下一步").click();
    await footButton("下一步").click();
    await page.waitForSelector(".wiz-style");
    await footButton("开始创作 →").click();
    await headButton("确认大纲 → 去分集").waitFor();
    await page.waitForFunction(
      () => window.__studioGen.store.getState().getActiveProject()!.studio.outline.text !== "",
    );
    await shoot("outline");
    await headButton("确认大纲 → 去分集").click();
    await page.waitForSelector(".story-planner .story-episode");
    await shoot("episodes");
    await headButton("下一步 → 写剧本").click();
    await page.waitForFunction(
      () =>
        !!document.querySelector<HTMLTextAreaElement>(".story-script-text")?.value.includes("场景"),
    );
    await page.getByRole("button", { name: "确认定稿" }).click();
    await toastIs("本集剧本已定稿，可推进资产");
    await shoot("script");
    await headButton("下一步 → 资产").click();
    await page.waitForSelector(".story-confirm");
    await page.getByRole("button", { name: /^确认入库（\d+）$/ }).click();
    await page.waitForSelector(".studio-step.active[data-tab='assets']");
    await page.waitForFunction(
      () => !!document.querySelector(".central-toast")?.textContent?.startsWith("角色档案已补全"),
    );
    await shoot("assets");
    const names = (await studio()).assets.characters.map((c: { name: string }) => c.name);
    expect(names).toEqual(expect.arrayContaining(["林夏", "周野"]));
  });

  it("a character's picture", async () => {
    await page.getByRole("tab", { name: "人物" }).click();
    const card = page.locator("[data-character]", { hasText: "林夏" }).first();
    await card.getByRole("button", { name: "档案" }).click();
    await startMainPicture(page);
    await page.waitForFunction(() => {
      const s = window.__studioGen.store.getState();
      const c = s
        .getActiveProject()!
        .studio.assets.characters.find((x: { name: string }) => x.name === "林夏");
      return !!c?.slots.main.selectedMedia;
    });
    await shoot("character-picture");
    await page.keyboard.press("Escape");
  });

  it("the split, previewed and applied", async () => {
    await page.evaluate(() => {
      const h = window.__studioGen;
      const s = h.store.getState().getActiveProject()!.studio;
      h.studioStore.getState().setCurrentEpisode(s.episodes[0].id);
      h.studioStore.getState().setActiveTab("storyboard");
    });
    await page.getByRole("button", { name: "从剧本生成分镜 →" }).click();
    await page.getByText(/^AI 拆分出 \d+ 个镜头，确认无误后应用$/).waitFor();
    for (const f of ["storyboard_s1", "storyboard_s2", "storyboard_s3"])
      expect(rig.calls(f)).toHaveLength(1);
    await shoot("split-preview");
    await page.getByRole("button", { name: "应用分镜" }).click();
    await page.waitForFunction(
      () => window.__studioGen.store.getState().getActiveProject()!.studio.shots.length > 0,
    );
    const shots = (await studio()).shots;
    expect(shots.map((s: { index: number }) => s.index)).toEqual(
      shots.map((_: unknown, i: number) => i + 1),
    );
    await page.locator(".sb-bar").waitFor();
    await shoot("applied");
  });

  it("a first frame and a video for the first shot", async () => {
    const card = page.locator('[data-shot="S01"]');
    await card.getByRole("button", { name: "出图" }).click();
    const startFrame = page.getByRole("button", { name: "开始出图" });
    await startFrame.waitFor();
    await page.waitForFunction(() => {
      const b = [...document.querySelectorAll("button")].find((x) => x.textContent === "开始出图");
      return !!b && !(b as HTMLButtonElement).disabled;
    });
    // The assembled prompt of this short shot is under the 60 characters a frame needs.
    const prompt = page.locator(".ui-modal-panel textarea").first();
    await prompt.fill(
      `${await prompt.inputValue()}冷色调雨夜，路灯在积水里拉出长长的倒影，她的红围巾是画面里唯一的暖色。`,
    );
    await shoot("frame-dialog");
    await startFrame.click();
    await page.waitForFunction(
      () => window.__studioGen.store.getState().getActiveProject()!.studio.shots[0].refs.length > 0,
      undefined,
      { timeout: 20000 },
    );
    await card.locator(".sb-thumb img").waitFor();
    await shoot("first-frame");

    await card.getByRole("button", { name: "生成视频" }).click();
    const startVideo = page.getByRole("button", { name: "开始生成视频" });
    await startVideo.waitFor();
    await shoot("video-dialog");
    await startVideo.click();
    await page.waitForFunction(
      () =>
        window.__studioGen.store.getState().getActiveProject()!.studio.shots[0].status === "done",
      undefined,
      { timeout: 20000 },
    );
    const first = (await studio()).shots[0];
    expect(first.refs[0]).toMatch(/^assets\/[^/]+\/images\//);
    expect(first.versions[0].p).toMatch(/^assets\/[^/]+\/videos?\//);
    await shoot("video-done");
  });

  it("the film page's shot list, read back from the clipboard", async () => {
    await page.evaluate(() => window.__studioGen.studioStore.getState().setActiveTab("film"));
    await page.getByRole("button", { name: "复制镜头清单" }).click();
    await toastIs("镜头清单已复制，可直接粘给剪映/剪辑");
    const text = await page.evaluate(() => navigator.clipboard.readText());
    console.info(`the film text:\n${text}`);
    const first = (await studio()).shots[0];
    expect(text).toContain(`首帧：${first.refs[0]}`);
    expect(text).toContain(`成片：${first.versions[0].p}`);
    expect(text.split("\n").some((line) => line.startsWith("S01 "))).toBe(true);
    await shoot("film");
  });
});
