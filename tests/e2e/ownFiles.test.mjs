// Whose files the program leaves: a start over a data folder that an earlier version left open
// to everyone (0755 in a home that useradd makes 0755) closes it and what is in it, the page's
// writes there are the user's own, and a project folder under Documents keeps the user's umask.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, readdirSync, lstatSync, writeFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, startDesktop, startSession } from "./harness.mjs";

// The program takes the umask it is started with, as from a desktop session.
process.umask(0o022);

const modeOf = (path) => lstatSync(path).mode & 0o7777;

/** Every entry below `dir` that others may still read or enter, with its mode. */
function openToOthers(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    const st = lstatSync(path);
    if (st.isSymbolicLink()) continue;
    if (st.mode & 0o077) out.push(`${path} ${(st.mode & 0o7777).toString(8)}`);
    if (st.isDirectory()) out.push(...openToOthers(path));
  }
  return out;
}

describe("the data folder is the user's own", () => {
  let desktop;
  let session;
  const left = [];

  before(async () => {
    desktop = await startDesktop();
    // What an earlier version left under the usual umask, in the web view's storage and cache
    // folders too (files of names the web view leaves alone: it replaces its own as it likes).
    for (const [rel, text] of [
      ["webview/localstorage/e2e-left-before", "session"],
      ["webview-cache/WebKitCache/e2e-left-before", "salt"],
      ["notes/earlier.json", "{}"],
    ]) {
      const path = join(desktop.appData, rel);
      mkdirSync(join(path, ".."), { recursive: true, mode: 0o755 });
      writeFileSync(path, text, { mode: 0o644 });
      left.push(path);
    }
    chmodSync(desktop.appData, 0o755);
    chmodSync(desktop.home, 0o755);
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("is closed at start with everything in it, and what the page writes there is private", async () => {
    assert.equal(modeOf(desktop.appData).toString(8), "700");
    for (const path of left) assert.equal(modeOf(path).toString(8), "600", path);
    for (const dir of ["webview", "webview/localstorage", "webview-cache/WebKitCache", "notes"])
      assert.equal(modeOf(join(desktop.appData, dir)).toString(8), "700", dir);

    const documents = join(desktop.home, "Documents", "Kelbo", "夜航");
    const written = await session.run(
      `const ipc = window.__KELBO_IPC__;
       const [data, project] = args;
       for (const root of [data + '/results/r1', project + '/canvases']) {
         await ipc.invoke('plugin:fs|mkdir', { path: root, recursive: true });
         await ipc.invoke('plugin:fs|write_text_file', { path: root + '/a.json', contents: '{}' });
         await ipc.invoke('plugin:fs|write_text_file_if', { path: root + '/b.json', contents: '{}', backup: true });
         await ipc.invoke('plugin:fs|write_file', { path: root + '/c.bin', data: new Uint8Array([1, 2]) });
       }
       return true;`,
      desktop.appData,
      documents,
    );
    assert.equal(written, true);
    const modes = (root) =>
      ["", "/a.json", "/b.json", "/c.bin"].map((rel) => modeOf(root + rel).toString(8));
    assert.deepEqual(modes(join(desktop.appData, "results/r1")), ["700", "600", "600", "600"]);
    assert.equal(modeOf(join(desktop.appData, "results")).toString(8), "700");
    assert.deepEqual(modes(join(documents, "canvases")), ["755", "644", "644", "644"]);
    assert.equal(modeOf(documents).toString(8), "755");
    // The web view writes its own files meanwhile; whatever their modes, nobody else reaches
    // them through the closed folder, and the next start closes them too.
    assert.equal(modeOf(desktop.appData) & 0o077, 0);
    assert.deepEqual(
      openToOthers(desktop.appData).filter((e) => !/\/webview(-cache)?\//.test(e)),
      [],
    );
  });
});
