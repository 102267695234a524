import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { serveHarness } from "./harnessSite";
import { startFakeMakerServer, type FakeMakerServer } from "../fakes/fakeServer";
import { initialAccountState, type AccountFakeState } from "../fakes/routes/accountState";

// The real page, signed in with a token the fake server knows (user 1001).
const TOKEN = "layout-token";

let maker: FakeMakerServer;
const account = () => maker.state.account as unknown as AccountFakeState;

beforeAll(async () => {
  maker = await startFakeMakerServer();
});
afterAll(async () => {
  await maker?.close().catch(() => {});
});
const app = serveHarness("app", {
  initScript: () => `
    window.__KELBO_BACKEND_BASE__ = ${JSON.stringify(maker.base)};
    localStorage.setItem("varneAuthToken", ${JSON.stringify(TOKEN)});
  `,
});

beforeEach(() => {
  Object.assign(account(), initialAccountState());
  account().access[TOKEN] = { userId: 1001, expired: false };
  maker.requests.length = 0;
});

async function openApp(path: string, viewport: { width: number; height: number }): Promise<Page> {
  const page = await app.context.newPage();
  await page.setViewportSize(viewport);
  await page.goto(`${app.base}${path}`);
  await page.waitForSelector(".workbench, .m-home");
  return page;
}

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
  right: number;
  bottom: number;
}

const box = (page: Page, selector: string): Promise<Box> =>
  page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return {
      left: r.left,
      top: r.top,
      width: r.width,
      height: r.height,
      right: r.right,
      bottom: r.bottom,
    };
  });

/** The element's on-screen rotation in degrees, from its computed transform (0 when none). */
const rotation = (page: Page, selector: string): Promise<number> =>
  page.$eval(selector, (el) => {
    const t = getComputedStyle(el).transform;
    if (!t || t === "none") return 0;
    const m = new DOMMatrixReadOnly(t);
    return Math.round((Math.atan2(m.b, m.a) * 180) / Math.PI);
  });

const rounded = (b: Box) => ({
  left: Math.round(b.left),
  top: Math.round(b.top),
  width: Math.round(b.width),
  height: Math.round(b.height),
});

describe("phone presentation", () => {
  // The message centre is 520 x 560; on a phone its panel is the longer side less 20 px wide and
  // at most the shorter side less 20 px high, turned with the frame when the phone is upright.
  it.each([
    {
      name: "portrait: the dialog is turned with the frame",
      viewport: { width: 390, height: 844 },
      turn: 90,
      panel: { left: 10, top: 10, width: 370, height: 824 },
    },
    {
      name: "landscape: nothing is turned",
      viewport: { width: 844, height: 390 },
      turn: 0,
      panel: { left: 10, top: 10, width: 824, height: 370 },
    },
  ])("$name", async ({ viewport, turn, panel }) => {
    const page = await openApp("/?mobile=1", viewport);
    await page.waitForSelector(".account-btn:text('我的账号')");
    await page.click(".workbench-corner .icon-btn >> nth=0"); // the bell
    await page.waitForSelector(".msg-center");

    expect(await rotation(page, "#root")).toBe(turn);
    expect(await rotation(page, ".ui-modal-overlay")).toBe(turn);
    expect(rounded(await box(page, ".msg-center"))).toEqual(panel);
    expect(await page.$eval(".ui-modal-overlay", (el) => getComputedStyle(el).zIndex)).toBe("1000");
    expect(await page.$eval(".msg-center", (el) => getComputedStyle(el).borderRadius)).toBe("16px");

    // A tap on the dialog's close button raises its hint; the bubble shows above the dialog.
    // The bubble lasts 2 s, so it is measured in the page the moment it shows.
    await page.dispatchEvent(".msg-center .ui-modal-close", "pointerdown");
    const hint = await page.waitForFunction(() => {
      const bubble = document.querySelector(".phone-hint-bubble");
      if (!bubble || !bubble.textContent?.includes("关闭")) return null;
      const t = getComputedStyle(document.querySelector(".phone-hint-layer")!).transform;
      const m = t && t !== "none" ? new DOMMatrixReadOnly(t) : null;
      const turn = m ? Math.round((Math.atan2(m.b, m.a) * 180) / Math.PI) : 0;
      // Hit-testing skips layers that let the pointer through; let this one be hit for the probe.
      const layer = bubble.parentElement as HTMLElement;
      layer.style.pointerEvents = "auto";
      (bubble as HTMLElement).style.pointerEvents = "auto";
      const r = bubble.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { turn, onTop: !!hit && bubble.contains(hit) };
    });
    expect(await hint.jsonValue()).toEqual({ turn, onTop: true });
    await page.close();
  });
});

describe("workbench account corner", () => {
  // 8 px below the button and right edges aligned, in the frame's own directions: on an upright
  // phone the frame is turned clockwise, so its "down" is the screen's left and its right edge
  // the screen's bottom.
  it.each([
    { name: "on the desktop", path: "/", viewport: { width: 1280, height: 800 }, turned: false },
    {
      name: "on an upright phone",
      path: "/?mobile=1",
      viewport: { width: 390, height: 844 },
      turned: true,
    },
  ])("$name the account popover opens 8 px below the account button", async (c) => {
    const page = await openApp(c.path, c.viewport);
    await page.click(".account-btn:text('我的账号')");
    await page.waitForSelector(".acct-popover");
    const button = await box(page, ".account-btn");
    const popover = await box(page, ".acct-popover");
    const gap = c.turned ? button.left - popover.right : popover.top - button.bottom;
    const edge = c.turned ? popover.bottom - button.bottom : popover.right - button.right;
    expect(Math.abs(gap - 8)).toBeLessThanOrEqual(1);
    expect(Math.abs(edge)).toBeLessThanOrEqual(1);
    await page.close();
  });

  it("离线 shows while the account server cannot be reached; a click loads the bundle and signs in again", async () => {
    account().fail["/api/v1/auth/me"] = { status: 500, code: 5000 };
    const page = await openApp("/", { width: 1280, height: 800 });
    await page.waitForSelector(".offline-badge:text('离线')");
    expect(await page.textContent(".account-btn")).toContain("我的账号");
    const bundles = () => maker.requests.filter((r) => r.path === "/api/v1/config/bundle").length;
    const before = bundles();

    delete account().fail["/api/v1/auth/me"];
    await page.click(".offline-badge");
    await page.waitForSelector(".offline-badge", { state: "detached" });
    await expect.poll(bundles).toBeGreaterThan(before);
    await page.close();
  });
});
