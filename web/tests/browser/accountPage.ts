// Shared set-up of the account, message and agreement browser tests: the harness page built
// once per file, served on 127.0.0.1, talking to a fresh fake maker's server.
import { afterAll, beforeAll, beforeEach } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { launchBrowser } from "./browser";
import { buildPage } from "./pages";
import { startStaticServer } from "./staticServer";
import { startFakeMakerServer, type FakeMakerServer } from "../fakes/fakeServer";
import { initialAccountState, type AccountFakeState } from "../fakes/routes/accountState";

export interface AccountRig {
  maker: FakeMakerServer;
  state: () => AccountFakeState;
  open: (init?: string) => Promise<Page>;
  close: () => Promise<void>;
}

const FRESH_STORAGE = `
  if (!sessionStorage.getItem("__rigStarted")) {
    sessionStorage.setItem("__rigStarted", "1");
    localStorage.clear();
  }
`;

export async function startAccountRig(): Promise<AccountRig> {
  const built = await buildPage("accountHarness");
  const maker = await startFakeMakerServer();
  const site = await startStaticServer(built.dir);
  const browser = await launchBrowser();
  const context: BrowserContext = browser.context;
  await context.addInitScript(`window.__KELBO_BACKEND_BASE__ = ${JSON.stringify(maker.base)};`);
  return {
    maker,
    state: () => maker.state.account as unknown as AccountFakeState,
    open: async (init) => {
      const page = await context.newPage();
      // The pages of one context share their storage: without this a test's page would start
      // signed in with the tokens an earlier test left, until its hydrate found them unknown.
      // A reload keeps the storage.
      await page.addInitScript(FRESH_STORAGE);
      if (init) await page.addInitScript(init);
      await page.goto(`${site.base}${built.entry}`);
      await page.waitForSelector("#bar");
      return page;
    },
    close: async () => {
      await browser.close().catch(() => {});
      await site.close().catch(() => {});
      await maker.close().catch(() => {});
      await built.cleanup();
    },
  };
}

/**
 * One rig for the calling test file, its fake put back to the first state before each test.
 * The object is filled in by the file's beforeAll, so tests may hold it from the start.
 */
export function setUpAccountRig(): AccountRig {
  const rig = {} as AccountRig;
  beforeAll(async () => {
    Object.assign(rig, await startAccountRig());
  });
  afterAll(async () => rig.close?.());
  beforeEach(() => {
    Object.assign(rig.state(), initialAccountState());
    rig.maker.requests.length = 0;
  });
  return rig;
}

export const paths = (rig: AccountRig) => rig.maker.requests.map((r) => `${r.method} ${r.path}`);

/** Signs the default fake user in through the password form. */
export async function signInWithPassword(
  page: Page,
  account = "user@kelbo.test",
  password = "secret123",
) {
  await page.click("#account");
  await page.fill('input[name="account"]', account);
  await page.fill('input[name="password"]', password);
  await page.click('button[type="submit"]');
}
