// The plug-in market in Chromium against the fake maker's plug-in routes: filters with their
// counts, the author search, 13 matches on 3 pages, a workflow plug-in that cannot be installed,
// and install behind sign-in.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { serveHarness } from "./harnessSite";
import { startFakeMakerServer, type FakeMakerServer } from "../fakes/fakeServer";
import {
  initialAccountState,
  issueTokens,
  type AccountFakeState,
} from "../fakes/routes/accountState";
import { initialPluginState, type PluginFakeState } from "../fakes/routes/plugins";

let maker: FakeMakerServer;

const plugins = () => maker.state.plugins as unknown as PluginFakeState;
const account = () => maker.state.account as unknown as AccountFakeState;

function marketOf13() {
  const list: Array<Record<string, unknown>> = [];
  for (let i = 1; i <= 11; i++)
    list.push({
      pluginId: `opt-${i}`,
      name: `优化器 ${i}`,
      description: `第 ${i} 个`,
      author: "官方团队",
      version: "1.0.0",
      capabilities: ["prompt-optimize"],
      appliesTo: ["gpt*"],
    });
  list.push({
    pluginId: "dia",
    name: "方言包",
    author: "独立作者小林",
    capabilities: ["dialect"],
    dialect: { image: "<图{n}>" },
    appliesTo: ["e2e-only-model*"],
    official: true,
    version: "2.1.0",
  });
  list.push({ pluginId: "wf", name: "工作流启动器", pluginType: "workflow", capabilities: [] });
  return list;
}

async function open(token = ""): Promise<Page> {
  const page = await harness.context.newPage();
  await page.addInitScript(
    `localStorage.clear(); ${token ? `localStorage.setItem("varneAuthToken", ${JSON.stringify(token)});` : ""}`,
  );
  await page.goto(harness.url());
  await page.click("#open-market");
  await page.waitForSelector(".pm-dialog");
  return page;
}

const rowNames = (page: Page) => page.locator(".pm-row-name").allTextContents();
const installs = () => maker.requests.filter((r) => r.path === "/api/v1/plugins/install");

beforeAll(async () => {
  maker = await startFakeMakerServer();
});
afterAll(async () => {
  await maker?.close().catch(() => {});
});
const harness = serveHarness("marketHarness", {
  initScript: () => `window.__KELBO_BACKEND_BASE__ = ${JSON.stringify(maker.base)};`,
});
beforeEach(() => {
  Object.assign(account(), initialAccountState());
  Object.assign(plugins(), initialPluginState(), { market: marketOf13() });
  maker.requests.length = 0;
});

describe("the plug-in market", () => {
  it("filters with counts, 13 matches on 3 pages, and the author search", async () => {
    const page = await open();
    await page.waitForSelector(".pm-row");
    const pills = await page.locator(".pm-filter").allTextContents();
    expect(pills).toEqual(["全部 13", "已安装 0", "提示词优化 11", "引用方言 1", "工作流 1"]);
    expect(await page.locator(".pm-pager span").textContent()).toBe("共 13 个");
    expect(await page.locator(".pm-pager button").allTextContents()).toEqual([
      "‹",
      "1",
      "2",
      "3",
      "›",
    ]);
    expect(await page.locator(".pm-row").count()).toBe(6);
    await page.click(".pm-pager button:text-is('3')");
    expect(await rowNames(page)).toEqual(["工作流启动器"]);
    expect(await page.locator(".pm-row").count()).toBe(1);
    expect(await page.locator(".pm-pager button:text-is('›')").isDisabled()).toBe(true);

    await page.fill(".pm-search", "小林");
    await expect.poll(() => rowNames(page)).toEqual(["方言包"]);
    expect(await page.locator(".pm-pager button.on").textContent()).toBe("1");
    await page.fill(".pm-search", "");
    await page.click(".pm-filter[data-filter='dialect']");
    expect(await rowNames(page)).toEqual(["方言包"]);
    // the detail shows the dialect's templates
    await page.click(".pm-row");
    await page.waitForSelector(".pm-dialect");
    expect(await page.locator(".pm-dialect td").allTextContents()).toEqual(["图片", "<图{n}>"]);
    await page.click(".pm-back");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".pm-dialog").count()).toBe(0);
    await page.close();
  });

  it("a workflow plug-in cannot be installed, and a signed-out install opens sign-in and sends nothing", async () => {
    const page = await open();
    await page.click(".pm-filter[data-filter='workflow']");
    const button = page.locator(".pm-row .pm-btn-primary");
    expect(await button.isDisabled()).toBe(true);
    expect(await button.getAttribute("title")).toBe("工作流插件需管理员配置运行环境后可用");

    await page.click(".pm-filter[data-filter='optimize']");
    await page.locator(".pm-row .pm-btn-primary").first().click();
    await page.waitForSelector(
      ".acct-dialog, .ui-modal-panel:has-text('登录后即可安装并使用插件')",
    );
    expect(installs()).toEqual([]);
    expect(await page.locator(".pm-detail").count()).toBe(0);
    await page.close();
  });

  it("signed in, an install lands in the installed filter with its toast", async () => {
    const { accessToken } = issueTokens(account(), 1001);
    const page = await open(accessToken);
    await page.click(".pm-filter[data-filter='dialect']");
    await page.click(".pm-row .pm-btn-primary");
    await page.waitForSelector("#central-toast:text('已安装「方言包」，已匹配 0 个模型')");
    expect(installs().map((r) => JSON.parse(r.body))).toEqual([{ pluginId: "dia" }]);
    await expect
      .poll(() => page.locator(".pm-filter[data-filter='installed']").textContent())
      .toBe("已安装 1");
    expect(await page.locator(".pm-row .pm-state-ok").textContent()).toBe("已安装");
    expect(plugins().installed[1001]).toEqual([{ pluginId: "dia", version: "2.1.0" }]);
    await page.close();
  });
});
