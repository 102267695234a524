import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { launchBrowser } from "./browser";
import { buildPage } from "./pages";
import { startStaticServer } from "./staticServer";

let browser: Awaited<ReturnType<typeof launchBrowser>>;
let built: Awaited<ReturnType<typeof buildPage>>;
let site: Awaited<ReturnType<typeof startStaticServer>>;

beforeAll(async () => {
  built = await buildPage("canvasViewHarness");
  site = await startStaticServer(built.dir);
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close().catch(() => {});
  await site?.close().catch(() => {});
  await built?.cleanup();
});

async function open(query = ""): Promise<Page> {
  const page = await browser.context.newPage();
  await page.goto(`${site.base}${built.entry}${query}`);
  await page.waitForSelector('.react-flow__node[data-id="D"] .node');
  return page;
}

describe("the canvas view", () => {
  it("draws the active canvas's nodes with the minimal card and its edges", async () => {
    const page = await open();
    expect(await page.locator(".canvas-zone .react-flow__node-thumb").count()).toBe(4);
    expect(await page.locator(".react-flow__edge").count()).toBe(3);
    expect(await page.locator('.react-flow__node[data-id="A"] .node.type-image').count()).toBe(1);
    expect(await page.locator(".canvas-zone .node-pop-layer").count()).toBe(1);
    await page.close();
  });
});
