// The real program set up for the studio's journeys: the fake maker's server with one text
// provider in its config bundle, that provider's key in the program's key store, the page
// pointed at the fake and a user signed in through its account dialog.
//
//   const studio = await startStudioSession({ beforeReload: async (session, desktop) => { … } });
//   studio.inPage(body, ...args) / studio.until(body, what, ...args) / studio.clickText(selector, text)
//   await studio.stop();
// `beforeReload` runs once the key is stored and before the page reloads onto the fake (the
// place to write project folders and the recent-projects list the next page reads). `bundle`
// replaces the config bundle's registry (the text provider stays first); `keys` are more
// providers' keys, by provider id.
import { clickWhenThere, startDesktop, startSession, typeInto, waitFor } from "./harness.mjs";
import { configBundle, startFakeMaker } from "./fakeMaker.mjs";
import { pageBundle, web } from "./pageBundle.mjs";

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
