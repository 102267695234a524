import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { serveHarness } from "./harnessSite";
import { WEB_ROOT } from "./pages";
import { startFakeMakerServer, type FakeMakerServer } from "../fakes/fakeServer";
import { FAKE_BUNDLE_VERSION } from "../fakes/routes/config";
import type { AccountFakeState } from "../fakes/routes/accountState";

const SHOTS = join(WEB_ROOT, "test-results");

let maker: FakeMakerServer;

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  maker = await startFakeMakerServer();
});
afterAll(() => maker?.close());

// The real page and the frame's harness page, each from its own server, in one browser whose
// every page talks to the local fake maker's server.
const served = serveHarness(["app", "harness"], {
  initScript: () => `window.__KELBO_BACKEND_BASE__ = ${JSON.stringify(maker.base)};`,
});
const app = served.page("app");
const harness = served.page("harness");

async function openPage(url: string, init?: string): Promise<{ page: Page; console: string[] }> {
  const page = await served.context.newPage();
  const lines: string[] = [];
  page.on("console", (m) => lines.push(m.text()));
  if (init) await page.addInitScript(init);
  await page.goto(url);
  return { page, console: lines };
}

describe("plain browser mode", () => {
  it("boots against the fake server into the frame, with the title bar showing the name only", async () => {
    const { page, console } = await openPage(`${app.base}/`);
    await page.waitForSelector(".titlebar");
    expect(await page.textContent(".titlebar-name")).toBe("Kelbo");
    expect(await page.locator(".titlebar-btn").count()).toBe(0);
    expect(await page.locator(".resize-strip").count()).toBe(0);
    await page.waitForSelector(".workbench");
    expect(maker.requests.some((r) => r.path === "/api/v1/config/bundle")).toBe(true);
    await expect
      .poll(() => console.some((l) => l.includes(`bundle version=${FAKE_BUNDLE_VERSION}`)))
      .toBe(true);
    expect(
      console.some(
        (l) => l.startsWith("%cKelbo v1.1.2 · build ") || l.includes("Kelbo v1.1.2 · build"),
      ),
    ).toBe(true);
    await page.screenshot({ path: join(SHOTS, "frame-browser.png") });
    await page.close();
  });

  it("F5 and Ctrl+R do not reload the page", async () => {
    const { page } = await openPage(`${app.base}/`);
    await page.waitForSelector(".workbench");
    await page.evaluate(() => ((window as unknown as { marker: number }).marker = 42));
    await page.keyboard.press("F5");
    await page.keyboard.press("Control+r");
    await page.keyboard.press("Control+Shift+R");
    expect(await page.evaluate(() => (window as unknown as { marker?: number }).marker)).toBe(42);
    await page.close();
  });
});

describe("phone mode", () => {
  it("without a token the page leaves for the landing page", async () => {
    const { page } = await openPage(`${app.base}/?mobile=1`);
    await page.waitForURL(/\/app-m\/$/);
    expect(await page.textContent("#landing")).toBe("app-m");
    await page.close();
  });

  it.each([
    ["a token in the address", "/?mobile=1&token=abc.def.ghi", ""],
    [
      "a token left by the landing page",
      "/?mobile=1",
      `localStorage.setItem("kelboMobileToken", "from-landing"); localStorage.setItem("kelboMobileDeviceId", "phone-device-1");`,
    ],
  ])("with %s it boots into the phone presentation", async (_n, path, init) => {
    // The landing page's token is one the server issued, so the account hydrate keeps it.
    (maker.state.account as unknown as AccountFakeState).access["from-landing"] = {
      userId: 1001,
      expired: false,
    };
    const { page } = await openPage(`${app.base}${path}`, init || undefined);
    await page.waitForSelector(".m-home");
    expect(await page.evaluate(() => document.documentElement.classList.contains("mw"))).toBe(true);
    expect(await page.locator(".titlebar").count()).toBe(0);
    expect(page.url()).not.toMatch(/app-m/);
    if (init) {
      expect(await page.evaluate(() => localStorage.getItem("varneAuthToken"))).toBe(
        "from-landing",
      );
      const seen = maker.requests.filter((r) => r.path === "/api/v1/config/bundle");
      expect(seen.length).toBeGreaterThan(0);
      expect(
        await page.evaluate(
          () => (window as unknown as { __KELBO_DEVICE_ID__?: string }).__KELBO_DEVICE_ID__,
        ),
      ).toBe("phone-device-1");
      await page.setViewportSize({ width: 844, height: 390 });
      await page.screenshot({ path: join(SHOTS, "frame-phone.png") });
    }
    await page.close();
  });
});

// A stand-in for the native host's bridge: records every call and lets the test emit app events.
const FAKE_BRIDGE = `
  window.__calls = [];
  window.__listeners = {};
  window.__KELBO_IPC__ = {
    invoke(command, args) {
      window.__calls.push({ command, args });
      if (command === "get_device_fingerprint") return Promise.resolve("mg:test-machine");
      if (command === "plugin:window|is_maximized") return Promise.resolve(false);
      return Promise.resolve(null);
    },
    listen(event, handler) {
      (window.__listeners[event] ||= []).push(handler);
      return Promise.resolve(() => {});
    },
  };
  window.__emit = (event, payload) => (window.__listeners[event] || []).forEach((h) => h(payload));
`;

describe("desktop mode through the bridge", () => {
  async function commands(page: Page): Promise<string[]> {
    return page.evaluate(() =>
      (window as unknown as { __calls: { command: string }[] }).__calls.map((c) => c.command),
    );
  }

  it("renders the window buttons, confirms the pack after the first render and closes through the flow", async () => {
    const { page } = await openPage(`${app.base}/`, FAKE_BRIDGE);
    await page.waitForSelector(".titlebar-btn");
    expect(
      await page.locator(".titlebar-btn").evaluateAll((b) => b.map((x) => x.getAttribute("title"))),
    ).toEqual(["最小化", "最大化", "关闭"]);
    expect(await page.locator(".resize-strip").count()).toBe(8);
    expect(await page.locator("[data-kelbo-drag-region]").count()).toBe(1);
    await expect.poll(() => commands(page)).toContain("resources_boot_ok");
    const cmds = await commands(page);
    expect(cmds.indexOf("get_device_fingerprint")).toBeLessThan(cmds.indexOf("resources_boot_ok"));
    expect(await page.evaluate(() => localStorage.getItem("kelbo:deviceFp"))).toMatch(
      /^[0-9a-f]{64}$/,
    );
    await page.click('.titlebar-btn[title="最小化"]');
    await page.click('.titlebar-btn[title="关闭"]');
    await page.locator(".resize-n").dispatchEvent("pointerdown", { button: 0 });
    await expect
      .poll(() => commands(page))
      .toEqual(
        expect.arrayContaining([
          "plugin:window|minimize",
          "plugin:window|close",
          "plugin:window|start_resize_dragging",
        ]),
      );
    await page.evaluate(() =>
      (window as unknown as { __emit: (e: string) => void }).__emit("kelbo://close-requested"),
    );
    await expect.poll(() => commands(page)).toContain("plugin:window|destroy");
    await page.screenshot({ path: join(SHOTS, "frame-desktop.png") });
    await page.close();
  });

  it("with the close action 'tray' a close request hides the window; tray-quit destroys it", async () => {
    const { page } = await openPage(
      `${app.base}/`,
      FAKE_BRIDGE + `localStorage.setItem("kelbo.closeAction", "tray");`,
    );
    await page.waitForSelector(".titlebar-btn");
    await expect.poll(() => commands(page)).toContain("set_tray_enabled");
    await page.evaluate(() =>
      (window as unknown as { __emit: (e: string) => void }).__emit("kelbo://close-requested"),
    );
    await expect.poll(() => commands(page)).toContain("plugin:window|hide");
    expect(await commands(page)).not.toContain("plugin:window|destroy");
    await page.evaluate(() =>
      (window as unknown as { __emit: (e: string) => void }).__emit("tray-quit"),
    );
    await expect.poll(() => commands(page)).toContain("plugin:window|destroy");
    await page.close();
  });
});

describe("frame behaviour (harness page)", () => {
  it("shows a toast, fires a shortcut and catches a thrown render in its boundary", async () => {
    const { page } = await openPage(harness.url());
    await page.waitForSelector(".workbench");
    // A toast lasts 2 s: each is looked for while it shows, not read some time later.
    await page.click("#toast");
    await page.waitForSelector(".central-toast:text-is('已保存')");
    await page.keyboard.press("Control+g");
    await page.waitForSelector(".central-toast:text-is('快捷键：group')");
    expect(await page.evaluate(() => document.body.dataset.fired)).toBe("group");
    await page.click("#boom");
    await page.waitForSelector("#probe-box .ui-error-card");
    expect(await page.textContent("#probe-box .ui-error-title")).toBe("页面加载失败");
    expect(await page.textContent("#probe-box .ui-error-message")).toBe("probe render failure");
    expect(await page.locator(".titlebar").count()).toBe(1);
    const logged = await page.evaluate(() =>
      JSON.parse(localStorage.getItem("kelbo_logs") ?? "[]"),
    );
    expect(
      logged.some(
        (e: { source: string; extra?: { kind?: string } }) =>
          e.source === "ui" && e.extra?.kind === "react.boundary",
      ),
    ).toBe(true);
    await page.screenshot({ path: join(SHOTS, "frame-boundary.png") });
    await page.close();
  });
});
