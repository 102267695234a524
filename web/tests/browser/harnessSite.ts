import { afterAll, beforeAll } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { launchBrowser } from "./browser";
import { buildPage, type HarnessName } from "./pages";
import { startStaticServer } from "./staticServer";

export interface HarnessLaunch {
  viewport?: { width: number; height: number };
  args?: string[];
  /** A script every page of the context runs first, asked for once the browser is up (after
   * the file's own earlier `beforeAll`, so that it can name the fakes those started). */
  initScript?: () => string;
  /** Puts files beside the built page before it is served. */
  prepare?: (dir: string) => Promise<void>;
}

/**
 * A test page built, served and opened in Chromium for the whole file: the build, the server
 * and the browser start in `beforeAll` and go in `afterAll`. The getters read them once they run.
 */
export function serveHarness(which: "app" | HarnessName, launch: HarnessLaunch = {}) {
  let browser: Awaited<ReturnType<typeof launchBrowser>>;
  let built: Awaited<ReturnType<typeof buildPage>>;
  let site: Awaited<ReturnType<typeof startStaticServer>>;

  beforeAll(async () => {
    built = await buildPage(which);
    await launch.prepare?.(built.dir);
    site = await startStaticServer(built.dir);
    browser = await launchBrowser(launch.viewport, { args: launch.args });
    if (launch.initScript) await browser.context.addInitScript(launch.initScript());
  });
  afterAll(async () => {
    await browser?.close().catch(() => {});
    await site?.close().catch(() => {});
    await built?.cleanup();
  });

  return {
    get context(): BrowserContext {
      return browser.context;
    },
    /** The page's address on the server, `query` ("?first=c3") appended. */
    url: (query = ""): string => `${site.base}${built.entry}${query}`,
    /** The server's address, for the files `prepare` put beside the page. */
    get base(): string {
      return site.base;
    },
  };
}

/** Waits for the page to draw `n` more animation frames. */
export const animationFrames = (page: Page, n: number) =>
  page.evaluate(
    (n) =>
      new Promise<void>((ok) => {
        const step = (k: number) => (k === 0 ? ok() : requestAnimationFrame(() => step(k - 1)));
        step(n);
      }),
    n,
  );
