import { mkdir } from "node:fs/promises";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startStudioRig, type StudioRig } from "./studioRig";
import { startMainPicture } from "./studioSteps";
import { apimartFake } from "../fakes/proxy/apimart";
import { createProxyRouter } from "../fakes/proxy/proxyRouter";
import type { ProxyFakeState } from "../fakes/routes/proxy";
import {
  STUDIO_MEDIA_MODELS,
  STUDIO_MEDIA_PROVIDERS,
  VOICE_DESIGN_MODEL,
  PICTURE_MODEL,
  studioMediaFakes,
  TINY_WAV,
} from "../fakes/proxy/studioMedia";
import type { StudioGenHandle } from "./pageObjects";
import type { ModelDef, ProviderDef } from "../../ai/catalogue/types";
import type { Shot, StudioAssets } from "../../studio/model/studioTypes";

// The assets and film tabs in Chromium, on the real frame over the FakeShell: a project the
// story steps left (a final episode, its shots, a scene with its generated picture and chain,
// a voice with its sample), shown, split, deleted and copied as the user does it.
let rig: StudioRig;
let page: Page;
const GATEWAY_MODEL = {
  id: "gpt-image-1",
  name: "GPT 图像",
  provider: "APIMart",
  mediaType: "image",
  default: true,
};
const SCENE_MODEL = { id: PICTURE_MODEL, name: "资产出图", mediaType: "image", default: true };
const VOICE_MODEL = { id: VOICE_DESIGN_MODEL, name: "音色设计", mediaType: "audio", default: true };
const RH_KEY = "rh-asset-browser-0001";
const SHOTS = process.env.KELBO_SHOTS_DIR ?? "/tmp/kelbo-shots/assets";

beforeAll(async () => {
  rig = await startStudioRig({ token: "asset-library-token", harness: "studioGenHarness" });
  await rig.context.grantPermissions(["clipboard-read", "clipboard-write"], {
    origin: new URL(rig.base).origin,
  });
  await mkdir(SHOTS, { recursive: true });
  // The maker's flow offers the image gateway's model for the character and scene steps.
  await rig.context.route(`${rig.maker.base}/api/v1/studio/flow`, async (route) => {
    const res = await route.fetch();
    const json = await res.json();
    for (const step of json.data.steps)
      if (step.key === "assets_character") step.models = [GATEWAY_MODEL];
      else if (step.key === "assets_scene") step.models = [SCENE_MODEL];
    json.data.steps.push({
      key: "assets_voice",
      skillGroups: [],
      models: [VOICE_MODEL],
      fields: [],
    });
    await route.fulfill({ response: res, json });
  });
  page = await rig.open();
});
afterAll(() => rig?.stop());

declare const window: Window & { __studioGen: StudioGenHandle };

/** A 16-bit mono WAV of a short tone. */
function wavBytes(samples = 4000): number[] {
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++)
    data.writeInt16LE(Math.round(8000 * Math.sin((i / 8000) * 2 * Math.PI * 440)), i * 2);
  const head = Buffer.alloc(44);
  head.write("RIFF", 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write("WAVEfmt ", 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(8000, 24);
  head.writeUInt32LE(16000, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write("data", 36);
  head.writeUInt32LE(data.length, 40);
  return [...Buffer.concat([head, data])];
}

/**
 * The fake shell has no asset scheme for Chromium to load; the pictures and players it shows
 * are given the disk's bytes so that the screenshots show what the page shows. The page's own
 * addresses are checked before.
 */
async function showDiskMedia() {
  await page.evaluate(async () => {
    const h = window.__studioGen;
    for (const el of document.querySelectorAll<HTMLImageElement | HTMLAudioElement>(
      'img[src^="asset://"], audio[src^="asset://"]',
    )) {
      const path = decodeURIComponent(el.getAttribute("src")!.replace("asset://localhost/", ""));
      const bytes = h.disk!.read(path.replace(/\?v=.*$/, ""));
      const type = el.tagName === "IMG" ? "image/png" : "audio/wav";
      el.src = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type }));
      if (el.tagName === "IMG") await (el as HTMLImageElement).decode().catch(() => {});
    }
  });
}

async function shot(name: string, selector?: string) {
  await showDiskMedia();
  const path = `${SHOTS}/${name}.png`;
  if (selector) await page.locator(selector).first().screenshot({ path });
  else await page.screenshot({ path });
}

const toast = () => page.evaluate(() => window.__studioGen.store.getState().toast);

interface Seeded {
  dir: string;
  canvasId: string;
  groupId: string;
  scenePath: string;
  voicePath: string;
}

/** A project as the story steps leave it, with the scene's picture and the voice's sample on disk. */
async function seed(): Promise<Seeded> {
  return page.evaluate(async (wav) => {
    const h = window.__studioGen;
    const s = () => h.store.getState();
    await s().createProject("雨夜来客", "/home/user/Kelbo");
    const dir = s().projectDirs[s().activeProjectId!];
    const canvasId = s().getActiveCanvas()!.id;
    // A picture of four coloured quarters, so a 2 × 2 split shows one colour per cell.
    const c = document.createElement("canvas");
    c.width = 240;
    c.height = 160;
    const g = c.getContext("2d")!;
    ["#d94848", "#3f8f4f", "#3f63c9", "#e0b030"].forEach((fill, i) => {
      g.fillStyle = fill;
      g.fillRect((i % 2) * 120, Math.floor(i / 2) * 80, 120, 80);
    });
    const png = new Uint8Array(
      await (await new Promise<Blob>((r) => c.toBlob((b) => r(b!), "image/png"))).arrayBuffer(),
    );
    const scenePath = `assets/${canvasId}/images/天台夜景__scene__0001.png`;
    const voicePath = `assets/${canvasId}/audio/旁白__voice__0001.wav`;
    h.disk!.mkdirp(`${dir}/assets/${canvasId}/images`);
    h.disk!.mkdirp(`${dir}/assets/${canvasId}/audio`);
    h.disk!.put(`${dir}/${scenePath}`, png);
    h.disk!.put(`${dir}/${voicePath}`, new Uint8Array(wav));
    // The chain's node holds the picture as a data address (as a landing that could not write
    // keeps it): Chromium has no asset scheme here to read the file back for the split.
    let binary = "";
    for (const b of png) binary += String.fromCharCode(b);
    const output = `data:image/png;base64,${btoa(binary)}`;
    const chain = s().insertChain({
      nodes: [{ key: "image", type: "image", title: "天台夜景", output }],
      edges: [],
      group: { name: "天台夜景 · 场景概念图", kind: "normal" },
    });
    s().updateStudio(() => ({
      stepDone: { creative: true, outline: true, script: true },
      episodes: [
        {
          id: "e1",
          index: 1,
          title: "归来",
          synopsis: "",
          script: "【场景 1】天台",
          status: "done",
        },
      ],
      assets: {
        characters: [],
        props: [],
        scenes: [
          {
            id: "sc",
            name: "天台夜景",
            description: "城市天台，霓虹远景",
            refMedia: scenePath,
            chainGroupId: chain!.groupId,
            status: "done",
            error: null,
            variants: [],
            angles: [],
          },
        ],
        voices: [
          {
            id: "v1",
            name: "旁白",
            description: "沉稳男声",
            sampleText: "夜色正浓。",
            refMedia: voicePath,
            chainGroupId: null,
            status: "done",
            error: null,
            variants: [],
          },
          {
            id: "v2",
            name: "路人",
            description: "",
            sampleText: "",
            chainGroupId: null,
            refMedia: null,
            status: "draft",
            error: null,
            variants: [],
          },
        ],
      },
      shots: [
        {
          id: "s1",
          episodeId: "e1",
          index: 1,
          duration: 2.25,
          description: "推门",
          utterances: [{ kind: "line", speakerId: null, speaker: "", text: "你来了" }],
          refs: ["assets/c/images/f1.png"],
          versions: [{ p: "assets/c/video/v1.mp4", t: 1 }],
        },
        { id: "s2", episodeId: "e1", index: 2, description: "雨" },
        { id: "s3", episodeId: "e1", index: 123, duration: 1, description: "远景" },
        // Only the fields the asset pages read.
      ] as Shot[],
    }));
    s().setStudioView(true);
    h.studioStore.getState().setActiveTab("assets");
    return { dir, canvasId, groupId: chain!.groupId!, scenePath, voicePath };
  }, wavBytes());
}

describe("the asset library and the film page", () => {
  let seeded: Seeded;

  it("shows a scene's picture and splits it 2 × 2 onto the canvas", async () => {
    seeded = await seed();
    await page.getByRole("heading", { name: "资产" }).waitFor();
    await page.getByRole("button", { name: "从剧本提取人物" }).waitFor();
    await page.getByRole("button", { name: "下一步 → 拆分镜" }).waitFor();
    await page.getByRole("tab", { name: "场景" }).click();
    const card = page.locator('[data-asset="sc"]');
    const img = card.locator("img");
    await img.waitFor();
    expect(await img.getAttribute("src")).toContain(
      encodeURIComponent(`${seeded.dir}/${seeded.scenePath}`),
    );
    await shot("scene-card", '[data-asset="sc"]');

    await card.getByRole("button", { name: "切分" }).click();
    const selects = card.locator(".lib-split select");
    await selects.nth(0).selectOption("1");
    await selects.nth(1).selectOption("1");
    expect(await card.getByRole("button", { name: "开始切分" }).isDisabled()).toBe(true);
    await selects.nth(0).selectOption("2");
    await selects.nth(1).selectOption("2");
    await card.getByRole("button", { name: "开始切分" }).click();
    await page.waitForFunction(
      () => window.__studioGen.store.getState().toast === "已切分为 4 个图片节点——到「画布」查看",
    );
    const split = await page.evaluate((dir) => {
      const h = window.__studioGen;
      const canvas = h.store.getState().getActiveCanvas()!;
      const group = canvas.groups.find((g: { name: string }) => g.name.endsWith(" · 切分"));
      const cells = canvas.nodes.filter((n) => n.groupId === group?.id);
      return {
        group: group?.name,
        outputs: cells.map((n) => n.output),
        onDisk: cells.map((n) => h.disk!.exists(`${dir}/${n.output}`)),
      };
    }, seeded.dir);
    expect(split.group).toBe("天台夜景 · 切分");
    expect(split.outputs).toHaveLength(4);
    for (const o of split.outputs)
      expect(o).toMatch(new RegExp(`^assets/${seeded.canvasId}/images/`));
    expect(split.onDisk).toEqual([true, true, true, true]);
    expect(await card.locator(".lib-split").count()).toBe(0);

    await page.evaluate(() => window.__studioGen.store.getState().setStudioView(false));
    await page.locator(".react-flow__node").nth(4).waitFor();
    await page.waitForFunction(
      () => document.querySelectorAll('.react-flow__node img[src^="asset://"]').length >= 4,
    );
    await shot("split-canvas");
    await page.evaluate(() => window.__studioGen.store.getState().setStudioView(true));
  });

  it("plays a voice's sample and deletes a voice after asking", async () => {
    await page.getByRole("tab", { name: "音色" }).click();
    const voice = page.locator('[data-asset="v1"]');
    const audio = voice.locator("audio");
    await audio.waitFor();
    expect(await audio.getAttribute("src")).toContain(encodeURIComponent(seeded.voicePath));
    await shot("voice-card", '[data-asset="v1"]');

    const other = page.locator('[data-asset="v2"]');
    await other.getByRole("button", { name: "删除" }).click();
    const box = page.getByRole("alertdialog");
    await box.waitFor();
    expect(await box.textContent()).toContain("删除音色「路人」？此操作无法撤销。");
    await shot("delete-confirm");
    await box.getByRole("button", { name: "取消" }).click();
    await other.waitFor();
    await other.getByRole("button", { name: "删除" }).click();
    await box.getByRole("button", { name: "删除" }).click();
    await other.waitFor({ state: "detached" });
    const voices = await page.evaluate(() =>
      window.__studioGen.store
        .getState()
        .getActiveProject()!
        .studio.assets.voices.map((v: { id: string }) => v.id),
    );
    expect(voices).toEqual(["v1"]);
  });

  it("copies the film page's shot list to the clipboard", async () => {
    await page.evaluate(() => {
      const st = window.__studioGen.studioStore.getState();
      st.setCurrentEpisode("e1");
      st.setActiveTab("film");
    });
    await page.getByText("第 1 集 · 成片").waitFor();
    expect(await page.locator(".film-meta").textContent()).toBe(
      "3 个镜头 · 总时长 3.3s · 已出图 1/3 · 已成片 1/3 · 有配音 0/3",
    );
    await page.getByRole("button", { name: "复制镜头清单" }).click();
    await page.waitForFunction(
      () => window.__studioGen.store.getState().toast === "镜头清单已复制，可直接粘给剪映/剪辑",
    );
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
      [
        "第 1 集 归来",
        "镜头 3 个 · 总时长 3.3s",
        "",
        "S01  2.25s",
        "  画面：推门",
        "  台词：你来了",
        "  首帧：assets/c/images/f1.png",
        "  成片：assets/c/video/v1.mp4",
        "S02  0s",
        "  画面：雨",
        "  首帧：缺失",
        "  成片：缺失",
        "S123  1s",
        "  画面：远景",
        "  首帧：缺失",
        "  成片：缺失",
      ].join("\n"),
    );
    await shot("film-page");
    expect(await toast()).toBe("镜头清单已复制，可直接粘给剪映/剪辑");
  });

  it("generates a character's main slot through the queue and picks one of its pictures", async () => {
    // The image gateway behind the proxy answers three addresses; the shell's download
    // command gives their bytes, small pictures of different colours.
    const urls = [1, 2, 3].map((n) => `https://apimart.example/lin-${n}.png`);
    await page.evaluate(async (urls) => {
      const fills = ["#c03030", "#30a050", "#3050c0"];
      for (let i = 0; i < urls.length; i++) {
        const c = document.createElement("canvas");
        c.width = 96;
        c.height = 128;
        const g = c.getContext("2d")!;
        g.fillStyle = fills[i];
        g.fillRect(0, 0, 96, 128);
        const blob = await new Promise<Blob>((r) => c.toBlob((b) => r(b!), "image/png"));
        window.__studioGen.shell!.downloads.set(urls[i], new Uint8Array(await blob.arrayBuffer()));
      }
    }, urls);
    const mart = apimartFake();
    mart.script("POST", "/images/generations", [{ body: { data: urls.map((url) => ({ url })) } }]);
    (rig.maker.state.proxy as unknown as ProxyFakeState).router = createProxyRouter({
      apimart: mart.handle,
    });
    await page.evaluate(() => {
      const h = window.__studioGen;
      h.installCatalogue();
      const { applyBundle, DEFAULT_BUNDLE } = h.catalogue;
      applyBundle({
        ...DEFAULT_BUNDLE,
        registry: {
          ...DEFAULT_BUNDLE.registry,
          models: [
            ...DEFAULT_BUNDLE.registry.models,
            { id: "gpt-image-1", provider: "apimart", mediaType: "image", alias: "GPT 图像" },
          ],
        },
      });
      h.providerKeys.writeProviderRecord("apimart", { apiKey: "sk-mart-assets-0001" });
      h.studioStore.getState().setActiveTab("assets");
    });
    await page.getByRole("tab", { name: "人物" }).click();
    await page.getByRole("button", { name: "新增角色" }).click();
    await page.getByLabel("角色名").fill("林夏");
    await page.getByRole("button", { name: "创建角色" }).click();
    const card = page.locator("[data-character]").first();
    await card.waitFor();
    const made = await page.evaluate(() => {
      const s = window.__studioGen.store.getState();
      const c = s.getActiveProject()!.studio.assets.characters[0];
      const group = s.getActiveCanvas()!.groups.find((g: { id: string }) => g.id === c.groupId);
      return { id: c.id, group: group?.name };
    });
    expect(made.group).toBe("林夏 · 角色档案");

    await card.getByRole("button", { name: "档案" }).click();
    await startMainPicture(page);
    const slot = page.locator('[data-slot="main"]');
    await page.waitForFunction((id) => {
      const s = window.__studioGen.store.getState();
      const c = s
        .getActiveProject()!
        .studio.assets.characters.find((x: { id: string }) => x.id === id);
      return c?.slots.main.status === "done" && c.slots.main.media.length === 3;
    }, made.id);
    expect(mart.callsTo(/^\/images\/generations$/)).toHaveLength(1);
    const main = await page.evaluate((id) => {
      const h = window.__studioGen;
      const s = h.store.getState();
      const c = s
        .getActiveProject()!
        .studio.assets.characters.find((x: { id: string }) => x.id === id)!;
      const dir = s.projectDirs[s.activeProjectId!];
      return {
        media: c.slots.main.media as string[],
        selected: c.slots.main.selectedMedia,
        onDisk: (c.slots.main.media as string[]).map((m) => h.disk!.exists(`${dir}/${m}`)),
        canvasId: s.getActiveCanvas()!.id,
      };
    }, made.id);
    for (const m of main.media) expect(m).toMatch(new RegExp(`^assets/${main.canvasId}/images/`));
    expect(main.onDisk).toEqual([true, true, true]);
    expect(main.selected).toBe(main.media[0]);

    const strip = slot.locator(".studio-char-strip button");
    await strip.nth(2).waitFor();
    await strip.nth(2).click();
    await page.waitForFunction(
      ([id, want]) =>
        window.__studioGen.store
          .getState()
          .getActiveProject()!
          .studio.assets.characters.find((x: { id: string }) => x.id === id)?.slots.main
          .selectedMedia === want,
      [made.id, main.media[2]],
    );
    await shot("main-slot-picked");
  });

  it("generates a scene's picture and a voice's sample through the provider fakes", async () => {
    const fakes = studioMediaFakes(rig.maker.base, RH_KEY);
    (rig.maker.state.proxy as unknown as ProxyFakeState).router = createProxyRouter(fakes.modules);
    await page.evaluate(
      async ({ models, providers, base, wav, rhKey, voiceModel }) => {
        const h = window.__studioGen;
        const { applyBundle, DEFAULT_BUNDLE } = h.catalogue;
        const ids = new Set(providers.map((p: { id: string }) => p.id));
        applyBundle({
          ...DEFAULT_BUNDLE,
          registry: {
            ...DEFAULT_BUNDLE.registry,
            providers: [
              ...(providers as ProviderDef[]),
              ...DEFAULT_BUNDLE.registry.providers.filter((p: { id: string }) => !ids.has(p.id)),
            ],
            models: [...DEFAULT_BUNDLE.registry.models, ...(models as ModelDef[])],
          },
        });
        h.providerKeys.writeProviderRecord("volc", { apiKey: "sk-volc-assets-0001" });
        h.providerKeys.writeProviderRecord("runninghub", { apiKey: rhKey });
        // What the shell downloads for the fakes' result addresses: a night-blue picture and
        // a short recording.
        const c = document.createElement("canvas");
        c.width = 320;
        c.height = 180;
        const g = c.getContext("2d")!;
        const fill = g.createLinearGradient(0, 0, 0, 180);
        fill.addColorStop(0, "#101a40");
        fill.addColorStop(1, "#c05a8a");
        g.fillStyle = fill;
        g.fillRect(0, 0, 320, 180);
        const png = new Uint8Array(
          await (await new Promise<Blob>((r) => c.toBlob((b) => r(b!), "image/png"))).arrayBuffer(),
        );
        for (let n = 1; n <= 3; n++) {
          h.shell!.downloads.set(`${base}/media/img-${n}.png`, png);
          h.shell!.downloads.set(`${base}/media/voice-${n}.wav`, new Uint8Array(wav));
        }
        const s = h.store.getState();
        s.updateStudio((st) => ({
          projectConfig: { ...st.projectConfig, audioModelId: voiceModel },
        }));
      },
      {
        models: STUDIO_MEDIA_MODELS,
        providers: STUDIO_MEDIA_PROVIDERS,
        base: rig.maker.base,
        wav: [...TINY_WAV],
        rhKey: RH_KEY,
        voiceModel: VOICE_DESIGN_MODEL,
      },
    );
    // The named asset of the group, as the page's store holds it.
    const assetOf = <G extends "scenes" | "voices">(group: G, name: string) =>
      page.evaluate(
        ({ group, name }) =>
          window.__studioGen.store
            .getState()
            .getActiveProject()!
            .studio.assets[group].find((a: { name: string }) => a.name === name)!,
        { group, name },
      ) as Promise<StudioAssets[G][number]>;
    const canvasId = await page.evaluate(
      () => window.__studioGen.store.getState().getActiveCanvas()!.id,
    );

    // The scene: added, then generated through its dialog.
    // The character editor of the journey before is closed first.
    const overlay = page.locator(".ui-modal-overlay");
    if (await overlay.count()) {
      await overlay.locator('.ui-modal-panel button[title="关闭"]').first().click();
      await overlay.first().waitFor({ state: "detached" });
    }
    await page.getByRole("tab", { name: "场景" }).click();
    await page.getByRole("button", { name: "新增场景" }).click();
    await page.getByPlaceholder("名称，如：天台夜景").fill("雨夜街口");
    await page
      .getByPlaceholder("外形 / 服饰 / 气质，或场景氛围、道具细节")
      .fill("旧城街口，路灯昏黄");
    await page.getByRole("button", { name: "添加", exact: true }).click();
    const sceneId = (await assetOf("scenes", "雨夜街口")).id;
    const sceneCard = page.locator(`[data-asset="${sceneId}"]`);
    await sceneCard.getByRole("button", { name: "生成形象" }).click();
    await page.getByText(/已按「描述 \+ 项目画风 \+ 后台步骤模板」渲染成最终提示词/).waitFor();
    await page.getByRole("button", { name: "开始生成" }).click();
    await sceneCard.getByText("已生成").waitFor();
    const scene = await assetOf("scenes", "雨夜街口");
    expect(scene.refMedia).toMatch(new RegExp(`^assets/${canvasId}/images/`));
    expect(fakes.volc.callsTo(/^\/images\/generations$/)).toHaveLength(1);
    await sceneCard.locator("img").waitFor();
    await shot("scene-generated", `[data-asset="${sceneId}"]`);

    // The voice: a designed one needs no recording.
    await page.getByRole("tab", { name: "音色" }).click();
    await page.getByRole("button", { name: "新增音色" }).click();
    await page.getByPlaceholder("音色名称，如：男主·低沉").fill("店主");
    await page
      .getByPlaceholder("音色描述，如：清冷少女音，语速偏慢，尾音轻挑")
      .fill("沙哑中年男声");
    await page.getByRole("button", { name: "添加", exact: true }).click();
    const voiceId = (await assetOf("voices", "店主")).id;
    const voiceCard = page.locator(`[data-asset="${voiceId}"]`);
    await voiceCard.getByRole("button", { name: "生成试听" }).click();
    await page.getByText(/已按「音色描述 \+ 后台步骤模板」渲染成最终提示词/).waitFor();
    await page.getByRole("button", { name: "开始生成" }).click();
    await voiceCard.getByText("已生成").waitFor();
    const voice = await assetOf("voices", "店主");
    expect(voice.refMedia).toMatch(new RegExp(`^assets/${canvasId}/audio/`));
    await voiceCard.locator("audio").waitFor();
    await shot("voice-generated", `[data-asset="${voiceId}"]`);

    // A reference recording chosen in the form is stored as a file of the project.
    await page.getByRole("button", { name: "新增音色" }).click();
    await page.getByPlaceholder("音色名称，如：男主·低沉").fill("阿婆");
    await page
      .locator('.lib-form input[type="file"]')
      .setInputFiles({ name: "阿婆.wav", mimeType: "audio/wav", buffer: Buffer.from(wavBytes()) });
    await page.waitForFunction(
      () => window.__studioGen.store.getState().toast === "参考音频已就绪",
    );
    await page.getByText("参考音频已上传（可重新选择）").waitFor();
    await page.getByRole("button", { name: "添加", exact: true }).click();
    const held = await assetOf("voices", "阿婆");
    expect(held.refAudio).toMatch(
      new RegExp(`^assets/${canvasId}/audio/音色参考__voice-\\d+__0001\\.wav$`),
    );
    expect(
      await page.evaluate((rel) => {
        const s = window.__studioGen.store.getState();
        return window.__studioGen.disk!.read(`${s.projectDirs[s.activeProjectId!]}/${rel}`).length;
      }, held.refAudio),
    ).toBe(wavBytes().length);
  });
});
