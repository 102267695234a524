import { createHash } from "node:crypto";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { callsOf, commandsOf, startSettingsRig, type SettingsRig } from "./settingsRig";

let rig: SettingsRig;
beforeAll(async () => {
  rig = await startSettingsRig();
});
afterAll(async () => rig?.close());
beforeEach(() => rig.reset());

const PACK = new TextEncoder().encode("PK stored pack 1.1.3");
const sha = (b: Uint8Array) => createHash("sha256").update(b).digest("hex");

function offerPack(extra: Record<string, unknown> = {}, top: Record<string, unknown> = {}) {
  rig.update().files["1.1.3.zip"] = PACK;
  rig.update().info = {
    resources: {
      version: "1.1.3",
      url: `${rig.filesBase}/1.1.3.zip`,
      sha256: sha(PACK),
      size: PACK.length,
      notes: "修复若干问题",
      ...extra,
    },
    ...top,
  };
}

async function openAbout(page: Page) {
  await page.click("#open-settings");
  await page.click(".set-nav-row[data-page='about']");
  await page.waitForSelector(".about-page");
}

const status = (page: Page) => page.locator(".about-status").textContent();

describe("about page", () => {
  it("with no pack and nothing newer: v1.1.2, built-in pack, latest; beta checks again at once", async () => {
    const page = await rig.open();
    await openAbout(page);
    await expect.poll(() => status(page)).toBe("已是最新版本");
    expect(await page.textContent(".about-version")).toBe("v1.1.2");
    await page.click(".about-tech-toggle");
    expect(await page.textContent("[data-tech='资源包'] .set-mono")).toBe("内置");
    expect(await page.textContent("[data-tech='客户端'] .set-mono")).toBe("v1.1.2");
    expect(await page.textContent("[data-tech='操作系统'] .set-mono")).toBe("Linux");
    expect(rig.update().queries[0]).toEqual({
      channel: "stable",
      platform: "linux",
      current: "1.1.2",
    });
    await page.click("[data-row='beta'] .set-switch");
    await expect.poll(() => rig.update().queries.at(-1)?.channel).toBe("beta");
    await expect.poll(() => status(page)).toBe("已是最新版本（测试版通道）");
    expect(await page.textContent(".about-tag.warn")).toBe("测试版");
    await page.close();
  });

  it("a failed check shows the server's message", async () => {
    rig.update().mode = "down";
    const page = await rig.open({ resources: "1.1.4" });
    await openAbout(page);
    await expect.poll(() => status(page)).toBe("版本服务维护中");
    expect(await page.textContent(".about-version")).toBe("v1.1.2");
    await page.close();
  });

  it("downloads a pack over HTTPS, verifies and installs it, and restarts through a boot attempt", async () => {
    offerPack();
    const page = await rig.open();
    await openAbout(page);
    await expect
      .poll(() => status(page))
      .toContain("发现新版本 1.1.3（当前 1.1.2）· 本次为资源包热更新");
    expect(await page.textContent(".upd-notes")).toBe("修复若干问题");
    expect(await page.textContent(".about-update-head .about-tag")).toBe("更新类型：资源包");
    await page.click("text=下载并更新");
    await expect.poll(() => status(page)).toContain("已更新到 1.1.3，重启后生效");
    expect(await callsOf(page, "download_url")).toEqual([{ url: `${rig.filesBase}/1.1.3.zip`, timeoutSecs: 600 }]);
    expect(await callsOf(page, "install_resources")).toEqual([{ version: "1.1.3" }]);
    const cmds = await commandsOf(page);
    expect(cmds.indexOf("plugin:fs|write_file")).toBeLessThan(cmds.indexOf("install_resources"));
    expect(cmds.lastIndexOf("plugin:fs|remove")).toBeGreaterThan(cmds.indexOf("install_resources"));
    await Promise.all([page.waitForEvent("load"), page.click("text=立即重启")]);
    // The boot attempt was marked, with the new pack active, before the page reloaded.
    expect(await page.evaluate(() => sessionStorage.getItem("__bootAttempt"))).toBe("1.1.3");
    await page.close();
  });

  it.each([
    ["a wrong digest", { sha256: "0".repeat(64) }, "sha256 校验失败，已取消安装"],
    ["no digest at all", { sha256: undefined }, "sha256 校验失败，已取消安装"],
    [
      "a wrong size",
      { size: PACK.length + 5 },
      `文件大小不一致（后台登记 ${PACK.length + 5} 字节，实际 ${PACK.length} 字节）`,
    ],
    ["a plain http address", { url: "http://127.0.0.1:9/1.1.3.zip" }, "资源包地址必须是 https"],
    ["a missing file", { url: "https://127.0.0.1:9/none.zip" }, "下载被拦"],
  ])("refuses %s without installing", async (_n, extra, message) => {
    offerPack(extra);
    const page = await rig.open();
    await openAbout(page);
    await page.click("text=下载并更新");
    await expect.poll(() => page.locator(".about-status .upd-error").count()).toBe(1);
    expect(await status(page)).toContain(message);
    expect(await commandsOf(page)).not.toContain("install_resources");
    expect(await commandsOf(page)).not.toContain("plugin:fs|write_file");
    await page.close();
  });

  it("offers a downgrade when the server rolled back", async () => {
    offerPack({}, { allowDowngrade: 1 });
    const page = await rig.open({ resources: "1.1.4" });
    await openAbout(page);
    await expect
      .poll(() => status(page))
      .toContain("后台已回滚到 1.1.3（当前 1.1.4），点击恢复该版本");
    expect(await page.locator("text=恢复该版本").count()).toBeGreaterThan(0);
    await page.close();
  });

  it("a forced update found here brings up the force dialog above the settings; Escape closes neither", async () => {
    offerPack({ url: "" }, { force: true });
    const page = await rig.open();
    await openAbout(page);
    await page.waitForSelector("text=需要更新后才能继续使用");
    expect(await page.textContent(".upd-force .upd-body")).toContain(
      "当前版本 1.1.2 已被标记为强制更新，请更新到 1.1.3 后继续使用。",
    );
    await page.keyboard.press("Escape");
    expect(await page.locator(".upd-force").count()).toBe(1);
    expect(await page.locator(".set-dialog").count()).toBe(1);
    await page.click(".upd-force >> text=立即更新");
    await page.waitForSelector(".upd-force >> text=后台未登记资源包地址，请到官网下载安装包");
    // A forced update that cannot be fetched offers a retry and a way back to the open work.
    expect(await page.locator(".upd-force >> text=重试").count()).toBe(1);
    await page.click(".upd-force >> text=暂时继续使用");
    await expect.poll(() => page.locator(".upd-force").count()).toBe(0);
    await page.click("text=检查更新");
    await page.waitForSelector(".upd-force");
    await page.close();
  });
});

describe("update toast", () => {
  it("offers a pack, installs it, and a snooze keeps it down across reloads", async () => {
    offerPack();
    const page = await rig.open();
    await page.click("#start-watcher");
    await page.waitForSelector("[aria-label='更新提示']");
    expect(await page.textContent(".upd-toast-title")).toBe("发现新版本 1.1.3");
    await page.click(".upd-toast >> text=立即更新");
    await page.waitForSelector(".upd-toast >> text=更新完成，重启后生效。");
    expect(await callsOf(page, "install_resources")).toEqual([{ version: "1.1.3" }]);
    await page.click(".upd-toast >> text=暂不更新");
    await expect.poll(() => page.locator(".upd-toast").count()).toBe(0);
    const snooze = await page.evaluate(() => localStorage.getItem("kelbo.updateSnoozedUntil"));
    expect(JSON.parse(snooze ?? "{}").version).toBe("1.1.3");
    await page.reload();
    await page.click("#start-watcher");
    await expect.poll(() => rig.update().queries.length).toBe(2);
    expect(await page.locator(".upd-toast").count()).toBe(0);
    await page.close();
  });
});
