// Shared set-up of the save-lifecycle browser tests: the lifecycle harness page built once per
// file, its static server and one Chromium.
//
//   let rig: LifecycleRig;
//   beforeAll(async () => { rig = await startLifecycleRig(); });
//   afterAll(() => rig?.stop());
//   const desktop = await rig.open();                 // a desktop page on its fake shell
//   const phone = await rig.open("?mobile=1", (page) => page.route(`${rig.base}/relay/data/**`, …));
// `open` waits until the page's stores are ready (window.__lifecycle).
import type { Page } from "playwright-core";
import { launchBrowser } from "./browser";
import { buildPage } from "./pages";
import { startStaticServer } from "./staticServer";

const PATH = "/tests/browser/lifecycleHarness/index.html";

export interface LifecycleRig {
  /** The static server's address. */
  base: string;
  /** A new page on the harness (with `search`), `before` run ahead of loading it, once ready. */
  open(search?: string, before?: (page: Page) => Promise<unknown>): Promise<Page>;
  /** Waits until a page (a new one, or one reloaded) has its stores ready. */
  ready(page: Page): Promise<void>;
  stop(): Promise<void>;
}

export async function startLifecycleRig(): Promise<LifecycleRig> {
  const built = await buildPage("lifecycleHarness");
  const server = await startStaticServer(built.dir);
  const browser = await launchBrowser();
  const ready = async (page: Page) => {
    await page.waitForFunction(() => {
      const h = window.__lifecycle;
      return !!h?.ready && h.store.getState().storageReady;
    });
  };
  return {
    base: server.base,
    ready,
    async open(search = "", before) {
      const page = await browser.context.newPage();
      await before?.(page);
      await page.goto(`${server.base}${PATH}${search}`);
      await ready(page);
      return page;
    },
    async stop() {
      await browser.close();
      await server.close();
      await built.cleanup();
    },
  };
}
