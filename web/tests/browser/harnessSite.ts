import { afterAll, beforeAll } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { launchBrowser } from "./browser";
import { buildPage, type HarnessName } from "./pages";
import { startStaticServer } from "./staticServer";

export interface HarnessLaunch {
  viewport?: { width: number; height: number };
  args?: string[];
  /** The pages' device pixel ratio, 1 when absent. */
  deviceScaleFactor?: number;
  /** A script every page of the context runs first, asked for once the browser is up (after
   * the file's own earlier `beforeAll`, so that it can name the fakes those started). */
  initScript?: () => string;
  /** Puts files beside the first built page before it is served. */
  prepare?: (dir: string) => Promise<void>;
}

type Served = "app" | HarnessName;

/** One served page: its address and its server's. */
interface ServedPage {
  /** The page's address on its server, `query` ("?first=c3") appended. */
  url: (query?: string) => string;
  /** The server's address, for the files `prepare` put beside the page. */
  readonly base: string;
}

/**
 * Test pages built, served and opened in Chromium for the whole file: the builds, the servers
 * and the browser start in `beforeAll` and go in `afterAll`. The getters read them once they run.
 * Given several pages, each is served from its own server, so that each has an origin (and a
 * storage) of its own, and all open in the one browser context; `url` and `base` are the first
 * page's, `page(name)` any one's.
 */
export function serveHarness(
  which: Served | readonly [Served, ...Served[]],
  launch: HarnessLaunch = {},
) {
  const names: readonly Served[] = typeof which === "string" ? [which] : which;
  let browser: Awaited<ReturnType<typeof launchBrowser>>;
  const built = new Map<Served, Awaited<ReturnType<typeof buildPage>>>();
  const sites = new Map<Served, Awaited<ReturnType<typeof startStaticServer>>>();

  beforeAll(async () => {
    for (const name of names) {
      const page = await buildPage(name);
      built.set(name, page);
      if (name === names[0]) await launch.prepare?.(page.dir);
      sites.set(name, await startStaticServer(page.dir));
    }
    browser = await launchBrowser(launch.viewport, {
      args: launch.args,
      deviceScaleFactor: launch.deviceScaleFactor,
    });
    if (launch.initScript) await browser.context.addInitScript(launch.initScript());
  });
  afterAll(async () => {
    await browser?.close().catch(() => {});
    for (const site of sites.values()) await site.close().catch(() => {});
    for (const page of built.values()) await page.cleanup();
  });

  const page = (name: Served): ServedPage => {
    if (!names.includes(name)) throw new Error(`${name} is not served in this file`);
    return {
      url: (query = "") => `${sites.get(name)!.base}${built.get(name)!.entry}${query}`,
      get base() {
        return sites.get(name)!.base;
      },
    };
  };
  const first = page(names[0]);

  return {
    get context(): BrowserContext {
      return browser.context;
    },
    /** The first page's address on its server, `query` ("?first=c3") appended. */
    url: first.url,
    /** The first page's server's address, for the files `prepare` put beside the page. */
    get base(): string {
      return first.base;
    },
    page,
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
