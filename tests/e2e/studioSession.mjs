// The real program set up for the studio's journeys: the fake maker's server with one text
// provider in its config bundle, that provider's key in the program's key store, the page
// pointed at the fake and a user signed in through its account dialog.
//
//   const studio = await startStudioSession({ beforeReload: async (session, desktop) => { … } });
//   studio.inPage(body, ...args) / studio.until(body, what, ...args) / studio.clickText(selector, text)
//   studio.tab(id) / studio.activeTab(id) / studio.clickButton(pattern, scope, { last })
//   await studio.stop();
// `beforeReload` runs once the key is stored and before the page reloads onto the fake (the
// place to write project folders and the recent-projects list the next page reads). `bundle`
// replaces the config bundle's registry (the text provider stays first); `keys` are more
// providers' keys, by provider id.
// `startStoryboardStudio` starts one on the storyboard's registry, with the media fakes behind it.
import { mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";

import { clickWhenThere, startDesktop, startSession, typeInto, waitFor } from "./harness.mjs";
import { configBundle, startFakeMaker } from "./fakeMaker.mjs";
import { nodeModule, pageBundle, web } from "./pageBundle.mjs";

export const STUDIO_KEY = "sk-e2e-deepseek-studio-01";

const keysBundle = () =>
  pageBundle(
    `export { loadProviderKeys, writeProviderRecord, flushProviderKeyWrites } from "${web("ai/catalogue/providerKeys")}";`,
    "KelboKeys",
  );

const TEXT_PROVIDER = { id: "deepseek", name: "DeepSeek", tag: "文本", mediaTypes: ["text"], order: { text: 0 } };
const TEXT_MODEL = { id: "deepseek-chat", provider: "deepseek", alias: "V3", mediaType: "text", pinned: true };
const TEXT_PRICE = { match: "deepseek", unit: "token", label: "x" };

const bundle = () =>
  configBundle({ version: "e2e-studio", providers: [TEXT_PROVIDER], models: [TEXT_MODEL], pricingRules: [TEXT_PRICE] });

// A test's own bundle with the text provider put first.
const withText = (own) => ({
  ...own,
  registry: {
    ...own.registry,
    providers: [TEXT_PROVIDER, ...own.registry.providers],
    models: [TEXT_MODEL, ...own.registry.models],
    pricingRules: [TEXT_PRICE, ...own.registry.pricingRules],
  },
});

export async function startStudioSession({ beforeReload = async () => {}, bundle: own = null, keys = {} } = {}) {
  const maker = await startFakeMaker();
  maker.state.config.bundle = own ? withText(own) : bundle();
  const desktop = await startDesktop({ sessionBus: true, testPage: true });
  const studio = {
    maker,
    desktop,
    session: await startSession(desktop),
    inPage: (body, ...args) => studio.session.run(body, ...args),
    until: (body, what, ...args) => waitFor(() => studio.inPage(body, ...args).catch(() => false), what),
    /** Clicks the first element at the selector whose trimmed text is the text, once it is there. */
    clickText: (selector, text) =>
      studio.until(
        `const el = [...document.querySelectorAll(args[0])].find((e) => e.textContent.trim() === args[1] && !e.disabled);
         if (el) el.click();
         return !!el;`,
        `${selector} "${text}"`,
        selector,
        text,
      ),
    /** Clicks the studio's step tab `id`. */
    tab: (id) => clickWhenThere(studio.session, `.studio-step[data-tab='${id}']`),
    /** Waits for the studio's step tab `id` to be the active one. */
    activeTab: (id) =>
      studio.until(`return !!document.querySelector(".studio-step.active[data-tab='${id}']")`, `the ${id} tab`),
    /**
     * Clicks the enabled button (or tab) whose trimmed text matches the pattern, inside the first
     * element at `scope`, or with `last` the last one (the dialog opened last).
     */
    clickButton: (pattern, scope = "body", { last = false } = {}) =>
      studio.until(
        `const roots = [...document.querySelectorAll(args[1])];
         const root = args[2] ? roots.pop() : roots[0];
         const re = new RegExp(args[0]);
         const b = root && [...root.querySelectorAll("button, [role=tab]")].find((e) => re.test(e.textContent.trim()) && !e.disabled);
         if (b) b.click();
         return !!b;`,
        `the button ${pattern} in ${scope}`,
        pattern,
        scope,
        last,
      ),
    /** A new session of the program on the same home, its page loaded. */
    async restart() {
      await studio.session.end();
      studio.session = await startSession(desktop);
      await studio.session.waitForPage();
    },
    async stop() {
      await studio.session?.end();
      await desktop.stop();
      await maker.close();
    },
  };
  try {
    await signIn(studio, beforeReload, keys);
  } catch (e) {
    await studio.stop().catch(() => {});
    throw e;
  }
  return studio;
}

/** A pattern matching `text` and nothing more. */
export const exactly = (text) => `^${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;

/** A JSON file's record, or null while it is missing or half written. */
export const readJson = (file) => {
  try {
    return JSON.parse(readFileSync(file, "utf8"));
  } catch {
    return null;
  }
};

/** The fakes a studio journey points the maker at: its bundle, the proxy and the providers. */
export const storyboardFakes = () =>
  nodeModule(
    `export { storyboardBundle } from "${web("tests/fakes/routes/config")}";
     export { createProxyRouter } from "${web("tests/fakes/proxy/proxyRouter")}";
     export { providerFakes } from "${web("tests/fakes/proxy/providers")}";
     export { studioMediaFakes } from "${web("tests/fakes/proxy/studioMedia")}";`,
  );

/**
 * A studio journey of the storyboard: the studio session on the storyboard's registry, whose
 * `marked` models write their references in marks of their own ("图{n}") as real ones do, the
 * flow without its motion step, `stepModels` the models each step offers, and the maker's proxy
 * routed to the studio's media fakes and the video fake (`keys.runninghub` the media fakes'
 * key). `shots` is a folder emptied for the journey's screenshots. The studio it answers also has
 * `media`, the media fakes, whose calls a test reads, and `shoot(name)`, the desktop's next
 * numbered screenshot in `shots`; `switches`, the provider fakes' switches (`switches.shotvid.running`
 * keeps its video tasks at work).
 */
export async function startStoryboardStudio({ keys, marked, stepModels, shots }) {
  rmSync(shots, { recursive: true, force: true });
  mkdirSync(shots, { recursive: true });
  console.info(`screenshots in ${shots}`);
  const f = await storyboardFakes();
  const own = f.storyboardBundle();
  own.registry.models = own.registry.models.map((m) => (marked.includes(m.id) ? { ...m, refMark: { image: "图{n}" } } : m));
  const studio = await startStudioSession({ bundle: own, keys });
  const { maker } = studio;
  // Without the motion step no shot gets an end-frame text of its own, so a shot's video may end
  // on the previous one's last frame.
  maker.state.studio.flow = "noMotion";
  maker.state.studio.stepModels = stepModels;
  studio.media = f.studioMediaFakes(maker.base, keys.runninghub);
  // `switches.shotvid.running` holds the video provider's tasks at work
  studio.switches = {};
  maker.state.proxy.router = f.createProxyRouter({
    ...studio.media.modules,
    shotvid: f.providerFakes(studio.switches).shotvid,
  });
  let shot = 0;
  studio.shoot = (name) => {
    shot += 1;
    return studio.desktop.screenshot(join(shots, `${String(shot).padStart(2, "0")}-${name}.png`));
  };
  return studio;
}

async function signIn(studio, beforeReload, keys) {
  const { session } = studio;
  await session.waitForPage();
  await studio.inPage(
    `const K = new Function(args[0] + "; return KelboKeys;")();
     await K.loadProviderKeys();
     K.writeProviderRecord("deepseek", { apiKey: args[1] });
     for (const [id, apiKey] of Object.entries(args[2])) K.writeProviderRecord(id, { apiKey });
     await K.flushProviderKeyWrites();
     return null;`,
    await keysBundle(),
    STUDIO_KEY,
    keys,
  );
  await beforeReload(session, studio.desktop);
  await session.reload("localStorage.setItem('kelbo:backendBase', args[0])", studio.maker.base);
  await session.waitForPage();
  await studio.until("return !!document.querySelector('.account-btn')", "the account button");
  await clickWhenThere(session, ".account-btn");
  await typeInto(session, 'input[name="account"]', "user@kelbo.test");
  await typeInto(session, 'input[name="password"]', "secret123");
  await clickWhenThere(session, 'button[type="submit"]');
  await studio.until("return /我的账号$/.test(document.querySelector('.account-btn')?.textContent ?? '')", "signed in");
}
