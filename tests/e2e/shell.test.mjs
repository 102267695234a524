import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { distinctColours, join, launch, startDesktop, startSession, waitFor } from "./harness.mjs";

describe("the program on a desktop", () => {
  let desktop;
  let session;

  before(async () => {
    desktop = await startDesktop();
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("opens the window \"Kelbo\" with the page painted", async () => {
    const found = await waitFor(() => {
      const r = spawnSync("xdotool", ["search", "--name", "^Kelbo$"], { env: desktop.env, encoding: "utf8" });
      return r.status === 0 && r.stdout.trim();
    }, "the Kelbo window");
    assert.ok(found);
    // Look at what the user sees once the page has painted.
    const shot = join(desktop.home, "window.png");
    const painted = await waitFor(
      () => distinctColours(desktop.screenshot(shot)) > 2,
      "the page painted on the screen",
    ).catch(() => false);
    assert.ok(painted, `the screen shows more than a blank fill (${distinctColours(shot)} colours)`);
    const root = await waitFor(
      () => session.run("return document.getElementById('root').childElementCount").catch(() => 0),
      "the root module to render",
    ).catch(() => 0);
    assert.ok(root > 0, "the root module rendered into #root");
  });

  it("answers the page's native commands through the bridge", async () => {
    const host = await session.invoke("remote_hostname");
    assert.equal(typeof host.ok, "string");
    assert.ok(host.ok.length > 0);

    const fp = await session.invoke("get_device_fingerprint");
    assert.match(fp.ok, /^(bios|mg):\S+$/);

    const unknown = await session.invoke("MEDIA_PROBE");
    assert.deepEqual(unknown, { err: "Command MEDIA_PROBE not found", type: "string" });
  });

  it("serves the compiled-in page from its own scheme, refusing bad paths", async () => {
    const r = await session.run(`
      const get = async (p) => { const res = await fetch(p); return [res.status, res.headers.get('cache-control'), await res.text()]; };
      return [await get('kelbo://localhost/settings/profile'), await get('kelbo://localhost/a%2e%2e/x')];`);
    assert.equal(r[0][0], 200);
    assert.equal(r[0][1], "no-store");
    assert.match(r[0][2], /<div id="root">/);
    assert.deepEqual(r[1], [400, "no-store", "bad path"]);
  });

  it("lets a second start write its notice and exit 0 while the first keeps running", async () => {
    const second = launch(desktop);
    const result = await second.exited;
    assert.equal(result.code, 0);
    assert.equal(result.stderr, "Kelbo is already running, exiting.\n");
    assert.equal(await session.run("return 1 + 1"), 2, "the first instance still answers");
  });

  it("keeps local storage in the application data folder", async () => {
    await session.run("localStorage.setItem('kelbo:e2e', 'kept')");
    // The web view writes its storage from a helper process of its own, a moment later.
    const kept = await waitFor(() => existsSync(join(desktop.appData, "webview")), "the web view's data folder").catch(
      () => false,
    );
    assert.ok(kept, "the web view's data folder is in the application data folder");
  });
});
