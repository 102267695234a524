// Whose files the program leaves, what its children hold and what the phone is sent: a start
// over a data folder that an earlier version left open to everyone (0755 in a home that useradd
// makes 0755) closes it and what is in it, the page's writes there are the user's own, a project
// folder under Documents keeps the user's umask, the web view's processes hold none of the
// program's sockets, and the data service sends a file the phone already holds no more.
import assert from "node:assert/strict";
import {
  chmodSync,
  lstatSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  writeFileSync,
} from "node:fs";
import { request } from "node:http";
import { after, before, describe, it } from "node:test";

import {
  dataServiceKey,
  join,
  kelboWindow,
  startDesktop,
  startSession,
  waitFor,
  windowPid,
} from "./harness.mjs";

// The program takes the umask it is started with, as from a desktop session.
process.umask(0o022);

const modeOf = (path) => lstatSync(path).mode & 0o7777;

/** The descriptors of a process, as "<fd> <target>". */
function descriptors(pid) {
  const out = [];
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      out.push(`${fd} ${readlinkSync(`/proc/${pid}/fd/${fd}`)}`);
    } catch {
      // closed meanwhile
    }
  }
  return out;
}

/** The processes whose parent is `pid`. */
function childrenOf(pid) {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((name) => {
      try {
        const stat = readFileSync(`/proc/${name}/stat`, "utf8");
        return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === pid;
      } catch {
        return false;
      }
    })
    .map(Number);
}

/** The inodes of the machine's TCP sockets, as the descriptors' targets name them. */
const tcpSockets = () =>
  new Set(
    readFileSync("/proc/net/tcp", "utf8")
      .split("\n")
      .slice(1)
      .map((line) => line.trim().split(/\s+/)[9])
      .filter(Boolean)
      .map((inode) => `socket:[${inode}]`),
  );

/** A GET of the data service, as the relay tunnel makes it; answers status, ETag and body. */
const get = (port, path, headers) =>
  new Promise((ok, fail) => {
    const req = request({ host: "127.0.0.1", port, path, headers: { Connection: "close", ...headers } }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => ok({ status: res.statusCode, etag: res.headers.etag, body: Buffer.concat(chunks).toString() }));
    });
    req.on("error", fail);
    req.end();
  });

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
    // The web view's processes write their own files meanwhile, as privately.
    assert.equal(modeOf(desktop.appData) & 0o077, 0);
    assert.deepEqual(openToOthers(desktop.appData), []);
  });

  it("leaves none of its listening sockets or connections to the web view's processes", async () => {
    // The local media server listens from before the web view starts its processes.
    const program = windowPid(desktop, await kelboWindow(desktop));
    const tcp = tcpSockets();
    const own = descriptors(program)
      .map((line) => line.split(" ")[1])
      .filter((target) => tcp.has(target));
    assert.ok(own.length > 0, "the program has sockets of its own");
    const children = childrenOf(program);
    assert.ok(children.length > 0, "the web view runs processes of its own");
    for (const child of children) {
      const held = descriptors(child).filter((line) => own.includes(line.split(" ")[1]));
      assert.deepEqual(held, [], `process ${child} holds the program's sockets`);
    }
  });

  it("sends the phone no bytes of a file it holds at its current version", async () => {
    const dir = join(desktop.home, "Documents", "Kelbo", "灯塔");
    const write = (text) =>
      session.run(
        `const [dir, text] = args;
         await window.__KELBO_IPC__.invoke('plugin:fs|mkdir', { path: dir, recursive: true });
         await window.__KELBO_IPC__.invoke('plugin:fs|write_text_file', { path: dir + '/project.json', contents: text });
         return true;`,
        dir,
        text,
      );
    await write(JSON.stringify({ id: "e2eTagProject", pad: "x".repeat(100000) }));
    const started = await session.invoke("data_service_start", {
      projects: [{ id: "e2eTagProject", name: "灯塔", dir, updatedAt: 1 }],
      defaultDir: null,
    });
    assert.ok(Number.isInteger(started.ok), JSON.stringify(started));
    const key = await dataServiceKey(session);
    const path = "/v1/projects/e2eTagProject/file?path=project.json";
    const first = await get(started.ok, path, key);
    assert.equal(first.status, 200);
    assert.ok(first.body.length > 100000 && first.etag, "the whole file with its version");
    for (const named of [first.etag, `W/${first.etag}`, "*"]) {
      const again = await get(started.ok, path, { ...key, "If-None-Match": named });
      assert.deepEqual([again.status, again.etag, again.body], [304, first.etag, ""], named);
    }
    // The desktop writes it: the version the phone holds is no longer the file's.
    await write(JSON.stringify({ id: "e2eTagProject", pad: "y" }));
    const changed = await get(started.ok, path, { ...key, "If-None-Match": first.etag });
    assert.equal(changed.status, 200);
    assert.notEqual(changed.etag, first.etag);
    assert.equal(JSON.parse(changed.body).pad, "y");
  });
});

/** The file mode creation mask a process runs under, as its status tells it. */
const umaskOf = (pid) => /^Umask:\s*(\d+)$/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1];

/** Every file below `dir`, relative to it. */
function filesBelow(dir, prefix = "") {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const rel = prefix + entry.name;
    if (entry.isDirectory()) out.push(...filesBelow(join(dir, entry.name), `${rel}/`));
    else out.push(rel);
  }
  return out;
}

for (const umask of [0o022, 0o002]) {
  describe(`the first start under umask ${umask.toString(8).padStart(3, "0")}`, () => {
    let desktop;
    let session;

    before(async () => {
      process.umask(umask);
      desktop = await startDesktop();
      session = await startSession(desktop);
    });
    after(async () => {
      await session?.end();
      await desktop?.stop();
      process.umask(0o022);
    });

    it("makes every entry of the data folder private from the moment it is made, the web view's own storage included", async () => {
      // The page's local storage and a database of its own, which the web view's processes write.
      await session.run(
        `localStorage.setItem('e2e-first-start', 'x'.repeat(1000));
         await new Promise((ok, fail) => {
           const open = indexedDB.open('e2e-first-start', 1);
           open.onupgradeneeded = () => open.result.createObjectStore('s');
           open.onsuccess = () => {
             const tx = open.result.transaction('s', 'readwrite');
             tx.objectStore('s').put('value', 'key');
             tx.oncomplete = () => ok(true);
             tx.onerror = () => fail(tx.error);
           };
           open.onerror = () => fail(open.error);
         });
         return true;`,
      );
      await waitFor(() => {
        const files = filesBelow(desktop.appData);
        return files.some((f) => /localstorage\//.test(f)) && files.some((f) => /indexeddb\//i.test(f));
      }, "the web view's storage on disk");
      assert.deepEqual(openToOthers(desktop.appData), []);
      const program = windowPid(desktop, await kelboWindow(desktop));
      const children = childrenOf(program);
      assert.ok(children.length > 0, "the web view runs processes of its own");
      for (const child of children) assert.equal(umaskOf(child), "0077", `process ${child}`);
      // The program itself keeps the user's, for the files it makes in the user's folders.
      assert.equal(umaskOf(program), `0${umask.toString(8).padStart(3, "0")}`);
    });
  });
}
