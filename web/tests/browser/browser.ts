import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserContext } from "playwright-core";

export const CHROMIUM = "/usr/bin/chromium";
const FLAGS = [
  "--headless=new",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
];

/** What pages that draw with WebGL need: the GPU is off, so WebGL runs in software. */
export const WEBGL_FLAGS = ["--use-angle=swiftshader", "--enable-unsafe-swiftshader"];

/**
 * Debian's chromium with a fresh user-data dir; never a downloaded browser. `args` come after
 * the common flags; `deviceScaleFactor` is the pages' device pixel ratio (1 when absent).
 */
export async function launchBrowser(
  viewport = { width: 1280, height: 800 },
  { args = [] as string[], deviceScaleFactor = 1 } = {},
): Promise<{ context: BrowserContext; close: () => Promise<void> }> {
  const userDataDir = await mkdtemp(join(tmpdir(), "kelbo-chromium-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: [...FLAGS, ...args],
    ignoreDefaultArgs: ["--headless"],
    viewport,
    deviceScaleFactor,
    // The users' time zone, whatever the machine's: dates the page shows come out the same.
    timezoneId: "Asia/Shanghai",
  });
  return {
    context,
    close: async () => {
      await context.close();
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}
