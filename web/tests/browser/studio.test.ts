import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startStudioRig, type StudioRig } from "./studioRig";
import type { WorkbenchHandle } from "./pageObjects";

// The studio in Chromium: the real frame on the fake desktop shell, signed in against the fake
// maker's server, whose studio routes answer the flow and the AI calls.
let rig: StudioRig;
const studioFake = () => rig.studio();

beforeAll(async () => {
  rig = await startStudioRig({ token: "studio-token" });
});
afterAll(() => rig?.stop());

declare const window: Window & { __workbench: WorkbenchHandle };

describe("the studio on the desktop", () => {
  let page: Page;
  beforeAll(async () => {
    page = await rig.open();
  });
  afterAll(() => page?.close());

  it("the idea box opens the new project's studio on 创意, with the flow from the server", async () => {
    await page.waitForSelector(".account-btn:text('我的账号')");
    const box = page.getByPlaceholder("输入想法、剧本或上传参考，让 Agent 帮你搭建画布…");
    await box.fill("雨夜里来了一位陌生人");
    await box.press("Enter");
    await page.waitForSelector(".editor-main > .studio-page");
    await page.waitForSelector(".studio-step.active[data-tab='creative']:has-text('创意')");
    await page.waitForFunction(
      () => window.__workbench.studioStore.getState().flow?.version === "flow-1",
    );
    expect(await page.locator(".studio-offline").count()).toBe(0);
    // The creative step is done by the idea itself; outline is the one recommended.
    expect(await page.locator(".studio-step.done[data-tab='creative']").count()).toBe(1);
    expect(await page.locator(".studio-step[data-tab='outline'] .studio-dot").count()).toBe(1);
  });

  it("with the server down the studio works from the cached flow and says so", async () => {
    studioFake().flow = "fail";
    await page.evaluate(() => window.__workbench.store.getState().setStudioView(false));
    await page.evaluate(() => window.__workbench.store.getState().setStudioView(true));
    const badge = page.locator(".studio-offline");
    await badge.waitFor();
    expect(await badge.textContent()).toBe("⚠ 离线缓存");
    expect(await badge.getAttribute("title")).toMatch(/^配置为离线缓存，最后更新 \d/);
    studioFake().flow = "full";
  });

  it("a running call shows in the task panel and its cancel ends it with 已取消", async () => {
    studioFake().scripts.outline = [{ text: "{}", delay: 60_000 }];
    await page.click(".studio-step[data-tab='outline']");
    await page.evaluate(() => {
      const h = window.__workbench;
      h.providerKeys.writeProviderRecord("deepseek", { apiKey: "sk-studio-browser-0001" });
      const model = {
        key: "deepseek::deepseek-chat",
        providerId: "deepseek",
        providerName: "DeepSeek",
        modelId: "deepseek-chat",
        alias: "V3",
      };
      (window as unknown as { __run: Promise<unknown> }).__run = h.studioAi.runStudioFeature({
        feature: "outline",
        model,
      });
    });
    await page.waitForSelector(".studio-panel .studio-task-title:text('生成大纲')");
    await page.waitForSelector(".studio-panel .studio-badge:text('进行中')");
    await page.waitForSelector(".studio-waiting:has-text('已发送，等待返回 · 已等待 0:0')");
    await page.click(".studio-cancel[title='取消本次生成']");
    expect(
      await page.evaluate(() => (window as unknown as { __run: Promise<unknown> }).__run),
    ).toBeNull();
    await page.waitForSelector(".central-toast:text('已取消')");
    await page.waitForSelector(".studio-panel .studio-badge", { state: "detached" });
    expect(
      studioFake()
        .requests.filter((r) => r.route === "call")
        .at(-1)!.body.ai.apiKey,
    ).toBe("sk-studio-browser-0001");
  });
});
