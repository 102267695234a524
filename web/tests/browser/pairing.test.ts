import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { callsOf, commandsOf, startSettingsRig, type SettingsRig } from "./settingsRig";

let rig: SettingsRig;
beforeAll(async () => {
  rig = await startSettingsRig();
});
afterAll(async () => rig?.close());
beforeEach(() => rig.reset());

async function openRemotePage(page: Page) {
  await page.click("#open-settings");
  await page.click(".set-nav-row[data-page='remote']");
  await page.waitForSelector(".remote-page");
}

const toggle = (page: Page) => page.click(".remote-page .set-switch");

describe("phone pairing", () => {
  it("switching on pairs, starts the data service and tunnel, and shows the code counting down", async () => {
    const page = await rig.open();
    await openRemotePage(page);
    expect(await page.textContent(".remote-state")).toBe("已关闭");
    expect(await page.textContent(".remote-page")).toContain(
      "开启后这里会显示 6 位配对码（10 分钟内有效）。",
    );
    await toggle(page);
    await page.waitForSelector(".remote-code");
    expect(await page.textContent(".remote-code")).toBe("482 913");
    expect(await page.textContent(".remote-state")).toBe("已开启，等待/已连接手机");
    expect(await page.textContent(".remote-countdown")).toMatch(/^剩余有效期 (10:00|09:5\d)$/);
    const first = await page.textContent(".remote-countdown");
    await expect.poll(() => page.textContent(".remote-countdown")).not.toBe(first);

    const sent = rig.pairing().requests;
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ deviceName: "test-pc", authorization: "Bearer access-1" });
    expect(sent[0].deviceId).toMatch(/^[0-9a-f]{64}$/);
    expect(await callsOf(page, "data_tunnel_start")).toEqual([{ ticket: "relay-ticket-1" }]);
    const order = await commandsOf(page);
    expect(order.indexOf("data_service_start")).toBeLessThan(order.indexOf("data_tunnel_start"));
    expect(order).not.toContain("remote_start");
    expect(await page.evaluate(() => localStorage.getItem("kelboRemoteEnabled"))).toBe("1");

    // Reopening the page shows the same code without pairing again.
    await page.click(".set-nav-row[data-page='about']");
    await page.click(".set-nav-row[data-page='remote']");
    expect(await page.textContent(".remote-code")).toBe("482 913");
    expect(rig.pairing().requests).toHaveLength(1);
    await page.close();
  });

  it("switching off stops the tunnel and the data service even when the session stop fails", async () => {
    const page = await rig.open({ storage: { kelboRemoteEnabled: "1" } });
    await openRemotePage(page);
    expect(await page.textContent(".remote-code")).toBe("—— ——");
    expect(await page.textContent(".remote-countdown")).toBe("未生成配对码，点右侧刷新");
    await toggle(page);
    await page.waitForSelector(".remote-error");
    expect(await page.textContent(".remote-error")).toBe("Command remote_stop not found");
    expect(await page.textContent(".remote-state")).toBe("已关闭");
    const order = await commandsOf(page);
    expect(order.slice(order.indexOf("remote_stop"))).toEqual([
      "remote_stop",
      "data_tunnel_stop",
      "data_service_stop",
    ]);
    expect(await page.evaluate(() => localStorage.getItem("kelboRemoteEnabled"))).toBeNull();
    await page.close();
  });

  it.each([
    ["signed out", { token: null }, undefined, "当前未登录，请先登录", 0],
    ["an answer without a code", {}, "noCode" as const, "配对接口返回不完整，请稍后重试", 1],
    ["a failing server", {}, "fail" as const, "配对服务繁忙", 1],
  ])("%s leaves the switch off with its error", async (_n, setup, mode, error, requests) => {
    if (mode) rig.pairing().mode = mode;
    const page = await rig.open(setup);
    await openRemotePage(page);
    await toggle(page);
    await page.waitForSelector(".remote-error");
    expect(await page.textContent(".remote-error")).toBe(error);
    expect(await page.textContent(".remote-state")).toBe("已关闭");
    expect(rig.pairing().requests).toHaveLength(requests);
    expect(await page.evaluate(() => localStorage.getItem("kelboRemoteEnabled"))).toBeNull();
    await page.close();
  });

  it("the refresh button needs a second click to pair again; a chosen folder is stored with forward slashes", async () => {
    const page = await rig.open();
    await openRemotePage(page);
    await toggle(page);
    await page.waitForSelector(".remote-code");
    await page.click("text=刷新配对码");
    expect(await page.locator("text=确定刷新？").count()).toBe(1);
    expect(rig.pairing().requests).toHaveLength(1);
    rig.pairing().code = "111222";
    await page.click("text=确定刷新？");
    await expect.poll(() => page.textContent(".remote-code")).toBe("111 222");
    expect(rig.pairing().requests).toHaveLength(2);

    await page.evaluate(() => {
      const ipc = window.__KELBO_IPC__!;
      const inner = ipc.invoke.bind(ipc);
      ipc.invoke = (command, args) =>
        command === "plugin:dialog|open"
          ? Promise.resolve("C:\\Work\\Phone")
          : inner(command, args);
    });
    await page.click("text=选择文件夹");
    await expect.poll(() => page.textContent(".remote-folder")).toBe("C:/Work/Phone");
    expect(await page.evaluate(() => localStorage.getItem("kelbo:remoteProjectDir"))).toBe(
      "C:/Work/Phone",
    );
    expect(await page.textContent(".remote-page")).toContain(
      "手机端新建的项目会自动创建在该文件夹下（如 C:/Work/Phone/项目名/）。",
    );
    await page.close();
  });
});
