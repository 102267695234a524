// Provider keys in the real program: a key typed into the settings dialog lands in the secret
// store (a Secret Service on a private session bus), never in the web view's local storage;
// after a restart the provider still counts as configured, and a provider call made by the page
// reaches the fake maker's proxy with the key as its Bearer token.
import assert from "node:assert/strict";
import {
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";

import {
  ROOT,
  join,
  programGone,
  startDesktop,
  startSession,
  waitFor,
} from "./harness.mjs";
import { startFakeMaker } from "./fakeMaker.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const KEY = "sk-e2e-deepseek-0123456789abcdef";
const PROBE_PACK = "9.9.9";

// The maker's catalogue for this test: DeepSeek with one text model.
function bundle() {
  return {
    version: "e2e-providers",
    registry: {
      version: "e2e-1",
      updatedAt: "2026-10-20T08:00:00+08:00",
      providers: [
        {
          id: "deepseek",
          name: "DeepSeek",
          tag: "官方",
          mediaTypes: ["text"],
          order: { text: 0 },
        },
      ],
      models: [
        {
          id: "deepseek-chat",
          provider: "deepseek",
          alias: "DeepSeek Chat",
          mediaType: "text",
        },
      ],
      fallbacks: { image: [], video: [], audio: [] },
      pricingRules: [{ match: "deepseek", unit: "text", label: "x" }],
      descRules: [],
    },
    helps: { version: "1", items: [] },
    announcements: { items: [] },
    templates: { version: "1", items: [] },
    app: { version: "1" },
  };
}

/** Clicks the element of a CSS selector once it is there (the page draws it a moment later). */
const clickWhenThere = (session, selector) =>
  session.run(
    `const end = Date.now() + 60000;
     for (;;) {
       const el = document.querySelector(args[0]);
       if (el) { el.click(); return true; }
       if (Date.now() > end) throw new Error("nothing at " + args[0]);
       await new Promise((r) => setTimeout(r, 100));
     }`,
    selector,
  );

async function openTextModels(session) {
  await clickWhenThere(session, 'button[title="设置"]');
  await clickWhenThere(session, ".set-nav-row[data-page='text-model']");
}

const deepseekStatus = (session) =>
  session
    .run(
      `return document.querySelector(".prov-row[data-provider='deepseek'] .prov-status")?.textContent ?? null`,
    )
    .catch(() => null);

/** Types into a field with the driver's own key events, so the page sees real input. */
async function typeInto(session, selector, text) {
  let last = null;
  await waitFor(async () => {
    try {
      const found = await session.call(
        "POST",
        `/session/${session.sid}/element`,
        { using: "css selector", value: selector },
      );
      await session.call(
        "POST",
        `/session/${session.sid}/element/${found[ELEMENT]}/value`,
        { text },
      );
      return true;
    } catch (e) {
      last = e;
      return false;
    }
  }, selector).catch((e) => {
    throw last ?? e;
  });
}

const secret = async (session, key) =>
  (await session.invoke("secret_get", { key })).ok;

/** Every file under `dir` whose bytes hold `text` in UTF-8 or UTF-16. */
function filesHolding(dir, text) {
  const needles = [Buffer.from(text, "utf8"), Buffer.from(text, "utf16le")];
  const hits = [];
  const walk = (d) => {
    let names = [];
    try {
      names = readdirSync(d);
    } catch {
      return;
    }
    for (const name of names) {
      const p = join(d, name);
      try {
        const st = statSync(p);
        if (st.isDirectory()) walk(p);
        else if (
          st.isFile() &&
          needles.some((n) => readFileSync(p).includes(n))
        )
          hits.push(p);
      } catch {
        // gone while walking: it holds nothing on disk any more
      }
    }
  };
  walk(dir);
  return hits;
}

/** The probe page, built with the web's own bundler into a resource pack folder, made active. */
async function installProbePack(desktop) {
  const web = join(ROOT, "web");
  const { build } = await import(
    pathToFileURL(join(web, "node_modules/vite/dist/node/index.js"))
  );
  const out = join(desktop.appData, "dist", PROBE_PACK);
  const work = mkdtempSync(join(tmpdir(), "kelbo-probe-"));
  await build({
    root: web,
    configFile: false,
    // built for tests, so that it takes the fake maker's address from local storage
    mode: "test",
    define: { __KELBO_TEST_BUILD__: "true" },
    base: "./",
    logLevel: "warn",
    cacheDir: join(work, "cache"),
    build: {
      outDir: out,
      emptyOutDir: true,
      rollupOptions: {
        input: join(web, "tests/browser/providerProbe/index.html"),
      },
    },
  });
  rmSync(work, { recursive: true, force: true });
  writeFileSync(
    join(out, "index.html"),
    "<!doctype html><title>probe pack</title>",
  );
  mkdirSync(join(desktop.appData, "dist"), { recursive: true });
  writeFileSync(
    join(desktop.appData, "dist", "active.json"),
    JSON.stringify({
      updatedAt: 0,
      version: PROBE_PACK,
      previous: null,
      attempted: false,
    }),
  );
}

describe("provider keys kept in the secret store", () => {
  let desktop;
  let maker;
  let session;

  async function restart() {
    await session?.end();
    session = null;
    await programGone(desktop);
    session = await startSession(desktop);
  }

  before(async () => {
    maker = await startFakeMaker();
    maker.state.config.bundle = bundle();
    desktop = await startDesktop({ sessionBus: true, testPage: true });
    session = await startSession(desktop);
    await session.reload(
      `localStorage.setItem('kelbo:backendBase', args[0])`,
      maker.base,
    );
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
    await maker?.close();
  });

  it("a key typed into the provider dialog goes to the secret store, not to local storage", async () => {
    await openTextModels(session);
    await waitFor(
      async () => (await deepseekStatus(session)) === "未配置",
      "DeepSeek not configured",
    );
    await clickWhenThere(session, ".prov-row[data-provider='deepseek']");
    await typeInto(session, "input[name='apiKey']", KEY);
    const stored = await waitFor(
      () => secret(session, "varneProviderKeys"),
      "the keys in the secret store",
    );
    assert.deepEqual(JSON.parse(stored), { deepseek: KEY });
    const values = await session.run(
      "return Object.values(localStorage).join('\\n')",
    );
    assert.ok(!values.includes(KEY), "no key inside any stored value");
    const records = JSON.parse(
      await session.run("return localStorage.getItem('varneProviders')"),
    );
    assert.deepEqual(Object.keys(records), ["deepseek"]);
    assert.equal(records.deepseek.apiKey, undefined);
  });

  it("after a restart the provider is configured and a page call carries the key as Bearer", async () => {
    await session.end();
    session = null;
    assert.deepEqual(
      filesHolding(desktop.appData, KEY),
      [],
      "nothing the web view wrote holds the key",
    );
    await programGone(desktop);
    session = await startSession(desktop);
    await openTextModels(session);
    await waitFor(
      async () => (await deepseekStatus(session)) === "已配置 · 1 个模型",
      "DeepSeek configured",
    );

    await installProbePack(desktop);
    await restart();
    await session.call("POST", `/session/${session.sid}/url`, {
      url: "kelbo://localhost/tests/browser/providerProbe/index.html",
    });
    await waitFor(
      () =>
        session
          .run("return typeof window.__providerProbe === 'function'")
          .catch(() => false),
      "the probe page",
    );
    const seen = maker.state.proxy.router.requests.length;
    const status = await session.run(
      "return window.__providerProbe('deepseek', '/chat/completions')",
    );
    assert.equal(status, 200);
    const call = maker.state.proxy.router.requests
      .slice(seen)
      .find((r) => r.provider === "deepseek");
    assert.ok(call, "the call reached the proxy");
    assert.equal(call.path, "/chat/completions");
    assert.equal(call.authorization, `Bearer ${KEY}`);
  });
});
