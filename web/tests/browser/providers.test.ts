import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { serveHarness } from "./harnessSite";
import { startFakeMakerServer, type FakeMakerServer } from "../fakes/fakeServer";
import { fakeBundle } from "../fakes/routes/config";

// A catalogue of the server's shape with models for every settings kind.
function testBundle() {
  const base = fakeBundle();
  return {
    ...base,
    registry: {
      ...base.registry,
      providers: [
        {
          id: "deepseek",
          name: "DeepSeek",
          tag: "官方",
          mediaTypes: ["text"],
          order: { text: 0 },
          keyUrl: "https://keys.example/ds",
          keyLinkText: "去拿 Key",
          keyTip: "填 DeepSeek 的 Key",
          baseUrl: "https://api.example",
        },
        {
          id: "volc",
          name: "火山引擎",
          tag: "官方",
          mediaTypes: ["text", "image", "video"],
          order: { text: 1, media: 0 },
        },
      ],
      models: [
        {
          id: "ds-chat",
          provider: "deepseek",
          alias: "DS Chat",
          mediaType: "text",
          desc: "对话模型",
        },
        { id: "ds-unknown-x", provider: "deepseek", mediaType: "text" },
        { id: "img-a", provider: "volc", alias: "图 A", mediaType: "image", pinned: true },
        { id: "vid-b", provider: "volc", alias: "视 B", mediaType: "video" },
        { id: "xg-img", provider: "xinggongyun", mediaType: "image" },
      ],
    },
  };
}

let maker: FakeMakerServer;

beforeAll(async () => {
  maker = await startFakeMakerServer();
});
afterAll(async () => {
  await maker?.close().catch(() => {});
});
const harness = serveHarness("catalogueHarness", {
  initScript: () => `window.__KELBO_BACKEND_BASE__ = ${JSON.stringify(maker.base)};`,
});
beforeEach(() => {
  maker.state.config.mode = "ok";
  maker.state.config.bundle = testBundle();
});

/** A fresh page with the given local storage; every write of "varneProviders" is timed. */
async function open(given: Record<string, unknown> = {}, query = ""): Promise<Page> {
  // The one-time removal of older model rows has run in these pages already.
  const storage = { varneModelsV2: "1", ...given };
  const page = await harness.context.newPage();
  await page.addInitScript(
    ([entries]) => {
      if (!sessionStorage.getItem("__started")) {
        sessionStorage.setItem("__started", "1");
        localStorage.clear();
        for (const [k, v] of Object.entries(entries))
          localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
      }
      const w = window as unknown as {
        __writes: number[];
        __warnings: string[];
        __lastInput: number;
      };
      w.__writes = [];
      w.__warnings = [];
      const set = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key: string, value: string) {
        if (key === "varneProviders") w.__writes.push(performance.now());
        return set.call(this, key, value);
      };
      const warn = console.warn;
      console.warn = (...args: unknown[]) => {
        w.__warnings.push(args.map(String).join(" "));
        warn(...args);
      };
      document.addEventListener("input", () => (w.__lastInput = performance.now()), true);
    },
    [storage],
  );
  await page.goto(harness.url(query));
  await page.waitForSelector("#bar");
  return page;
}

const stored = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem("varneProviders") ?? "null"));
const writes = (page: Page) =>
  page.evaluate(() => (window as unknown as { __writes: number[] }).__writes.length);

async function settingsPage(page: Page, id: string) {
  await page.click("#open-settings");
  await page.click(`.set-nav-row[data-page='${id}']`);
  await page.waitForSelector(".prov-list");
}

const status = (page: Page, id: string) =>
  page.textContent(`.prov-row[data-provider='${id}'] .prov-status`);

describe("provider settings pages", () => {
  it("statuses per kind, read again after the dialog closes", async () => {
    const page = await open({
      varneProviders: {
        deepseek: { apiKey: "sk-1", models: [{ id: "ds-chat", enabled: false }] },
        volc: {
          apiKey: "sk-2",
          mediaModels: [
            { id: "img-a", enabled: false },
            { id: "vid-b", enabled: false },
          ],
        },
        "autodl-cloud": { apiKey: "tok" },
      },
    });
    await settingsPage(page, "text-model");
    expect(await page.textContent(".settings-page-desc")).toBe(
      "剧本、提示词等文本类生成能力，点击供应商进入配置",
    );
    expect(await page.locator(".prov-row .prov-name").allTextContents()).toEqual([
      "DeepSeek官方",
      "火山引擎官方",
      "APIMart第三方",
    ]);
    expect(await status(page, "deepseek")).toBe("已配置 · 1 个模型");
    expect(await status(page, "volc")).toBe("未配置");
    expect(
      await page.getAttribute(".prov-row[data-provider='deepseek'] .prov-status", "class"),
    ).toBe("prov-status on");
    await page.click(".set-nav-row[data-page='media-model']");
    // The pinned image model counts however it was saved.
    await expect.poll(() => status(page, "volc")).toBe("已配置 · 1 个模型");
    await page.click(".set-nav-row[data-page='cloud-api']");
    await expect.poll(() => status(page, "autodl-cloud")).toBe("已配置");
    expect(await status(page, "xinggongyun")).toBe("未配置");

    await page.click(".set-nav-row[data-page='text-model']");
    await page.click(".prov-row[data-provider='deepseek']");
    await page.fill("input[name='apiKey']", "");
    await page.click(".topbar-btn.primary");
    await page.waitForSelector(".settings-saved:text-is('已保存模型配置')");
    await page.waitForSelector(".prov-dialog", { state: "detached" });
    expect(await status(page, "deepseek")).toBe("未配置");
    expect((await stored(page)).deepseek.apiKey).toBe("");
    await page.close();
  });

  it("the dialog: labels, placeholders, key help, storage note and model rows", async () => {
    const page = await open();
    await settingsPage(page, "text-model");
    await page.click(".prov-row[data-provider='deepseek']");
    expect(await page.textContent(".prov-dialog .prov-label >> nth=0")).toBe(
      "Base URL（预置，一般不用改）",
    );
    expect(await page.inputValue("input[name='baseUrl']")).toBe("https://api.example");
    expect(await page.getAttribute("input[name='apiKey']", "placeholder")).toBe("sk-…");
    expect(await page.textContent(".prov-keylink")).toBe("去拿 Key →");
    expect(await page.textContent(".prov-keystore")).toBe(
      "Key 保存在本浏览器的本地存储中；生成时会经 Kelbo 服务器转发给该厂商",
    );
    expect(await page.textContent(".model-list-title")).toBe("模型列表（2）");
    expect(await page.getAttribute(".model-row[data-model='ds-unknown-x'] .model-q", "title")).toBe(
      "暂无该模型介绍与参考价格，可在供应商控制台查看详情。",
    );
    expect(await page.getAttribute(".model-row[data-model='ds-chat'] .model-q", "title")).toBe(
      "对话模型",
    );
    await page.click(".prov-dialog .ui-modal-close");
    await page.click(".set-nav-row[data-page='cloud-api']");
    await page.click(".prov-row[data-provider='autodl-cloud']");
    expect(await page.textContent(".prov-dialog .prov-label")).toBe("Token✓ 已自动保存");
    expect(await page.getAttribute("input[name='apiKey']", "placeholder")).toBe("粘贴Token…");
    expect(await page.textContent(".prov-models-scroll")).toBe(
      "云端接入点无需配置模型——填好 Token 后，点画布左侧工具栏「云端」按钮管理实例 / 查看余额",
    );
    await page.click(".prov-dialog .topbar-btn:text-is('关闭')");
    await page.click(".set-nav-row[data-page='media-model']");
    await page.click(".prov-row[data-provider='volc']");
    expect(await page.locator(".model-group").allTextContents()).toEqual(["图像", "视频"]);
    const pinned = page.locator(".model-row[data-model='img-a'] .model-check");
    expect(await pinned.getAttribute("class")).toBe("model-check on locked");
    expect(await pinned.getAttribute("title")).toBe("后台强制启用，不可取消");
    await pinned.click();
    expect(await pinned.getAttribute("class")).toBe("model-check on locked");
    const video = page.locator(".model-row[data-model='vid-b'] .model-check");
    await video.click();
    expect(await video.getAttribute("title")).toBe("启用");
    await page.close();
  });

  it("autosaves 600 ms after the last change; closing sooner stores nothing", async () => {
    const page = await open();
    await settingsPage(page, "text-model");
    await page.click(".prov-row[data-provider='deepseek']");
    await page.fill("input[name='apiKey']", "sk-quick");
    await page.click(".prov-dialog .topbar-btn:text-is('关闭')");
    await page.waitForSelector(".prov-dialog", { state: "detached" });
    // Well past the 600 ms: the dialog that closed sooner left nothing behind.
    await page.waitForTimeout(1500);
    expect(await writes(page)).toBe(0);
    expect(await stored(page)).toBeNull();

    await page.click(".prov-row[data-provider='deepseek']");
    await page.type("input[name='apiKey']", " sk-slow ", { delay: 50 });
    await page.waitForSelector(".prov-autosaved.show");
    const timing = await page.evaluate(() => {
      const w = window as unknown as { __writes: number[]; __lastInput: number };
      return { count: w.__writes.length, delay: w.__writes[0] - w.__lastInput };
    });
    expect(timing.count).toBe(1);
    expect(timing.delay).toBeGreaterThanOrEqual(590);
    expect((await stored(page)).deepseek).toMatchObject({
      apiKey: "sk-slow",
      baseUrl: "https://api.example",
    });
    await page.waitForSelector(".prov-autosaved:not(.show)");
    await page.close();
  });

  it("opening a configured provider rewrites its record once after 600 ms", async () => {
    const page = await open({ varneProviders: { deepseek: { apiKey: "sk-have", extra: 1 } } });
    await settingsPage(page, "text-model");
    await page.click(".prov-row[data-provider='deepseek']");
    await page.waitForSelector(".prov-autosaved.show");
    expect(await writes(page)).toBe(1);
    expect((await stored(page)).deepseek).toMatchObject({
      apiKey: "sk-have",
      extra: 1,
      models: [{ id: "ds-chat" }, { id: "ds-unknown-x" }],
    });
    await page.close();
  });

  it.each([
    [
      "a text provider opens its dialog on the text page",
      "deepseek",
      "text-model",
      "DeepSeek",
      null,
    ],
    [
      "a cloud provider opens the cloud page without a dialog",
      "autodl-cloud",
      "cloud-api",
      null,
      null,
    ],
    [
      "a provider the media page lacks warns and shows the list",
      "xinggongyun",
      "media-model",
      null,
      "[settings] 深链厂商 xinggongyun 不在当前media页列表（后台/快照不一致？）",
    ],
    ["an unknown provider lands on the cloud page", "nope", "cloud-api", null, null],
  ])("deep link: %s", async (_n, id, landing, dialogName, warning) => {
    const page = await open();
    await page.evaluate((p) => window.__deepLink(p), id);
    await page.waitForSelector(".prov-list");
    expect(await page.getAttribute(".set-nav-row.active", "data-page")).toBe(landing);
    if (dialogName) expect(await page.textContent(".prov-dialog .prov-name")).toContain(dialogName);
    else expect(await page.locator(".prov-dialog").count()).toBe(0);
    const warnings = await page.evaluate(
      () => (window as unknown as { __warnings: string[] }).__warnings,
    );
    expect(warnings.filter((w) => w.startsWith("[settings]"))).toEqual(warning ? [warning] : []);
    await page.close();
  });

  it("Escape closes the provider dialog only; the next one closes the settings", async () => {
    const page = await open();
    await settingsPage(page, "text-model");
    await page.click(".prov-row[data-provider='deepseek']");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".prov-dialog", { state: "detached" });
    expect(await page.locator(".set-dialog").count()).toBe(1);
    await page.keyboard.press("Escape");
    await page.waitForSelector(".set-dialog", { state: "detached" });
    await page.close();
  });
});

describe("model picker and parameter popover", () => {
  it("groups of the built-in registry; picking carries the parameters over", async () => {
    maker.state.config.mode = "http500";
    const page = await open(
      {},
      `?type=video&params=${encodeURIComponent(JSON.stringify({ ratio: "2:3" }))}`,
    );
    expect(await page.textContent(".gs-model-pick")).toBe("选择模型");
    await page.click(".gs-model-pick");
    expect(await page.locator(".gs-model-prov").allTextContents()).toEqual([
      "云端工作流",
      "我的工作流",
      "火山引擎未配置",
    ]);
    // with no model chosen it opens on the first group that has models, not on the empty cloud
    expect(await page.getAttribute(".gs-model-prov.on", "data-provider")).toBe("volc");
    await page.hover(".gs-model-prov[data-provider='__cloud__']");
    expect(await page.textContent(".gs-model-list")).toBe(
      "后台还没有录入云端工作流生成会直连你选中的实例（同一条工作流可跑仙宫云 / AutoDL）——在画布左侧「云端」面板选择实例；未配置平台访问令牌时到设置页填写",
    );
    await page.hover(".gs-model-prov[data-provider='volc']");
    await page.click(".gs-series:has-text('未分组')");
    expect(await page.locator(".gs-model-row").allTextContents()).toEqual(["Seedance"]);
    await page.hover(".gs-model-row");
    expect(await page.textContent(".gs-row-desc-pop")).toBe(
      "字节 Seedance 文生视频，支持 5 秒短视频生成。",
    );
    await page.click(".gs-model-row");
    expect(JSON.parse((await page.textContent("#params")) ?? "{}")).toEqual({
      ratio: "9:16",
      model: "doubao-seedance",
    });
    expect(await page.textContent(".gs-model-pick")).toBe("Seedance");
    expect(await page.getAttribute(".gs-model-pick", "title")).toBe("当前模型：Seedance");
    expect(await page.locator(".gs-row-desc-pop").count()).toBe(0);
    // The popover shows the new model's schema.
    expect(
      await page
        .locator(".gs-param-row")
        .evaluateAll((rows) => rows.map((r) => r.getAttribute("data-param"))),
    ).toEqual(["ratio", "duration"]);
    await page.close();
  });

  it("a number outside its bounds is clamped on leaving the field, with the hint", async () => {
    maker.state.config.mode = "http500";
    const page = await open(
      {},
      `?type=image&params=${encodeURIComponent(JSON.stringify({ model: "seedream-4-5" }))}`,
    );
    const field = page.locator(".gs-param-row[data-param='count'] .gs-param-num");
    await field.fill("500");
    expect(JSON.parse((await page.textContent("#params")) ?? "{}").count).toBe(500);
    await field.blur();
    await page.waitForSelector(".gs-param-clamp-hint:text-is('已调整为 4（范围 1 ~ 4）')");
    expect(JSON.parse((await page.textContent("#params")) ?? "{}").count).toBe(4);
    await page.waitForSelector(".gs-param-clamp-hint", { state: "detached" });
    // The segment of two short options stays in one column; the ratio grid too.
    expect(await page.getAttribute(".gs-param-row[data-param='resolution']", "class")).toBe(
      "gs-param-row",
    );
    await page.close();
  });
});
