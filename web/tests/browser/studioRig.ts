// Shared set-up of the studio's browser journeys: the fake maker's server with a user already
// signed in (its token in the page's storage), a harness page built once per file with the
// text-model stand-in (one keyed text model, so the AI starts are allowed), a static server for
// it and one Chromium whose pages find the fake maker as their backend.
//
// Use, once per test file:
//   let rig: StudioRig;
//   beforeAll(async () => { rig = await startStudioRig({ token: "my-token" }); });
//   afterAll(() => rig?.stop());
//   const page = await rig.open();               // the harness page, its stores ready
//   rig.script("outline", [{ text: "…" }]);      // the maker's next replies to one feature
//   rig.calls("outline")                         // what the page sent for that feature
// The page runs the real frame on the FakeShell (window.__workbench, or window.__studioGen for
// the chain harness: the store, the shell, the disk and the studio's modules).
import { join } from "node:path";
import type { Page } from "playwright-core";
import { launchBrowser } from "./browser";
import { buildPage, WEB_ROOT } from "./pages";
import { startStaticServer } from "./staticServer";
import { startFakeMakerServer, type FakeMakerServer } from "../fakes/fakeServer";
import type { AccountFakeState } from "../fakes/routes/accountState";
import type { StudioFakeState } from "../fakes/routes/studio";

export type StudioHarness = "workbenchHarness" | "studioGenHarness";

/** The page global each harness fills in once its stores are loaded. */
const GLOBALS: Record<StudioHarness, string> = {
  workbenchHarness: "__workbench",
  studioGenHarness: "__studioGen",
};

export interface StudioRigOptions {
  /** The signed-in user's access token; each file gives its own so their logs stay apart. */
  token: string;
  harness?: StudioHarness;
}

export type StudioReply = StudioFakeState["scripts"][string][number];

export interface StudioRig {
  maker: FakeMakerServer;
  /** The static server's address; the page lives at `${base}${path}`. */
  base: string;
  /** The harness page's path on the static server. */
  path: string;
  /** The built page's folder (its assets can be inspected). */
  dir: string;
  /** The browser context every page of the file shares. */
  context: Awaited<ReturnType<typeof launchBrowser>>["context"];
  /** The fake maker's studio state: its flow mode, scripted replies and request log. */
  studio(): StudioFakeState;
  /** Queues the maker's next replies to one feature (in order; the default reply after them). */
  script(feature: string, replies: StudioReply[]): void;
  /** The ai/call bodies the page sent for one feature, oldest first. */
  calls(feature: string): { feature: string; context: Record<string, unknown> }[];
  /** A new page on the harness (with `search` appended), once its stores are ready. */
  open(search?: string): Promise<Page>;
  stop(): Promise<void>;
}

export async function startStudioRig(options: StudioRigOptions): Promise<StudioRig> {
  const harness = options.harness ?? "workbenchHarness";
  const maker = await startFakeMakerServer();
  (maker.state.account as unknown as AccountFakeState).access[options.token] = {
    userId: 1001,
    expired: false,
  };
  const built = await buildPage(harness, [
    {
      // Every import of the studio's text-model list, also the studio's own "../textModels".
      find: /^.*\/textModels$/,
      replacement: join(WEB_ROOT, "tests/browser/workbenchHarness/textModelsStandIn.ts"),
    },
  ]);
  const server = await startStaticServer(built.dir);
  const browser = await launchBrowser();
  await browser.context.addInitScript(`
    window.__KELBO_BACKEND_BASE__ = ${JSON.stringify(maker.base)};
    localStorage.setItem("varneAuthToken", ${JSON.stringify(options.token)});
  `);
  const path = `/tests/browser/${harness}/index.html`;
  const studio = () => maker.state.studio as unknown as StudioFakeState;
  return {
    maker,
    base: server.base,
    path,
    dir: built.dir,
    context: browser.context,
    studio,
    script(feature, replies) {
      studio().scripts[feature] = replies;
    },
    calls(feature) {
      return studio()
        .requests.filter((r) => r.route === "call" && r.body.feature === feature)
        .map((r) => r.body as { feature: string; context: Record<string, unknown> });
    },
    async open(search = "") {
      const page = await browser.context.newPage();
      await page.goto(`${server.base}${path}${search}`);
      await page.waitForFunction((name) => {
        const h = (window as unknown as Record<string, { ready?: boolean; store?: never }>)[name];
        return (
          !!h?.ready &&
          !!(h.store as unknown as { getState(): { storageReady: boolean } }).getState()
            .storageReady
        );
      }, GLOBALS[harness]);
      return page;
    },
    async stop() {
      await browser.close();
      await server.close();
      await maker.close();
      await built.cleanup();
    },
  };
}
