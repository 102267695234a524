// A phone page for the real-program tests: the front end's lifecycle test page (the real store,
// autosave and remote runs, no screens) built here, served on 127.0.0.1 and opened in Chromium
// with "?mobile=1", its relay data path handed to the program's real data service.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname } from "node:path";

import { ROOT, dataServiceKey, join } from "./harness.mjs";

/** The lifecycle test page built into a folder of its own. */
export async function buildPhonePage() {
  const { build } = await import(join(ROOT, "web/node_modules/vite/dist/node/index.js"));
  const out = mkdtempSync(join(tmpdir(), "kelbo-phone-page-"));
  await build({
    root: join(ROOT, "web"),
    configFile: false,
    // a page built for tests, like every page these tests build
    mode: "test",
    define: { __KELBO_TEST_BUILD__: "true" },
    base: "./",
    logLevel: "warn",
    build: {
      outDir: out,
      emptyOutDir: true,
      rollupOptions: { input: join(ROOT, "web/tests/browser/lifecycleHarness/index.html") },
    },
  });
  return { dir: out, cleanup: () => rmSync(out, { recursive: true, force: true }) };
}

/** Serves a built folder on 127.0.0.1. */
export async function servePhonePage(root) {
  const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    try {
      const body = readFileSync(join(root, path.replace(/\.\.+/g, "")));
      res.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end("not found");
    }
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  return { base: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

export async function launchChromium() {
  const { chromium } = await import(join(ROOT, "web/node_modules/playwright-core/index.mjs"));
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless=new", "--no-sandbox", "--disable-gpu"],
    ignoreDefaultArgs: ["--headless"],
  });
}

/**
 * The phone page in a new tab, its relay requests forwarded to the data service on `port`;
 * `onRequest` (the route with its query) may act before a request is forwarded.
 */
export async function openPhonePage(browser, site, port, onRequest = () => {}, key = {}) {
  const phone = await browser.newPage();
  await phone.route(`${site.base}/relay/data/**`, async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    url.searchParams.delete("ticket");
    const path = url.pathname.slice(url.pathname.indexOf("/relay/data") + "/relay/data".length) + url.search;
    await onRequest(path);
    const body = request.postDataBuffer();
    // The relay hands the conditions of a write on with it.
    const sent = request.headers();
    const conditions = Object.fromEntries(
      ["if-match", "if-none-match"].filter((h) => sent[h] !== undefined).map((h) => [h, sent[h]]),
    );
    // The phone keeps looking at its files until its browser closes, which may come after the
    // desktop (and its data service) is gone: such a request fails as a relay without its peer
    // would, instead of rejecting after the test has ended.
    try {
      const res = await fetch(`http://127.0.0.1:${port}${path}`, {
        method: request.method(),
        // The tunnel adds the key of the desktop's data service; the phone never knows it.
        headers: { "Content-Type": sent["content-type"] ?? "application/octet-stream", ...conditions, ...key },
        body: body && request.method() !== "GET" ? body : undefined,
      });
      const headers = Object.fromEntries(res.headers.entries());
      await route.fulfill({ status: res.status, headers, body: Buffer.from(await res.arrayBuffer()) });
    } catch {
      await route.abort("connectionrefused").catch(() => {});
    }
  });
  await phone.goto(`${site.base}/tests/browser/lifecycleHarness/index.html?mobile=1`);
  await phone.waitForFunction(() => window.__lifecycle?.ready && window.__lifecycle.store.getState().storageReady, null, {
    timeout: 60000,
  });
  return phone;
}

/**
 * The phone's side of a two-writer test: `serve` builds and serves the phone page, `open` starts
 * the desktop's data service on `projects` and opens the phone page on it in a Chromium of its
 * own, and `close` takes down whatever was started.
 */
export function phoneSide() {
  return {
    page: null,
    site: null,
    browser: null,
    async serve() {
      this.page = await buildPhonePage();
      this.site = await servePhonePage(this.page.dir);
    },
    async open(session, projects, onRequest) {
      const started = await session.invoke("data_service_start", { projects, defaultDir: null });
      assert.ok(Number.isInteger(started.ok), JSON.stringify(started));
      this.browser = await launchChromium();
      return openPhonePage(this.browser, this.site, started.ok, onRequest, await dataServiceKey(session));
    },
    async close() {
      await this.browser?.close().catch(() => {});
      this.site?.close();
      this.page?.cleanup();
    },
  };
}
