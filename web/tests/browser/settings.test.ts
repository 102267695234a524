import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { callsOf, startSettingsRig, type SettingsRig } from "./settingsRig";

let rig: SettingsRig;
beforeAll(async () => {
  rig = await startSettingsRig();
});
afterAll(async () => rig?.close());
beforeEach(() => rig.reset());

const toastText = (page: Page) => page.locator(".central-toast").textContent();

async function openSettings(page: Page) {
  await page.click("#open-settings");
  await page.waitForSelector(".set-dialog");
}

describe("settings dialog", () => {
  it("lists the pages in order, opens at the system page, switches pages and closes on Escape", async () => {
    const page = await rig.open();
    await openSettings(page);
    expect(await page.locator(".set-nav-row").allTextContents()).toEqual([
      "系统设置",
      "快捷键",
      "文本模型",
      "媒体模型",
      "云端接口",
      "MCP",
      "手机远程控制",
      "日志",
      "关于",
      "协议与隐私",
      "联系我们",
    ]);
    expect(await page.textContent(".set-heading")).toBe("系统设置");
    await page.click(".set-nav-row[data-page='mcp']");
    expect(await page.textContent(".set-notice")).toBe(
      "MCP 通讯配置将在阶段二提供：管理 MCP Server 连接与工具调用",
    );
    await page.click(".set-nav-row[data-page='contact']");
    expect(await page.locator(".set-link-row").allTextContents()).toEqual([
      "反馈邮箱support@kelbo.app↗",
      "官网kelbo.app↗",
      "使用文档docs.kelbo.app↗",
    ]);
    await page.click(".set-nav-row[data-page='logs']");
    expect(await page.textContent(".set-heading")).toBe("日志");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".set-dialog").count()).toBe(0);
    await openSettings(page);
    expect(await page.textContent(".set-heading")).toBe("系统设置");
    await page.close();
  });

  it("autostart: reads the state, sets the opposite, and keeps it on failure", async () => {
    const page = await rig.open({ autostart: false });
    await openSettings(page);
    const sw = page.locator("[data-row='autostart'] .set-switch");
    await sw.click();
    await expect.poll(() => toastText(page)).toBe("已开启开机自动启动");
    expect(await sw.getAttribute("aria-checked")).toBe("true");
    expect(await sw.getAttribute("title")).toBe("已开启，点击关闭");
    expect(await callsOf(page, "set_autostart")).toEqual([{ enabled: true }]);
    await page.close();

    const failing = await rig.open({ autostart: true, autostartFails: "写入自启动项失败：denied" });
    await openSettings(failing);
    const sw2 = failing.locator("[data-row='autostart'] .set-switch");
    await expect.poll(() => sw2.getAttribute("aria-checked")).toBe("true");
    await sw2.click();
    await expect.poll(() => toastText(failing)).toBe("设置失败：写入自启动项失败：denied");
    expect(await sw2.getAttribute("aria-checked")).toBe("true");
    await failing.close();
  });

  it("the update check switch and the close action, with a tray that cannot be made", async () => {
    const page = await rig.open({ trayFails: "没有托盘" });
    await openSettings(page);
    await page.click("[data-row='check'] .set-switch");
    await expect.poll(() => toastText(page)).toBe("启动时不再检查新版本");
    expect(await page.evaluate(() => localStorage.getItem("kelbo.autoCheckVersion"))).toBe("0");
    await page.click("text=最小化到托盘");
    await expect.poll(() => toastText(page)).toBe("设置失败：没有托盘");
    expect(await page.getAttribute("text=退出程序", "aria-checked")).toBe("true");
    expect(await page.evaluate(() => localStorage.getItem("kelbo.closeAction"))).toBeNull();
    await page.close();
  });

  it("measures the update cache, sparing the running pack, and clears it", async () => {
    const page = await rig.open({
      resources: "1.1.4",
      disk: {
        "/data/dist/active.json": 60,
        "/data/dist/1.1.4/index.html": 5000,
        "/data/dist/1.1.3/index.html": 1024,
        "/data/dist/1.1.3/assets/app.js": 512,
        "/data/update/Kelbo_1.2.0_setup.run": 2048,
      },
    });
    await openSettings(page);
    await expect.poll(() => page.textContent(".set-usage")).toBe("3.5 KB · 3 项");
    expect(await page.textContent("[data-row='root'] code")).toBe("/data");
    await page.click("text=清理缓存");
    // The toast lasts 2 s: looked for while it shows.
    await page.waitForSelector(".central-toast:text-is('缓存已清理')");
    await expect.poll(() => page.textContent(".set-usage")).toBe("无缓存");
    expect(await page.isDisabled("text=清理缓存")).toBe(true);
    expect(
      await page.evaluate(() =>
        Object.keys((window as unknown as { __disk: object }).__disk).sort(),
      ),
    ).toEqual(["/data/dist/1.1.4/index.html", "/data/dist/active.json"]);
    await page.close();
  });

  it("the about row carries a dot while an update is pending", async () => {
    rig.update().info = { resources: { version: "1.1.3", url: `${rig.filesBase}/1.1.3.zip` } };
    const page = await rig.open();
    await page.click("#start-watcher");
    await openSettings(page);
    await page.waitForSelector(".set-nav-row[data-page='about'] .set-nav-dot");
    rig.update().info = {};
    await page.click(".set-nav-row[data-page='about']");
    await page.waitForSelector("text=已是最新版本");
    expect(await page.locator(".set-nav-dot").count()).toBe(0);
    await page.close();
  });

  it("the shortcuts page records a key, refuses a held one and resets a row", async () => {
    const page = await rig.open();
    await openSettings(page);
    await page.click(".set-nav-row[data-page='shortcuts']");
    const undo = page.locator("[data-shortcut='undo']");
    const undoKey = undo.locator(".sc-key");
    const flash = page.locator(".sc-flash > span");
    expect(await undoKey.locator(".sc-cap").allTextContents()).toEqual(["Ctrl", "Z"]);
    expect(await page.locator("[data-shortcut='zoomIn'] .sc-cap").allTextContents()).toEqual([
      "Ctrl",
      "+",
    ]);

    // Escape is recorded (and refused: 取消选择 holds it) instead of closing the dialog.
    await undoKey.click();
    expect(await undoKey.textContent()).toBe("按下新键…");
    await page.keyboard.press("Escape");
    await expect.poll(() => flash.textContent()).toBe("冲突：「取消选择」已占用此键位");
    expect(await page.locator(".set-dialog").count()).toBe(1);

    await undoKey.click();
    await page.keyboard.press("Shift");
    expect(await page.textContent(".sc-recording")).toBe(
      "正在录制「撤销」— 按下你想设置的键（点我取消）",
    );
    await page.keyboard.press("Control+Shift+KeyK");
    await expect.poll(() => flash.textContent()).toBe("已设置 撤销 → Ctrl+Shift+K");
    expect(await undoKey.locator(".sc-cap").allTextContents()).toEqual(["Ctrl", "Shift", "K"]);
    expect(await undo.getAttribute("data-customised")).toBe("true");
    expect(await page.evaluate(() => localStorage.getItem("kelboShortcuts"))).toBe(
      JSON.stringify({ undo: "Ctrl+Shift+K" }),
    );

    await undo.locator(".sc-reset").click();
    expect(await undoKey.locator(".sc-cap").allTextContents()).toEqual(["Ctrl", "Z"]);
    expect(await page.evaluate(() => localStorage.getItem("kelboShortcuts"))).toBe("{}");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".set-dialog").count()).toBe(0);
    await page.close();
  });
});
